// Reads back the BMP files the program saves (uncompressed, 24 or 32 bits a
// pixel, rows bottom-up or top-down), so that a test can check a screenshot
// as a viewer would open it.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace velk_test {

struct Bmp {
  int width = 0, height = 0;
  std::vector<int> rgb; // red + 256 green + 65536 blue, row by row from the top
  int pixel(int x, int y) const { return rgb[static_cast<size_t>(y) * width + x]; }
};

// False when the bytes are no such BMP or are cut short.
inline bool decodeBmp(const std::string& b, Bmp& out) {
  auto u16 = [&](size_t at) { return static_cast<uint32_t>(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8); };
  auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
  if (b.size() < 54 || b[0] != 'B' || b[1] != 'M' || u32(30) != 0) {
    return false;
  }
  const uint32_t offset = u32(10);
  const auto width = static_cast<int32_t>(u32(18)), height = static_cast<int32_t>(u32(22));
  const uint32_t bits = u16(28);
  if ((bits != 24 && bits != 32) || width <= 0 || height == 0) {
    return false;
  }
  const size_t bytesPerPixel = bits / 8;
  const size_t stride = (width * bytesPerPixel + 3) / 4 * 4;
  const int rows = std::abs(height);
  if (b.size() < offset + stride * rows) {
    return false;
  }
  out.width = width;
  out.height = rows;
  out.rgb.assign(static_cast<size_t>(width) * rows, 0);
  for (int y = 0; y < rows; ++y) {
    const size_t row = offset + stride * static_cast<size_t>(height > 0 ? rows - 1 - y : y);
    for (int x = 0; x < width; ++x) {
      const size_t p = row + bytesPerPixel * x; // blue, green, red
      out.rgb[static_cast<size_t>(y) * width + x] = uint8_t(b[p + 2]) | uint8_t(b[p + 1]) << 8 | uint8_t(b[p]) << 16;
    }
  }
  return true;
}

} // namespace velk_test
