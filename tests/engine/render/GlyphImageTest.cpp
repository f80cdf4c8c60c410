#include "engine/render/GlyphImage.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <span>
#include <vector>

#include <gtest/gtest.h>

#include "engine/render/FontFile.h"

namespace engine {
namespace {

std::vector<unsigned char> ReadFont() {
  std::ifstream in(FontFile::kDefault, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Bytes that end just before a page that cannot be read, so that a read past them faults (the
// rasteriser is a library built without the address checks the tests have).
class GuardedBytes {
 public:
  explicit GuardedBytes(std::span<const unsigned char> bytes) {
    const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    length_ = (bytes.size() + page - 1) / page * page + page;
    void* m = mmap(nullptr, length_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    base_ = static_cast<unsigned char*>(m == MAP_FAILED ? nullptr : m);
    if (base_ == nullptr) return;
    mprotect(base_ + length_ - page, page, PROT_NONE);
    data_ = base_ + length_ - page - bytes.size();
    if (!bytes.empty()) std::memcpy(data_, bytes.data(), bytes.size());
    size_ = bytes.size();
  }
  ~GuardedBytes() {
    if (base_ != nullptr) munmap(base_, length_);
  }
  GuardedBytes(const GuardedBytes&) = delete;
  GuardedBytes& operator=(const GuardedBytes&) = delete;
  std::span<const unsigned char> span() const { return {data_, size_}; }
  bool ok() const { return base_ != nullptr; }

 private:
  unsigned char* base_ = nullptr;
  unsigned char* data_ = nullptr;
  size_t length_ = 0, size_ = 0;
};

TEST(GlyphImageTest, ACharacterOfTheFaceIsRasterisedBelowItsBaseline) {
  const std::vector<unsigned char> font = ReadFont();
  ASSERT_FALSE(font.empty());
  const std::optional<GlyphImage> a = GlyphImage::Render(font, 0, U'A', 40.0f);
  ASSERT_TRUE(a);
  EXPECT_GT(a->width, 10);
  EXPECT_LT(a->top, -20);  // a capital stands well above the baseline
  EXPECT_EQ(a->coverage.size(), static_cast<size_t>(a->width * a->height));
  const std::optional<GlyphImage> space = GlyphImage::Render(font, 0, U' ', 40.0f);
  ASSERT_TRUE(space);
  EXPECT_EQ(space->width, 0);
  EXPECT_GT(space->advance, 5.0f);
  EXPECT_FALSE(GlyphImage::Render(font, 0, U'\U0001F319', 40.0f));  // not in this face
}

// A font cut short is refused before anything is read past its end: a partial copy of a font
// file must not crash the program that draws with it.
TEST(GlyphImageTest, AFontCutShortOrAFaceBeyondTheFileIsRefused) {
  const std::vector<unsigned char> font = ReadFont();
  ASSERT_GT(font.size(), 1000u);
  for (const size_t keep : {size_t{0}, size_t{4}, size_t{11}, size_t{40}, size_t{300},
                            font.size() / 3, font.size() / 2, font.size() - 1}) {
    const GuardedBytes cut(std::span<const unsigned char>(font).first(keep));
    ASSERT_TRUE(cut.ok());
    EXPECT_FALSE(GlyphImage::Render(cut.span(), 0, U'A', 40.0f)) << keep << " bytes";
  }
  EXPECT_FALSE(GlyphImage::Render(font, 3, U'A', 40.0f));  // not a collection
}

}  // namespace
}  // namespace engine
