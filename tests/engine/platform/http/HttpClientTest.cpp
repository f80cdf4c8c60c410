/*
 * Sends real requests through HttpClient to servers on the loopback interface and checks how each
 * outcome is reported, then checks how JSON text is mapped to records. Servers run on threads of
 * their own, while the client is driven from the test thread: a coroutine task sends the request,
 * and the test alternates Wait with frame ticks, whose input hook calls Pump, until the task has
 * stored its response. HttpClient::Get() is shared by all the network tests, so its idle
 * connections are closed before a server is stopped. The JSON tests need neither a server nor a
 * frame loop.
 */
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <netinet/in.h>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include "engine/core/Time.h"
#include "engine/platform/http/HttpClient.h"
#include "engine/platform/http/JsonMapper.h"
#include "engine/scene/FrameLoop.h"
#include "engine/scene/Scene.h"

namespace engine {
namespace {

// A stop that comes before the server loop runs is lost, and the loop would never end.
void WaitUntilListening(const httplib::Server& server) {
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Ticks a real frame loop (driven clock standing still) until the task ends.
class HttpClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Time::UseDrivenClock(true);
    Time::Reset();
    // Without this hook nothing would call Pump during a tick, and a task waiting in Send would
    // not be resumed.
    loop.AddInputHook([] { HttpClient::Get().Pump(); });
    owner = scene.CreateNode("owner")->AddComponent<Component>();
    // Turns off Nagle's algorithm, so that small replies go out at once instead of waiting for the
    // peer's acknowledgement.
    server.set_tcp_nodelay(true);
    // The system picks a free port, so test runs side by side do not collide. Binding happens
    // before the thread starts, which is why Url can already use the port.
    port = server.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    serverThread = std::thread([this] { server.listen_after_bind(); });
    WaitUntilListening(server);
  }
  // The order matters. Closing the client's idle connections first leaves no server worker waiting
  // for another request on a kept-alive socket; stop then ends the listen loop, and only after
  // that can join return.
  void TearDown() override {
    HttpClient::Get().CloseIdleConnections();
    server.stop();
    serverThread.join();
    scene.Clear();
  }

  // Runs one request to its end and returns the response. The task writes through a pointer to the
  // local out, which stays empty until the exchange completes, so a stuck exchange is told apart
  // from a failed one. The 20-second deadline uses steady_clock because the engine's own clock
  // stands still here. If it passes, the test records a failure and gets a default response.
  HttpResponse Exchange(HttpRequest request) {
    std::optional<HttpResponse> out;
    const TaskId id = owner->StartTask(Run(std::move(request), &out));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (scene.tasks().IsRunning(id) && std::chrono::steady_clock::now() < deadline) {
      HttpClient::Get().Wait(5);
      loop.Tick();
    }
    EXPECT_TRUE(out.has_value()) << "the exchange never completed";
    return out.value_or(HttpResponse{});
  }
  // The request is taken by value so that it lives in the coroutine frame across the suspension. A
  // reference would point at a temporary of the caller that is gone before the reply arrives.
  static Task Run(HttpRequest request, std::optional<HttpResponse>* out) {
    *out = co_await HttpClient::Get().Send(std::move(request));
  }
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port) + path;
  }

  Scene scene;
  // Has to be declared after scene, which its initialiser uses; members are destroyed in reverse
  // order, so the loop also goes before the scene does.
  FrameLoop loop{scene};
  Component* owner = nullptr;
  httplib::Server server;
  int port = 0;
  std::thread serverThread;
};

TEST_F(HttpClientTest, SendsHeadersAndBodiesAndReportsStatus) {
  server.Get("/echo", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content("auth=" + req.get_header_value("Authorization"), "text/plain");
  });
  // Sends back the method, the content type and the untouched body, so a single comparison covers
  // all that the client transmitted.
  auto echoBody = [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(req.method + " " + req.get_header_value("Content-Type") + " " + req.body,
                    "text/plain");
  };
  server.Post("/echo", echoBody);
  server.Put("/echo", echoBody);
  server.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    res.set_content("nothing here", "text/plain");
  });

  HttpRequest get{"GET", Url("/echo"), {{"Authorization", "Bearer abc"}}, ""};
  HttpResponse r = Exchange(get);
  EXPECT_EQ(r.result, HttpResult::Success);
  EXPECT_EQ(r.statusCode, 200);
  EXPECT_EQ(r.body, "auth=Bearer abc");
  EXPECT_TRUE(r.error.empty());

  // The letter c is written as \x63 because a hex escape takes in every hex digit that follows:
  // "\xbcc" would be read as one escape that is too large. The uneven spaces show that the body is
  // sent as given and not formatted anew.
  const std::string body = "{\"on\":true, \"name\":\"K\xc3\xbc\x63he\" }";
  for (const char* method : {"POST", "PUT"}) {
    r = Exchange(
        {method, Url("/echo"), {{"Content-Type", "application/json;charset=utf-8"}}, body});
    EXPECT_EQ(r.result, HttpResult::Success) << method;
    EXPECT_EQ(r.body, std::string(method) + " application/json;charset=utf-8 " + body);
  }

  // An error status still counts as a full exchange: the code and the body are kept, and the error
  // text is the status line.
  r = Exchange({"GET", Url("/missing"), {}, ""});
  EXPECT_EQ(r.result, HttpResult::ProtocolError);
  EXPECT_EQ(r.statusCode, 404);
  EXPECT_EQ(r.error, "HTTP/1.1 404 Not Found");
  EXPECT_EQ(r.body, "nothing here");
}

TEST_F(HttpClientTest, TimeLimitsEndSlowRepliesAndHeadersAreKept) {
  // The reply takes 600 ms, six times the limit of 100 ms set below, so the limit is sure to
  // strike first.
  server.Get("/slow", [](const httplib::Request&, httplib::Response& res) {
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    res.set_content("late", "text/plain");
  });
  server.Get("/busy", [](const httplib::Request&, httplib::Response& res) {
    res.status = 429;
    res.set_header("Retry-After", "7");
    res.set_content("slow down", "text/plain");
  });
  HttpRequest slow{"GET", Url("/slow"), {}, ""};
  slow.timeoutMs = 100;
  HttpResponse r = Exchange(slow);
  EXPECT_EQ(r.result, HttpResult::ConnectionError);
  EXPECT_TRUE(r.timedOut);
  // Without a limit the same reply arrives.
  slow.timeoutMs = 0;
  r = Exchange(slow);
  EXPECT_EQ(r.body, "late");
  EXPECT_FALSE(r.timedOut);

  r = Exchange({"GET", Url("/busy"), {}, ""});
  EXPECT_EQ(r.statusCode, 429);
  // Header names are matched without regard to case, and a missing header reads as an empty
  // string.
  EXPECT_EQ(r.Header("retry-after"), "7");
  EXPECT_EQ(r.Header("Retry-After"), "7");
  EXPECT_EQ(r.Header("X-Missing"), "");
}

TEST_F(HttpClientTest, OversizedBodiesAreDataProcessingErrors) {
  // One byte over the limit, the smallest body that must be refused.
  const std::string big(HttpClient::kMaxBodyBytes + 1, 'x');
  server.Get("/sized", [&big](const httplib::Request&, httplib::Response& res) {
    res.set_content(big, "text/plain");
  });
  // Chunked: no length announced, so only counting what arrives catches it.
  server.Get("/chunked", [](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/plain", [](size_t offset, httplib::DataSink& sink) {
      // Ends the stream at twice the limit, so a client that failed to count would make the test
      // fail instead of receiving data for ever.
      if (offset > HttpClient::kMaxBodyBytes * 2) return false;
      const std::string chunk(64 * 1024, 'y');
      sink.write(chunk.data(), chunk.size());
      return true;
    });
  });
  for (const char* path : {"/sized", "/chunked"}) {
    const HttpResponse r = Exchange({"GET", Url(path), {}, ""});
    EXPECT_EQ(r.result, HttpResult::DataProcessingError) << path;
    // The part that had already arrived is dropped, so a caller cannot mistake a cut-off body for
    // a whole one.
    EXPECT_TRUE(r.body.empty()) << path;
    EXPECT_NE(r.error.find("larger than"), std::string::npos) << r.error;
  }
}

TEST_F(HttpClientTest, UnusableUrlsFailWithoutStoppingTheTask) {
  // The first two have the right scheme but an empty host, the third a scheme the client does not
  // speak, and the last is no URL at all. Each must come back as an ordinary response, so that the
  // waiting task goes on.
  for (const char* url :
       {"http:///api/user/lights/1", "http://", "ftp://127.0.0.1/x", "not a url"}) {
    const HttpResponse r = Exchange({"GET", url, {}, ""});
    EXPECT_EQ(r.result, HttpResult::ConnectionError) << url;
    EXPECT_FALSE(r.error.empty()) << url;
    EXPECT_EQ(r.error.find("user"), std::string::npos) << "the URL must not leak into " << r.error;
    // rfind with position 0 only matches at the start, so this picks the two URLs without a host.
    // For the others any error text will do.
    if (std::string(url).rfind("http://", 0) == 0) {
      EXPECT_EQ(r.error, "URL has no host");
    }
  }
}

// Binds a loopback socket and reports its port, but does not listen yet: the caller calls listen
// if it wants connections, and owns the descriptor. The zeroed sin_port lets the kernel choose a
// port, which getsockname reads back in network byte order.
int ListeningSocket(int* port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  *port = ntohs(addr.sin_port);
  return fd;
}

TEST_F(HttpClientTest, RefusedConnectionsAndRepliesCutShortAreConnectionErrors) {
  int deadPort = 0;
  ::close(ListeningSocket(&deadPort));  // bound once, now nobody listens there
  HttpResponse r = Exchange({"GET", "http://127.0.0.1:" + std::to_string(deadPort) + "/", {}, ""});
  EXPECT_EQ(r.result, HttpResult::ConnectionError);
  // No reply was received, so there is no status to report and the code stays 0.
  EXPECT_EQ(r.statusCode, 0);

  // A peer that promises 100 bytes, sends 3 and hangs up.
  int cutPort = 0;
  const int fd = ListeningSocket(&cutPort);
  ASSERT_EQ(::listen(fd, 1), 0);
  // The peer reads the request before it answers, because closing a socket with unread data can
  // reset the connection and destroy the reply on its way. The length sent leaves out the string's
  // terminator, and MSG_NOSIGNAL keeps a vanished client from raising SIGPIPE.
  std::thread peer([fd] {
    const int c = ::accept(fd, nullptr, nullptr);
    char buf[4096];
    (void)::recv(c, buf, sizeof buf, 0);
    const char reply[] = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabc";
    (void)::send(c, reply, sizeof reply - 1, MSG_NOSIGNAL);
    ::close(c);
  });
  r = Exchange({"GET", "http://127.0.0.1:" + std::to_string(cutPort) + "/", {}, ""});
  peer.join();
  ::close(fd);
  EXPECT_EQ(r.result, HttpResult::ConnectionError);
  // The three bytes that did arrive are not handed over. The stop came from the peer and not from
  // the caller, so cancelled stays false.
  EXPECT_TRUE(r.body.empty());
  EXPECT_FALSE(r.cancelled);
}

// A streamed reply that the caller stops, on a piece or while the peer is quiet, ends as a
// connection error marked cancelled, so the caller need not guess from the text.
TEST_F(HttpClientTest, AStreamTheCallerStopsIsCancelled) {
  // Streams one at a time: two of cpp-httplib's chunked writers at once race inside the library.
  std::atomic<int> streaming{0};
  server.Get("/events", [&streaming](const httplib::Request&, httplib::Response& res) {
    ++streaming;
    res.set_chunked_content_provider(
        "text/event-stream",
        [](size_t, httplib::DataSink& sink) {
          // Left alone, the stream lasts about 2 seconds: 200 events of 9 bytes, 10 ms apart. When
          // the client hangs up, is_writable or write turns false and the loop ends early.
          for (int i = 0; i < 200 && sink.is_writable(); ++i) {
            if (!sink.write("data: x\n\n", 9)) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
          }
          sink.done();
          return true;
        },
        [&streaming](bool) { --streaming; });
  });
  int pieces = 0;
  HttpRequest stream{"GET", Url("/events"), {}, ""};
  // An empty piece means that the peer is quiet, so it is answered with true and not counted. The
  // first real piece makes the count 1 and goes on; the second makes it 2, which is no longer
  // below 2, and stops the stream.
  stream.onBody = [&pieces](std::string_view piece) { return piece.empty() || ++pieces < 2; };
  HttpResponse r = Exchange(stream);
  EXPECT_EQ(r.result, HttpResult::ConnectionError);
  EXPECT_TRUE(r.cancelled);
  EXPECT_EQ(pieces, 2);
  // The server only notices the hang-up at its next write, so wait until its release callback has
  // brought the counter back to 0 before the next stream starts. The deadline keeps a stuck writer
  // from blocking the test.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (streaming.load() != 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Taken to its end, the same stream is a success and not cancelled.
  stream.onBody = [](std::string_view) { return true; };
  r = Exchange(stream);
  EXPECT_EQ(r.result, HttpResult::Success);
  EXPECT_FALSE(r.cancelled);
}

TEST(HttpClientTlsTest, UntrustedCertificatesAreRefused) {
  // A self-signed certificate for 127.0.0.1, made with the openssl tool when it is there.
  const auto dir =
      std::filesystem::temp_directory_path() / ("havrelo_tls_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string cert = (dir / "cert.pem").string(), key = (dir / "key.pem").string();
  // The certificate names the very host that is requested, also as a subject alternative name. The
  // name therefore matches, and the missing trust in the issuer is left as the ground for refusal.
  const std::string make =
      "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -addext "
      "subjectAltName=IP:127.0.0.1 -keyout " +
      key + " -out " + cert + " >/dev/null 2>&1";
  if (std::system(make.c_str()) != 0) {
    std::filesystem::remove_all(dir);
    GTEST_SKIP() << "no openssl tool";
  }
  httplib::SSLServer server(cert.c_str(), key.c_str());
  ASSERT_TRUE(server.is_valid());
  server.Get("/", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("secret", "text/plain");
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread serving([&server] { server.listen_after_bind(); });
  WaitUntilListening(server);

  Time::UseDrivenClock(true);
  Scene scene;
  FrameLoop loop(scene);
  loop.AddInputHook([] { HttpClient::Get().Pump(); });
  auto* owner = scene.CreateNode("owner")->AddComponent<Component>();
  HttpResponse r;
  // The lambda captures nothing and gets all it needs as arguments, because captures would live in
  // the lambda object and not in the coroutine frame. The response it points to outlives the loop
  // below.
  auto run = [](std::string url, HttpResponse* out) -> Task {
    HttpRequest request{"GET", std::move(url), {}, ""};
    *out = co_await HttpClient::Get().Send(std::move(request));
  };
  const TaskId id = owner->StartTask(run("https://127.0.0.1:" + std::to_string(port) + "/", &r));
  // The number of rounds is limited, so an exchange that never completes ends in failed checks
  // instead of a hang.
  for (int i = 0; i < 5000 && scene.tasks().IsRunning(id); ++i) {
    HttpClient::Get().Wait(5);
    loop.Tick();
  }
  EXPECT_EQ(r.result, HttpResult::ConnectionError);
  EXPECT_TRUE(r.body.empty());
  // Same order as in the fixture's TearDown, and the certificate files are removed last, once the
  // server has finished.
  HttpClient::Get().CloseIdleConnections();
  server.stop();
  serving.join();
  std::filesystem::remove_all(dir);
}

// Records in the shape the device clients use.
struct Inner {
  std::optional<int32_t> value;
};
// Every member is optional, so a value that is absent or null stays distinguishable from false, 0
// or an empty string.
struct Outer {
  std::optional<std::string> name;
  std::optional<bool> on;
  std::optional<Inner> inner;
  std::optional<std::vector<Inner>> list;
};
// The mapper picks the overload by record type: reading "inner" or "list" in the Outer version
// leads back to this one for each Inner. Member names are looked up as literal keys, so unknown
// keys go unnoticed.
void FromJson(const Json& j, Inner& r) { r.value = Member<int32_t>(j, "value"); }
void FromJson(const Json& j, Outer& r) {
  r.name = Member<std::string>(j, "name");
  r.on = Member<bool>(j, "on");
  r.inner = Member<Inner>(j, "inner");
  r.list = Member<std::vector<Inner>>(j, "list");
}

TEST(JsonMapperTest, FillsMembersByNameAndRejectsWrongTypes) {
  auto full = MapJson<Outer>(
      R"({"name":"a","on":true,"inner":{"value":7},"list":[{"value":1},{}],"extra":[1]})");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->name, "a");
  EXPECT_EQ(full->on, true);
  EXPECT_EQ(full->inner->value, 7);
  ASSERT_EQ(full->list->size(), 2u);
  EXPECT_EQ((*full->list)[0].value, 1);
  // An empty object still yields an element, just one without a value; "extra" in the same text is
  // ignored.
  EXPECT_FALSE((*full->list)[1].value);

  auto sparse = MapJson<Outer>(R"({"name":null})");
  ASSERT_TRUE(sparse);
  EXPECT_FALSE(sparse->name);
  EXPECT_FALSE(sparse->inner);
  // Empty text and a bare null mean that there is no record, which is an empty result and not an
  // error.
  EXPECT_FALSE(MapJson<Outer>(""));
  EXPECT_FALSE(MapJson<Outer>("null"));

  // A present value of the wrong type throws, at the top level as well as inside a nested record.
  // 1e12 is a number but lies far above the int32_t maximum of 2,147,483,647. "[1]" is an array
  // where an object is needed, and the last two are not valid JSON.
  for (const char* bad :
       {R"({"name":1})", R"({"on":"yes"})", R"({"inner":[]})", R"({"inner":{"value":"7"}})",
        R"({"inner":{"value":1e12}})", R"({"list":{}})", "[1]", "{\"name\":", "{'a':1}"}) {
    EXPECT_THROW(MapJson<Outer>(bad), JsonError) << bad;
  }

  // A root array is read as it is, brackets inside strings included.
  auto array = MapJson<std::vector<Outer>>(R"([{"name":"[a]"},null,{"on":false}])");
  ASSERT_TRUE(array);
  // The null element becomes an empty record and keeps its place, so the positions of the others
  // do not shift.
  ASSERT_EQ(array->size(), 3u);
  EXPECT_EQ((*array)[0].name, "[a]");
  EXPECT_FALSE((*array)[1].name);
  EXPECT_EQ((*array)[2].on, false);
  // A single object is not wrapped into a list of one: asking for a vector requires an array at
  // the root.
  EXPECT_THROW(MapJson<std::vector<Outer>>(R"({"name":"a"})"), JsonError);
}

}  // namespace
}  // namespace engine
