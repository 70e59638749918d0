// JPEG 2000 decoding (JP2 file or bare J2K codestream) through OpenJPEG 2.
#include "platform/image_registry.h"

#include <QImage>

#include <openjpeg.h>

#include <algorithm>
#include <cstring>

namespace plat::internal {

namespace {

// Decodes a JPEG 2000 image held in memory into a 32-bit QImage. OpenJPEG pulls the bytes through
// three callbacks that share one cursor, whose position never passes the size, so the remaining
// length cannot wrap. The header is read and its dimensions checked before the samples are
// decoded; then each pixel is assembled from its components, converted from YCC if needed, and
// written out. Failures end in a null image.
struct MemoryStream {
  const unsigned char* data;
  std::size_t size;
  std::size_t pos;
};

OPJ_SIZE_T streamRead(void* buffer, OPJ_SIZE_T count, void* user) {
  auto* s = static_cast<MemoryStream*>(user);
  if (s->pos >= s->size) {
    // OpenJPEG takes -1, not 0, as the end of the stream.
    return static_cast<OPJ_SIZE_T>(-1);
  }
  const OPJ_SIZE_T n = std::min<OPJ_SIZE_T>(count, s->size - s->pos);
  std::memcpy(buffer, s->data + s->pos, n);
  s->pos += n;
  return n;
}

OPJ_OFF_T streamSkip(OPJ_OFF_T count, void* user) {
  auto* s = static_cast<MemoryStream*>(user);
  if (count < 0 || static_cast<std::size_t>(count) > s->size - s->pos) {
    // A skip beyond the data leaves the cursor at the end, so the next read reports the end too.
    s->pos = s->size;
    return -1;
  }
  s->pos += static_cast<std::size_t>(count);
  return count;
}

OPJ_BOOL streamSeek(OPJ_OFF_T position, void* user) {
  auto* s = static_cast<MemoryStream*>(user);
  // Seeking exactly to the end is allowed; a refused seek leaves the cursor where it was.
  if (position < 0 || static_cast<std::size_t>(position) > s->size) {
    return OPJ_FALSE;
  }
  s->pos = static_cast<std::size_t>(position);
  return OPJ_TRUE;
}

void quiet(const char*, void*) {}

// Frees whatever was created so far on every return path; null members are skipped.
struct Handles {
  opj_stream_t* stream = nullptr;
  opj_codec_t* codec = nullptr;
  opj_image_t* image = nullptr;
  ~Handles() {
    if (image != nullptr) opj_image_destroy(image);
    if (codec != nullptr) opj_destroy_codec(codec);
    if (stream != nullptr) opj_stream_destroy(stream);
  }
};

// One component's sample at image pixel x, y, scaled to 0..255.
int sample(const opj_image_comp_t& c, const opj_image_t& img, int x, int y) {
  if (c.data == nullptr || c.w == 0 || c.h == 0 || c.dx == 0 || c.dy == 0) {
    return 0;
  }
  // Subsampled components repeat samples: with dx 2 and zero origins, x 0 and 1 use column 0, x 2
  // and 3 column 1. The clamp below keeps edge pixels inside the component.
  long long cx = (static_cast<long long>(img.x0) + x) / c.dx - c.x0;
  long long cy = (static_cast<long long>(img.y0) + y) / c.dy - c.y0;
  cx = std::clamp<long long>(cx, 0, c.w - 1);
  cy = std::clamp<long long>(cy, 0, c.h - 1);
  long long v = c.data[cy * c.w + cx];
  if (c.sgnd != 0 && c.prec > 0 && c.prec < 32) {
    // Shifts signed samples to start at zero: at 8 bits, -128..127 becomes 0..255.
    v += 1LL << (c.prec - 1);
  }
  if (c.prec > 8 && c.prec < 32) {
    v >>= (c.prec - 8);
  } else if (c.prec > 0 && c.prec < 8) {
    // Stretches to the full range: at 4 bits, 15 gives 255 and 8 gives 136.
    v = v * 255 / ((1LL << c.prec) - 1);
  }
  return static_cast<int>(std::clamp<long long>(v, 0, 255));
}

// Adding 0.5 makes the truncating cast round: 240.2 gives 240, 240.6 gives 241.
int clampByte(double v) { return static_cast<int>(std::clamp(v + 0.5, 0.0, 255.0)); }

} // namespace

QImage decodeJp2(const unsigned char* data, std::size_t size) {
  static const unsigned char j2kSig[4] = {0xFF, 0x4F, 0xFF, 0x51};
  const bool raw = size >= 4 && std::equal(j2kSig, j2kSig + 4, data);
  MemoryStream mem{data, size, 0};
  Handles h;
  h.stream = opj_stream_create(64 * 1024, OPJ_TRUE);
  h.codec = opj_create_decompress(raw ? OPJ_CODEC_J2K : OPJ_CODEC_JP2);
  if (h.stream == nullptr || h.codec == nullptr) {
    return {};
  }
  // The stream only borrows mem, hence no free function; mem is declared before h and so outlives
  // it.
  opj_stream_set_user_data(h.stream, &mem, nullptr);
  opj_stream_set_user_data_length(h.stream, size);
  opj_stream_set_read_function(h.stream, streamRead);
  opj_stream_set_skip_function(h.stream, streamSkip);
  opj_stream_set_seek_function(h.stream, streamSeek);
  opj_set_error_handler(h.codec, quiet, nullptr);
  opj_set_warning_handler(h.codec, quiet, nullptr);
  opj_set_info_handler(h.codec, quiet, nullptr);

  opj_dparameters_t params;
  opj_set_default_decoder_parameters(&params);
  if (!opj_setup_decoder(h.codec, &params) || !opj_read_header(h.stream, h.codec, &h.image) || h.image == nullptr) {
    return {};
  }
  // Widened first, because the unsigned corners would wrap if x1 were below x0.
  const long long width = static_cast<long long>(h.image->x1) - h.image->x0;
  const long long height = static_cast<long long>(h.image->y1) - h.image->y0;
  // The limit of four components also bounds the comps indexes used below.
  if (!imageSizeOk(width, height) || h.image->numcomps == 0 || h.image->numcomps > 4) {
    return {};
  }
  if (!opj_decode(h.codec, h.stream, h.image) || !opj_end_decompress(h.codec, h.stream)) {
    return {};
  }
  const opj_image_t& im = *h.image;
  const unsigned n = im.numcomps;
  const bool color = n >= 3;
  // Two components are grey plus alpha, four are colour plus alpha; alpha is the last one.
  const bool alpha = n == 2 || n == 4;
  const bool ycc = color && im.color_space == OPJ_CLRSPC_SYCC;
  QImage out(static_cast<int>(width), static_cast<int>(height), alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  if (out.isNull()) {
    return {};
  }
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < width; ++x) {
      int r = sample(im.comps[0], im, x, y);
      int g = color ? sample(im.comps[1], im, x, y) : r;
      int b = color ? sample(im.comps[2], im, x, y) : r;
      if (ycc) {
        // Copies are taken first because r, g and b are overwritten in turn. Chroma is centred on
        // 128: Y 100 with Cr 228 gives red 240.
        const double Y = r, cb = g - 128.0, cr = b - 128.0;
        r = clampByte(Y + 1.402 * cr);
        g = clampByte(Y - 0.344136 * cb - 0.714136 * cr);
        b = clampByte(Y + 1.772 * cb);
      }
      const int a = alpha ? sample(im.comps[n - 1], im, x, y) : 255;
      row[x] = qRgba(r, g, b, a);
    }
  }
  return out;
}

} // namespace plat::internal
