#pragma once
// Little binary records of our own (host byte order, for files and pipes this machine writes and
// reads back): a writer that appends plain values and arrays, and a reader that checks every
// length against what is left, so a damaged or hostile record is refused with
// std::runtime_error instead of read past its end or sized from a count it cannot hold.

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace engine {

class ByteWriter {
 public:
  void Bytes(const void* p, size_t n) {
    if (n == 0) return;
    const auto* b = static_cast<const uint8_t*>(p);
    bytes.insert(bytes.end(), b, b + n);
  }
  template <typename T>
  void Value(const T& v) {
    static_assert(std::is_trivially_copyable_v<T>);
    Bytes(&v, sizeof v);
  }
  void U32(uint32_t v) { Value(v); }
  void Text(std::string_view s) {
    U32(static_cast<uint32_t>(s.size()));
    Bytes(s.data(), s.size());
  }
  // A count, then the elements' bytes.
  template <typename T>
  void Array(const std::vector<T>& v) {
    static_assert(std::is_trivially_copyable_v<T>);
    U32(static_cast<uint32_t>(v.size()));
    Bytes(v.data(), v.size() * sizeof(T));
  }

  std::vector<uint8_t> bytes;
};

class ByteReader {
 public:
  explicit ByteReader(std::string_view b) : b_(b) {}
  void Bytes(void* p, size_t n) {
    if (n > b_.size() - at_) throw std::runtime_error("the record is cut short");
    if (n == 0) return;
    std::memcpy(p, b_.data() + at_, n);
    at_ += n;
  }
  template <typename T>
  T Value() {
    static_assert(std::is_trivially_copyable_v<T>);
    T v;
    Bytes(&v, sizeof v);
    return v;
  }
  uint32_t U32() { return Value<uint32_t>(); }
  // A count of items of at least `unit` bytes each that the rest of the record can hold.
  size_t Count(size_t unit) {
    const size_t n = U32();
    if (unit > 0 && n > (b_.size() - at_) / unit)
      throw std::runtime_error("a count runs past the record");
    return n;
  }
  std::string Text() {
    std::string s(Count(1), '\0');
    Bytes(s.data(), s.size());
    return s;
  }
  template <typename T>
  std::vector<T> Array() {
    std::vector<T> v(Count(sizeof(T)));
    Bytes(v.data(), v.size() * sizeof(T));
    return v;
  }
  bool AtEnd() const { return at_ == b_.size(); }

 private:
  std::string_view b_;
  size_t at_ = 0;
};

}  // namespace engine
