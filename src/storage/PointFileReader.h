#pragma once
// Reads a point file one line at a time with bounded memory, for loaders that feed the points in
// slices. By default it stops at the first malformed line and keeps the reason; a reader told to
// skip them reports each one and goes on with the next line. Not thread-safe.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "storage/PointFile.h"

namespace havrelo {

class PointFileReader {
 public:
  // Malformed: only when skipping malformed lines; Error() says why, and Next goes on after it.
  enum class Result { Point, End, Error, Malformed };
  static constexpr size_t MaxLineLength = 4096;

  PointFileReader() = default;
  ~PointFileReader();
  PointFileReader(const PointFileReader&) = delete;
  PointFileReader& operator=(const PointFileReader&) = delete;

  // False with Error() set when the file cannot be opened.
  bool Open(const std::filesystem::path& path);
  void Close();
  // The next point; End at the end of the file; Error (with Error() set) for a malformed line or
  // a read failure, after which it keeps returning Error.
  Result Next(PointFileLine& out);

  const std::string& Error() const { return error_; }
  void SetSkipMalformedLines(bool skip) { skipMalformed_ = skip; }
  // 1-based number of the line last returned or rejected.
  int64_t LineNumber() const { return line_; }

 private:
  bool Fill();

  std::FILE* file_ = nullptr;
  std::filesystem::path path_;
  std::vector<char> buffer_;
  size_t begin_ = 0;
  size_t end_ = 0;
  bool eof_ = false;
  bool failed_ = false;
  bool skipMalformed_ = false;
  bool discarding_ = false;  // inside an overlong line being skipped
  int64_t line_ = 0;
  std::string error_;
};

}  // namespace havrelo
