// PNG decoding through libpng's classic read interface.
//
// libpng reports errors by longjmp.  Each step that can fail runs in its own
// small function that holds nothing but plain C data, so a jump never skips
// a C++ destructor; the image buffer lives in the caller.
#include "platform/image_registry.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <vector>

namespace plat::internal {

namespace {

struct MemoryReader {
  const unsigned char* data;
  std::size_t size;
  std::size_t pos;
};

void readFromMemory(png_structp png, png_bytep out, png_size_t count) {
  auto* reader = static_cast<MemoryReader*>(png_get_io_ptr(png));
  if (count > reader->size - reader->pos) {
    png_error(png, "truncated");
  }
  std::memcpy(out, reader->data + reader->pos, count);
  reader->pos += count;
}

void onError(png_structp png, png_const_charp) { std::longjmp(png_jmpbuf(png), 1); }
void onWarning(png_structp, png_const_charp) {}

struct Header {
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  bool alpha = false;
};

// Reads the header and sets the transforms: 8 bits per channel, grey and
// palette to RGB, transparency to an alpha channel, bytes in the order of
// QImage's 32-bit formats (B, G, R, A in memory on little-endian machines).
bool readHeader(png_structp png, png_infop info, Header* header) {
  if (setjmp(png_jmpbuf(png))) {
    return false;
  }
  png_set_user_limits(png, MaxImageSide, MaxImageSide);
  png_read_info(png, info);
  header->width = png_get_image_width(png, info);
  header->height = png_get_image_height(png, info);
  const int colorType = png_get_color_type(png, info);
  header->alpha = (colorType & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  png_set_expand(png);
  png_set_strip_16(png);
  if ((colorType & PNG_COLOR_MASK_COLOR) == 0) {
    png_set_gray_to_rgb(png);
  }
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
  png_set_bgr(png);
  if (!header->alpha) {
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  }
#else
  png_set_swap_alpha(png);
  if (!header->alpha) {
    png_set_filler(png, 0xFF, PNG_FILLER_BEFORE);
  }
#endif
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  return png_get_rowbytes(png, info) == static_cast<png_size_t>(header->width) * 4;
}

bool readRows(png_structp png, png_bytepp rows) {
  if (setjmp(png_jmpbuf(png))) {
    return false;
  }
  png_read_image(png, rows);
  png_read_end(png, nullptr); // checks the rest of the file up to IEND
  return true;
}

struct ReadStruct {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~ReadStruct() { png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr); }
};

} // namespace

QImage decodePng(const unsigned char* data, std::size_t size) {
  ReadStruct rs;
  rs.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, onError, onWarning);
  if (rs.png == nullptr) {
    return {};
  }
  rs.info = png_create_info_struct(rs.png);
  if (rs.info == nullptr) {
    return {};
  }
  MemoryReader reader{data, size, 0};
  png_set_read_fn(rs.png, &reader, readFromMemory);
  Header header;
  if (!readHeader(rs.png, rs.info, &header) || !imageSizeOk(header.width, header.height)) {
    return {};
  }
  QImage img(static_cast<int>(header.width), static_cast<int>(header.height),
             header.alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  if (img.isNull()) {
    return {};
  }
  std::vector<png_bytep> rows(header.height);
  for (png_uint_32 y = 0; y < header.height; ++y) {
    rows[y] = img.scanLine(static_cast<int>(y));
  }
  if (!readRows(rs.png, rows.data())) {
    return {};
  }
  return img;
}

} // namespace plat::internal
