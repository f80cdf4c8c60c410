/*
 * Loops over write(2), advancing the pointer and the remaining count by what was accepted; size 0
 * succeeds without a call.
 */
#include "engine/platform/WriteFully.h"

#include <cerrno>

#include <unistd.h>

namespace engine {

bool WriteFully(int fd, const void* data, size_t size) {
  const char* at = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, at, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    at += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace engine
