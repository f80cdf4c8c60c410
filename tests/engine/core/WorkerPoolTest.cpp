/*
 * Checks that pool jobs finish, pass work to the main thread, and report exceptions through their
 * futures. Each test waits on the futures before it counts anything.
 */
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "engine/core/HostLog.h"
#include "engine/core/MainThreadQueue.h"
#include "engine/core/WorkerPool.h"

namespace engine {
namespace {

TEST(WorkerPoolTest, JobsRunAndHandResultsBackThroughTheMainThreadQueue) {
  WorkerPool pool(4);
  std::atomic<int> done{0};
  int onMain = 0;  // touched only by Drain, on this thread
  std::vector<std::future<void>> futures;
  for (int i = 0; i < 100; ++i)
    futures.push_back(pool.Run([&] {
      done.fetch_add(1);
      MainThreadQueue::Post([&onMain] { ++onMain; });
    }));
  // Each job posts before it returns, so once every future is ready all 100 callbacks are queued
  // and a single Drain runs them.
  for (auto& f : futures) f.get();
  EXPECT_EQ(done.load(), 100);
  MainThreadQueue::Drain();
  EXPECT_EQ(onMain, 100);
}

TEST(WorkerPoolTest, ExceptionsTravelInTheFutureAndLoggingFromWorkersIsSafe) {
  WorkerPool pool(2);
  LogCapture capture;
  auto bad = pool.Run([] { throw std::runtime_error("worker failed"); });
  // The exception is stored in the future and rethrown here, on the waiting thread.
  EXPECT_THROW(bad.get(), std::runtime_error);
  std::vector<std::future<void>> logs;
  for (int i = 0; i < 50; ++i) logs.push_back(pool.Run([] { HostLog::Info("from worker"); }));
  for (auto& f : logs) f.get();
  EXPECT_EQ(capture.Count(LogType::Log, "from worker"), 50);
}

}  // namespace
}  // namespace engine
