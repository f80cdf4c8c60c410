/*
 * Reads PNG files into 16-bit samples and writes 8- or 16-bit ones through libpng. ReadPng checks
 * size and signature before Decode does the libpng work, then widens 8-bit samples. The three
 * writers differ only in format and row size and share Write, which has Encode fill a temporary
 * file. libpng reports errors by jumping back into Decode or Encode, so the objects that need
 * destructors belong to their callers.
 */
#include "capture/PngImage.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>

#include <png.h>

namespace capture {
namespace fs = std::filesystem;

namespace {

constexpr uintmax_t kMaxPngFileBytes = uintmax_t{512} << 20;

// Closes the handle on every return path. A copy would close it twice, so keep it as a single
// local.
struct File {
  std::FILE* f = nullptr;
  ~File() {
    if (f != nullptr) std::fclose(f);
  }
};

struct ErrorText {
  // The default text is what the caller sees when decoding fails without OnPngError having run.
  char text[200] = "damaged PNG data";
};

// libpng requires that an error handler does not return. The message is copied before the jump,
// since its storage may not outlive it.
extern "C" void OnPngError(png_structp png, png_const_charp message) {
  auto* e = static_cast<ErrorText*>(png_get_error_ptr(png));
  if (e != nullptr) std::snprintf(e->text, sizeof e->text, "%s", message);
  png_longjmp(png, 1);
}

// Without a handler of its own, libpng prints warnings to stderr.
extern "C" void OnPngWarning(png_structp, png_const_charp) {}

// Reading happens inside one function with no C++ objects alive across setjmp, so a longjmp out
// of libpng skips no destructor.
bool Decode(std::FILE* f, PngImage& image, ErrorText& err, std::vector<png_bytep>& rows) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &err, OnPngError, OnPngWarning);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }
  // Errors raised by the libpng calls below land here with a non-zero result. png and info are not
  // reassigned after this point, so their values are still valid for the clean-up.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  // Set before png_read_info, so an oversized header fails there, before image.samples is sized.
  // The chunk limit bounds what libpng allocates for a single chunk at 8 MiB.
  png_set_user_limits(png, kMaxPngSide, kMaxPngSide);
  png_set_chunk_malloc_max(png, 8u << 20);
  png_init_io(png, f);
  png_read_info(png, info);
  const png_uint_32 w = png_get_image_width(png, info);
  const png_uint_32 h = png_get_image_height(png, info);
  const int colorType = png_get_color_type(png, info);
  const int depth = png_get_bit_depth(png, info);
  if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (colorType == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  // Transparency stored in a tRNS chunk becomes alpha first, so the strip below removes both kinds
  // and leaves one or three channels.
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  png_set_strip_alpha(png);
  if (depth == 16) png_set_swap(png);  // host order (little-endian machines)
  // Applies the transformations to info; the channels, depth and row size read before this would
  // describe the file instead of the output.
  png_read_update_info(png, info);
  const int channels = png_get_channels(png, info);
  const int outDepth = png_get_bit_depth(png, info);
  const size_t rowBytes = png_get_rowbytes(png, info);
  if ((channels != 1 && channels != 3) || (outDepth != 8 && outDepth != 16)) {
    std::snprintf(err.text, sizeof err.text, "unsupported PNG layout (%d channels, %d bits)",
                  channels, outDepth);
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  image.width = static_cast<int>(w);
  image.height = static_cast<int>(h);
  image.channels = channels;
  image.bitDepth = outDepth;
  const size_t count = static_cast<size_t>(w) * h * static_cast<size_t>(channels);
  image.samples.assign(count, 0);
  // 16-bit rows are read straight into the samples; 8-bit ones into the upper half of each row's
  // span and widened afterwards.
  rows.resize(h);
  auto* base = reinterpret_cast<png_bytep>(image.samples.data());
  // Two bytes per sample at either depth. An 8-bit RGB row 4 pixels wide has a stride of 24 and 12
  // bytes of data, so it is read at offset 12.
  const size_t stride = static_cast<size_t>(w) * static_cast<size_t>(channels) * 2;
  for (png_uint_32 r = 0; r < h; ++r)
    rows[r] = base + r * stride + (outDepth == 8 ? stride - rowBytes : 0);
  png_read_image(png, rows.data());
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

}  // namespace

bool ReadPng(const fs::path& file, PngImage& image, std::string& error) {
  std::error_code ec;
  const uintmax_t size = fs::file_size(file, ec);
  if (ec) {
    error = file.string() + ": cannot read (" + ec.message() + ")";
    return false;
  }
  if (size > kMaxPngFileBytes) {
    error = file.string() + ": larger than a frame can be (" + std::to_string(size) + " bytes)";
    return false;
  }
  File f{std::fopen(file.c_str(), "rb")};
  if (f.f == nullptr) {
    error = file.string() + ": cannot open";
    return false;
  }
  unsigned char sig[8];
  if (std::fread(sig, 1, 8, f.f) != 8 || png_sig_cmp(sig, 0, 8) != 0) {
    error = file.string() + ": not a PNG image";
    return false;
  }
  // Decode lets libpng read the signature itself, so the file has to start from the beginning
  // again.
  std::rewind(f.f);
  ErrorText err;
  std::vector<png_bytep> rows;
  image = PngImage{};
  if (!Decode(f.f, image, err, rows)) {
    error = file.string() + ": " + err.text;
    image = PngImage{};
    return false;
  }
  if (image.bitDepth == 8) {
    // Widen each row in place, front to back: the bytes sit in the row's upper half.
    const size_t perRow = static_cast<size_t>(image.width) * static_cast<size_t>(image.channels);
    for (int r = 0; r < image.height; ++r) {
      uint16_t* row = image.samples.data() + static_cast<size_t>(r) * perRow;
      const uint8_t* bytes = reinterpret_cast<const uint8_t*>(row) + perRow;
      // Sample i is written to bytes 2i and 2i + 1 and read from byte perRow + i. As i stays below
      // perRow, a write never reaches a byte still to be read. Going backwards would overwrite
      // unread bytes.
      for (size_t i = 0; i < perRow; ++i) row[i] = bytes[i];
    }
  }
  return true;
}

namespace {

// Needs height rows of rowBytes bytes each, packed without gaps. As in Decode, rows comes from the
// caller so that a jump out of libpng cannot skip its destructor.
bool Encode(std::FILE* f, int width, int height, int colorType, int depth, const uint8_t* data,
            size_t rowBytes, ErrorText& err, std::vector<png_bytep>& rows) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &err, OnPngError, OnPngWarning);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, f);
  png_set_compression_level(png, 1);  // recordings are large; speed over size
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), depth,
               colorType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // PNG stores 16-bit samples high byte first, while the data is in little-endian host order.
  if (depth == 16) png_set_swap(png);
  rows.resize(static_cast<size_t>(height));
  // libpng takes non-const row pointers; it transforms a copy of each row, so the caller's pixels
  // stay as they are.
  for (int r = 0; r < height; ++r)
    rows[static_cast<size_t>(r)] = const_cast<png_bytep>(data) + static_cast<size_t>(r) * rowBytes;
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

bool Write(const fs::path& file, int width, int height, int colorType, int depth,
           const uint8_t* data, size_t rowBytes, std::string& error) {
  if (width <= 0 || height <= 0 || width > kMaxPngSide || height > kMaxPngSide) {
    error = file.string() + ": bad image size";
    return false;
  }
  // The temporary file sits in the same folder, so the rename stays within one file system and
  // replaces the target in one step.
  fs::path tmp = file;
  tmp += ".tmp";
  ErrorText err;
  std::vector<png_bytep> rows;
  bool ok;
  {
    File f{std::fopen(tmp.c_str(), "wb")};
    if (f.f == nullptr) {
      error = tmp.string() + ": cannot create";
      return false;
    }
    ok = Encode(f.f, width, height, colorType, depth, data, rowBytes, err, rows);
    // Buffered bytes can still fail to reach the disk, so the flush decides whether the file may
    // replace the old one. The scope closes it before the rename.
    ok = ok && std::fflush(f.f) == 0;
  }
  std::error_code ec;
  if (ok) fs::rename(tmp, file, ec);
  if (!ok || ec) {
    fs::remove(tmp, ec);
    error = file.string() + ": cannot write (" + err.text + ")";
    return false;
  }
  return true;
}

}  // namespace

// A negative width would wrap in the row size, but Write refuses it before using that value.
bool WritePngRgb8(const fs::path& file, int width, int height, const uint8_t* rgb,
                  std::string& error) {
  return Write(file, width, height, PNG_COLOR_TYPE_RGB, 8, rgb, static_cast<size_t>(width) * 3,
               error);
}

bool WritePngGrey16(const fs::path& file, int width, int height, const uint16_t* grey,
                    std::string& error) {
  return Write(file, width, height, PNG_COLOR_TYPE_GRAY, 16, reinterpret_cast<const uint8_t*>(grey),
               static_cast<size_t>(width) * 2, error);
}

bool WritePngGrey8(const fs::path& file, int width, int height, const uint8_t* grey,
                   std::string& error) {
  return Write(file, width, height, PNG_COLOR_TYPE_GRAY, 8, grey, static_cast<size_t>(width),
               error);
}

}  // namespace capture
