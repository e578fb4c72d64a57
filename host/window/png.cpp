// libpng writes into memory; the caller decides how the file is written.
#include "host/window/png.h"

#include <png.h>

#include <csetjmp>
#include <stdexcept>
#include <vector>

namespace host {

namespace {

void Append(png_structp png, png_bytep data, png_size_t length) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}

void NoFlush(png_structp) {}


}  // namespace

std::string EncodePng(const VgaPicture& picture) {
  // Everything that owns memory exists before setjmp, so that libpng's
  // longjmp on an error skips no destructor.
  std::string out;
  std::vector<uint8_t> row(kVgaWidth / 2);
  png_color palette[16];
  for (size_t i = 0; i < 16; ++i)
    palette[i] = png_color{png_byte(kVgaPalette[i] >> 16), png_byte(kVgaPalette[i] >> 8), png_byte(kVgaPalette[i])};
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    throw std::runtime_error("libpng cannot encode the picture");
  }
  png_set_write_fn(png, &out, Append, NoFlush);
  png_set_IHDR(png, info, kVgaWidth, kVgaHeight, 4, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_PLTE(png, info, palette, 16);
  png_set_compression_level(png, 9);
  png_write_info(png, info);
  for (int y = 0; y < kVgaHeight; ++y) {
    for (int x = 0; x < kVgaWidth; x += 2)
      row[size_t(x / 2)] = uint8_t(picture.At(x, y) << 4 | picture.At(x + 1, y));
    png_write_row(png, row.data());
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

}  // namespace host
