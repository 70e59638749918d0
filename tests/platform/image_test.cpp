// Numbered images: creation, the PNG/JPEG/JPEG 2000 decoders (fixtures are
// written here with the libraries' encoders), damaged files, copy, resize,
// BMP saving.
#include <gtest/gtest.h>

#include <QImage>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <openjpeg.h>
#include <png.h>

#include "platform/platform.h"

namespace {

using PixelFn = std::function<void(int x, int y, int rgba[4])>;

// Red left half, blue right half; alpha 128 on the bottom half.
void twoHalves(int x, int y, int px[4]) {
  // The split at x = 8 and y = 6 halves a 16 x 12 picture both ways, so the fixtures must keep
  // that size. Pixel (3, 10), for instance, is red with alpha 128.
  px[0] = x < 8 ? 255 : 0;
  px[1] = 0;
  px[2] = x < 8 ? 0 : 255;
  px[3] = y < 6 ? 255 : 128;
}

// ASSERT_NE returns from this helper only, which is why it must be void; the calling test runs on
// and fails at its own load.
void writePng(const std::string& path, int w, int h, bool alpha, const PixelFn& fn) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, f);
  png_set_IHDR(png, info, w, h, 8, alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  const int channels = alpha ? 4 : 3;
  std::vector<unsigned char> row(static_cast<size_t>(w) * channels);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      int px[4];
      fn(x, y, px);
      // Without alpha only the first three of the four values are stored, so the 128 never reaches
      // an RGB file. With alpha, pixel 2 fills bytes 8 to 11 of the row.
      for (int c = 0; c < channels; ++c) row[x * channels + c] = static_cast<unsigned char>(px[c]);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
}

void writeJpeg(const std::string& path, int w, int h, const PixelFn& fn) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  // The error manager has to be in place before jpeg_create_compress, which can already report
  // errors through it.
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, f);
  cinfo.image_width = w;
  cinfo.image_height = h;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  // The defaults depend on in_color_space, so that is set first; the quality comes after, because
  // this call would reset it.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 95, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<unsigned char> row(static_cast<size_t>(w) * 3);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      int px[4];
      fn(x, y, px);
      for (int c = 0; c < 3; ++c) row[x * 3 + c] = static_cast<unsigned char>(px[c]);
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::fclose(f);
}

// Lossless (5-3 wavelet) JP2 file or bare J2K codestream.
void writeJp2(const std::string& path, int w, int h, bool alpha, bool codestream, const PixelFn& fn) {
  const int n = alpha ? 4 : 3;
  opj_image_cmptparm_t parms[4] = {};
  for (int c = 0; c < n; ++c) {
    // A step of 1 in both directions gives every component full resolution, so its data holds w *
    // h samples.
    parms[c].dx = parms[c].dy = 1;
    parms[c].w = w;
    parms[c].h = h;
    parms[c].prec = 8;
    parms[c].sgnd = 0;
  }
  opj_image_t* image = opj_image_create(n, parms, OPJ_CLRSPC_SRGB);
  // The image is created with its component buffers but without its outer extent, so x1 and y1 are
  // set by hand below.
  ASSERT_NE(image, nullptr);
  image->x1 = w;
  image->y1 = h;
  // Marks the fourth component as opacity; otherwise it would be just one more channel with no
  // stated meaning.
  if (alpha) image->comps[3].alpha = 1;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      int px[4];
      fn(x, y, px);
      // OpenJPEG keeps each component in its own plane, unlike the interleaved rows of the other
      // two writers. In a picture 16 wide, (2, 1) is sample 18 of every plane.
      for (int c = 0; c < n; ++c) image->comps[c].data[y * w + x] = px[c];
    }
  }
  opj_cparameters_t cp;
  opj_set_default_encoder_parameters(&cp);
  cp.tcp_numlayers = 1;
  // Rate 0 on the only layer means no truncation, so the decoded pixels can be compared with
  // tolerance 0.
  cp.tcp_rates[0] = 0;
  cp.cp_disto_alloc = 1;
  cp.numresolution = 2;
  opj_codec_t* codec = opj_create_compress(codestream ? OPJ_CODEC_J2K : OPJ_CODEC_JP2);
  opj_setup_encoder(codec, &cp, image);
  opj_stream_t* stream = opj_stream_create_default_file_stream(path.c_str(), OPJ_FALSE);
  ASSERT_NE(stream, nullptr);
  // These three calls must run in this order. They are EXPECTs so that a failure still reaches the
  // clean-up below.
  EXPECT_TRUE(opj_start_compress(codec, image, stream));
  EXPECT_TRUE(opj_encode(codec, stream));
  EXPECT_TRUE(opj_end_compress(codec, stream));
  // Destroying the stream closes the file, which has to happen before a test reads it back.
  opj_stream_destroy(stream);
  opj_destroy_codec(codec);
  opj_image_destroy(image);
}

// A file that cannot be opened gives an empty vector, not an error.
std::vector<char> readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

void writeAll(const std::string& path, const std::vector<char>& bytes) {
  // The temporary stream closes at the end of this statement, so the bytes are in the file before
  // the next load. Earlier contents are replaced.
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// One encoded file and what loading it must give. The name serves as both path and trace label,
// and depth is the value imageDepth has to report.
struct Fixture {
  const char* name;
  std::function<void(const std::string&)> write;
  int depth;
  int tolerance; // JPEG is lossy
};

std::vector<Fixture> fixtures() {
  return {
      {"rgb.png", [](const std::string& p) { writePng(p, 16, 12, false, twoHalves); }, 24, 0},
      {"rgba.png", [](const std::string& p) { writePng(p, 16, 12, true, twoHalves); }, 32, 0},
      {"photo.jpg", [](const std::string& p) { writeJpeg(p, 16, 12, twoHalves); }, 24, 12},
      {"picture.jp2", [](const std::string& p) { writeJp2(p, 16, 12, false, false, twoHalves); }, 24, 0},
      {"alpha.jp2", [](const std::string& p) { writeJp2(p, 16, 12, true, false, twoHalves); }, 32, 0},
      {"stream.j2k", [](const std::string& p) { writeJp2(p, 16, 12, false, true, twoHalves); }, 24, 0},
  };
}

// Colours carry red in the lowest byte: 0xFF0000 splits into red 0, green 0, blue 255.
void expectNear(int rgb, int r, int g, int b, int tol, const char* what) {
  EXPECT_NEAR(rgb & 0xFF, r, tol) << what;
  EXPECT_NEAR((rgb >> 8) & 0xFF, g, tol) << what;
  EXPECT_NEAR((rgb >> 16) & 0xFF, b, tol) << what;
}

} // namespace

TEST(Images, EachFormatDecodesToItsSizeAndPixels) {
  for (const Fixture& f : fixtures()) {
    f.write(f.name);
    SCOPED_TRACE(f.name);
    ASSERT_EQ(plat::loadImage(500, f.name), 500);
    EXPECT_EQ(plat::imageWidth(500), 16);
    EXPECT_EQ(plat::imageHeight(500), 12);
    EXPECT_EQ(plat::imageDepth(500), f.depth);
    expectNear(plat::imagePixel(500, 2, 2), 255, 0, 0, f.tolerance, "left half red");
    // In the 32-bit fixtures this pixel has alpha 128, yet blue must still read 255: the colour
    // comes back unscaled by its alpha.
    expectNear(plat::imagePixel(500, 13, 9), 0, 0, 255, f.tolerance, "right half blue");
    // Row 10 lies in the half-transparent bottom half. Pictures without an alpha channel report
    // 255 everywhere.
    EXPECT_EQ(plat::imageAlpha(500, 3, 10), f.depth == 32 ? 128 : 255);
    EXPECT_EQ(plat::imageAlpha(500, 3, 1), 255);
    // The same bytes from memory, under a free number.
    const std::vector<char> bytes = readAll(f.name);
    const int any = plat::loadImageFromMemory(plat::Any, bytes.data(), bytes.size());
    EXPECT_GE(any, 100000);
    EXPECT_EQ(plat::imageWidth(any), 16);
    plat::freeImage(any);
  }
}

TEST(Images, DamagedFilesFailAndLeaveTheNumberAsItWas) {
  // A small picture that no fixture resembles; its size and colour show whether a failed load
  // touched number 501.
  ASSERT_EQ(plat::createImage(501, 3, 3, 24, 0x123456), 501);
  for (const Fixture& f : fixtures()) {
    f.write(f.name);
    const std::vector<char> good = readAll(f.name);
    std::vector<std::vector<char>> bad;
    // The cuts fall inside the PNG signature, right after it, a little further on, halfway, and
    // just before the end. Even a file lacking only its last three bytes must fail. Every fixture
    // has to be longer than 20 bytes for these ranges to be valid.
    for (size_t keep : {size_t{3}, size_t{8}, size_t{20}, good.size() / 2, good.size() - 3}) {
      bad.emplace_back(good.begin(), good.begin() + static_cast<long>(keep));
    }
    std::vector<char> garbled = good; // signature kept, body scrambled
    // Changes bytes 16, 19, 22 and so on. XOR with a nonzero value alters each one for certain.
    for (size_t i = 16; i < garbled.size(); i += 3) garbled[i] = static_cast<char>(garbled[i] ^ 0x5A);
    bad.push_back(garbled);
    for (size_t i = 0; i < bad.size(); ++i) {
      SCOPED_TRACE(std::string(f.name) + " case " + std::to_string(i));
      writeAll("bad.bin", bad[i]);
      EXPECT_EQ(plat::loadImage(501, "bad.bin"), 0);
      EXPECT_EQ(plat::loadImageFromMemory(plat::Any, bad[i].data(), bad[i].size()), 0);
      EXPECT_EQ(plat::imageWidth(501), 3);
      EXPECT_EQ(plat::imagePixel(501, 1, 1), 0x123456);
    }
  }
  EXPECT_EQ(plat::loadImage(502, "missing.png"), 0);
  EXPECT_FALSE(plat::isImage(502));
  const char text[] = "just some text, not a picture";
  EXPECT_EQ(plat::loadImageFromMemory(502, text, sizeof text), 0);
}

TEST(Images, AbsurdDeclaredSizeIsRefused) {
  // A valid PNG header claiming 40000 x 2 pixels, then nothing.
  writePng("wide.png", 40000, 2, false, [](int, int, int px[4]) { px[0] = px[1] = px[2] = 0; px[3] = 255; });
  // writePng stores both rows, so the file is complete and the refusal can only come from its
  // width.
  EXPECT_EQ(plat::loadImage(503, "wide.png"), 0);
}

TEST(Images, CreateValidatesAndFills) {
  struct Case { int w, h, depth, expected; } cases[] = {
      {4, 3, 24, 1}, {4, 3, 32, 1}, {0, 3, 24, 0}, {4, -1, 24, 0}, {30001, 1, 24, 0}, {4, 3, 16, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + "x" + std::to_string(c.depth));
    // Without this, the picture made by the second case would still exist when the third is
    // refused, and isImage would wrongly report it.
    plat::freeImage(510);
    EXPECT_EQ(plat::createImage(510, c.w, c.h, c.depth, 0x00FF80) != 0, c.expected == 1);
    EXPECT_EQ(plat::isImage(510), c.expected == 1);
  }
  ASSERT_EQ(plat::createImage(511, 5, 4, 32, 0x0A0B0C), 511);
  EXPECT_EQ(plat::imageDepth(511), 32);
  EXPECT_EQ(plat::imagePixel(511, 4, 3), 0x0A0B0C);
  // The fill colour has no alpha part; a new 32-bit picture starts fully opaque.
  EXPECT_EQ(plat::imageAlpha(511, 0, 0), 255);
  // In a 5 x 4 picture, x = 5 and y = 4 are the first positions past the edge. The answer there is
  // -1 because 0 is a valid reading: black, or fully transparent.
  for (auto [x, y] : {std::pair{-1, 0}, {5, 0}, {0, 4}}) {
    EXPECT_EQ(plat::imagePixel(511, x, y), -1);
    EXPECT_EQ(plat::imageAlpha(511, x, y), -1);
  }
  // 0 is the failure result, so it cannot also be a picture's number.
  EXPECT_EQ(plat::createImage(0, 2, 2), 0);
  const int any = plat::createImage(plat::Any, 2, 2);
  EXPECT_GE(any, 100000);
  // Unknown numbers: nothing happens.
  EXPECT_EQ(plat::imageWidth(99), 0);
  EXPECT_EQ(plat::imageDepth(99), 0);
  EXPECT_EQ(plat::copyImage(99, 98), 0);
  EXPECT_FALSE(plat::resizeImage(99, 2, 2));
  EXPECT_FALSE(plat::saveImageBmp(99, "x.bmp"));
}

TEST(Images, CopyIsIndependentAndResizeScales) {
  ASSERT_EQ(plat::createImage(520, 10, 10, 24, 0x0000FF), 520);
  ASSERT_EQ(plat::copyImage(520, 521), 521);
  ASSERT_TRUE(plat::startDrawing(520));
  // Draws on the source, not the copy, so the check on 521 catches pixels still shared after the
  // write.
  plat::drawBox(0, 0, 10, 10, 0x00FF00);
  plat::stopDrawing();
  EXPECT_EQ(plat::imagePixel(521, 5, 5), 0x0000FF);
  EXPECT_EQ(plat::imagePixel(520, 5, 5), 0x00FF00);
  ASSERT_TRUE(plat::resizeImage(521, 30, 5));
  EXPECT_EQ(plat::imageWidth(521), 30);
  EXPECT_EQ(plat::imageHeight(521), 5);
  // With a single colour, smooth scaling has nothing to blend, so even the last corner must match
  // exactly.
  EXPECT_EQ(plat::imagePixel(521, 29, 4), 0x0000FF);
  EXPECT_FALSE(plat::resizeImage(521, 0, 5));
  // The refused resize must leave the earlier 30 x 5 result in place.
  EXPECT_EQ(plat::imageWidth(521), 30);
}

TEST(Images, SavesBmpWhole) {
  ASSERT_EQ(plat::createImage(530, 7, 5, 24, 0x203040), 530);
  ASSERT_TRUE(plat::saveImageBmp(530, "shot.bmp"));
  QImage back("shot.bmp", "BMP");
  ASSERT_FALSE(back.isNull());
  EXPECT_EQ(back.size(), QSize(7, 5));
  // 0x203040 is blue 0x20, green 0x30, red 0x40, while QColor takes red first; a swapped channel
  // order would show here.
  EXPECT_EQ(back.pixelColor(6, 4), QColor(0x40, 0x30, 0x20));
  // A path that cannot be written fails and leaves no temporary behind.
  EXPECT_FALSE(plat::saveImageBmp(530, "no-such-folder/shot.bmp"));
}
