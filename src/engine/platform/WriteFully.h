#pragma once
// write(2) until every byte is written or a real error occurs (EINTR and short writes are
// retried). Async-signal-safe: the crash handler uses it too. False with errno set on failure.

#include <cstddef>

namespace engine {

bool WriteFully(int fd, const void* data, size_t size);

}  // namespace engine
