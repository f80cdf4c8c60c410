/*
 * Reads a point file in large blocks and hands out one parsed line per call of Next. The unread
 * bytes lie in buffer_ between begin_ and end_; when they hold no full line, Fill moves them to
 * the front and reads more behind them. Open has to come first. An error stays in force until the
 * file is opened again or closed.
 */
#include "storage/PointFileReader.h"

#include <cerrno>
#include <cstring>
#include <string_view>

namespace havrelo {

namespace {
constexpr size_t kChunk = 1 << 20;
}

PointFileReader::~PointFileReader() { Close(); }

bool PointFileReader::Open(const std::filesystem::path& path) {
  Close();
  path_ = path;
  file_ = std::fopen(path.c_str(), "rb");
  if (file_ == nullptr) {
    error_ = "cannot open " + path.string() + ": " + std::strerror(errno);
    failed_ = true;
    return false;
  }
  // Fill is called only with at most MaxLineLength unread bytes, so a full chunk is always free
  // and fread is never asked for zero bytes, which would look like the end of the file.
  buffer_.resize(kChunk + MaxLineLength);
  return true;
}

// Also run at the start of Open, so that no position, line count or error carries over from the
// last file.
void PointFileReader::Close() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  begin_ = end_ = 0;
  eof_ = failed_ = discarding_ = false;
  line_ = 0;
  error_.clear();
}

// False means the end or a read error; callers tell them apart by failed_.
bool PointFileReader::Fill() {
  if (eof_ || file_ == nullptr) return false;
  if (begin_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  const size_t n = std::fread(buffer_.data() + end_, 1, buffer_.size() - end_, file_);
  if (n == 0) {
    if (std::ferror(file_)) {
      error_ = "cannot read " + path_.string();
      failed_ = true;
    }
    eof_ = true;
    return false;
  }
  end_ += n;
  return true;
}

PointFileReader::Result PointFileReader::Next(PointFileLine& out) {
  if (failed_) return Result::Error;
  if (file_ == nullptr) {
    error_ = "no file open";
    failed_ = true;
    return Result::Error;
  }
  for (;;) {
    const char* start = buffer_.data() + begin_;
    const void* nl = std::memchr(start, '\n', end_ - begin_);
    std::string_view line;
    if (discarding_) {
      // The rest of an overlong line that was already reported.
      if (nl != nullptr) {
        begin_ += static_cast<size_t>(static_cast<const char*>(nl) - start) + 1;
        discarding_ = false;
      } else {
        // None of these bytes can belong to a later line, so all are dropped before reading on.
        begin_ = end_;
        if (!Fill()) return failed_ ? Result::Error : Result::End;
      }
      continue;
    }
    if (nl != nullptr) {
      // The view points into buffer_ and holds only until the next Fill, so the line is parsed
      // before anything more is read.
      line = std::string_view(start, static_cast<const char*>(nl) - start);
      begin_ += line.size() + 1;
    } else if (end_ - begin_ > MaxLineLength) {
      ++line_;
      error_ = "line " + std::to_string(line_) + " is longer than " +
               std::to_string(MaxLineLength) + " bytes";
      if (skipMalformed_) {
        // The line is reported now, and the next call skips the rest of it up to its line feed.
        discarding_ = true;
        return Result::Malformed;
      }
      failed_ = true;
      return Result::Error;
    } else if (Fill()) {
      continue;
    } else if (failed_) {
      return Result::Error;
    } else if (begin_ == end_) {
      return Result::End;
    } else {
      // Last line without its line feed.
      line = std::string_view(start, end_ - begin_);
      begin_ = end_;
    }
    ++line_;
    std::string why;
    if (!PointFile::ParseLine(line, out, why)) {
      error_ = "line " + std::to_string(line_) + ": " + why;
      // begin_ is already past this line, so the caller can simply call Next again.
      if (skipMalformed_) return Result::Malformed;
      failed_ = true;
      return Result::Error;
    }
    return Result::Point;
  }
}

}  // namespace havrelo
