// JPEG decoding through libjpeg (jpeglib API).
//
// libjpeg reports errors through its error manager, which here jumps back
// with longjmp.  As with PNG, each step that can fail runs in a function that
// holds only plain C data; buffers live in the caller.
#include "platform/image_registry.h"

#include <QImage>

#include <cstdio>
#include <csetjmp>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

namespace plat::internal {

namespace {

struct ErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
};

void onError(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}

// Warnings mean damaged data (a truncated file, lost markers); the picture
// would come out partly grey, so it counts as undecodable.  Extra bytes
// between markers are harmless and tolerated.
void onMessage(j_common_ptr cinfo, int level) {
  if (level < 0 && cinfo->err->msg_code != JWRN_EXTRANEOUS_DATA) {
    std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
  }
}

bool readHeader(jpeg_decompress_struct* cinfo, ErrorManager* err, const unsigned char* data, std::size_t size) {
  if (setjmp(err->jump)) {
    return false;
  }
  jpeg_mem_src(cinfo, data, static_cast<unsigned long>(size));
  if (jpeg_read_header(cinfo, TRUE) != JPEG_HEADER_OK) {
    return false;
  }
  cinfo->out_color_space = JCS_RGB;
  return true;
}

bool start(jpeg_decompress_struct* cinfo, ErrorManager* err) {
  if (setjmp(err->jump)) {
    return false;
  }
  jpeg_start_decompress(cinfo);
  return cinfo->output_components == 3;
}

bool readRow(jpeg_decompress_struct* cinfo, ErrorManager* err, unsigned char* row) {
  if (setjmp(err->jump)) {
    return false;
  }
  JSAMPROW rows[1] = {row};
  return jpeg_read_scanlines(cinfo, rows, 1) == 1;
}

bool finish(jpeg_decompress_struct* cinfo, ErrorManager* err) {
  if (setjmp(err->jump)) {
    return false;
  }
  jpeg_finish_decompress(cinfo);
  return true;
}

struct Decompressor {
  jpeg_decompress_struct cinfo{};
  ErrorManager err{};
  Decompressor() {
    cinfo.err = jpeg_std_error(&err.base);
    err.base.error_exit = onError;
    err.base.emit_message = onMessage;
    jpeg_create_decompress(&cinfo);
  }
  ~Decompressor() { jpeg_destroy_decompress(&cinfo); }
};

} // namespace

QImage decodeJpeg(const unsigned char* data, std::size_t size) {
  Decompressor d;
  if (!readHeader(&d.cinfo, &d.err, data, size) || !imageSizeOk(d.cinfo.image_width, d.cinfo.image_height) ||
      !start(&d.cinfo, &d.err)) {
    return {};
  }
  const int width = static_cast<int>(d.cinfo.output_width);
  const int height = static_cast<int>(d.cinfo.output_height);
  if (!imageSizeOk(width, height)) {
    return {};
  }
  QImage img(width, height, QImage::Format_RGB32);
  if (img.isNull()) {
    return {};
  }
  std::vector<unsigned char> row(static_cast<std::size_t>(width) * 3);
  for (int y = 0; y < height; ++y) {
    if (!readRow(&d.cinfo, &d.err, row.data())) {
      return {};
    }
    auto* out = reinterpret_cast<QRgb*>(img.scanLine(y));
    for (int x = 0; x < width; ++x) {
      out[x] = qRgb(row[3 * x], row[3 * x + 1], row[3 * x + 2]);
    }
  }
  if (!finish(&d.cinfo, &d.err)) {
    return {};
  }
  return img;
}

} // namespace plat::internal
