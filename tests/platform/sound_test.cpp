// Sound through SDL2 on the dummy driver: WAVE files written here load and
// play without waiting; a failed audio start leaves everything silent.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/internal.h"
#include "platform/platform.h"

namespace {

void put32(std::ofstream& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.put(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void put16(std::ofstream& out, uint16_t v) {
  out.put(static_cast<char>(v & 0xFF));
  out.put(static_cast<char>(v >> 8));
}

// A mono 16-bit WAVE of `samples` samples at `rate`.
void writeWave(const std::string& path, int rate, int samples) {
  std::ofstream out(path, std::ios::binary);
  out.write("RIFF", 4);
  put32(out, 36 + samples * 2);
  out.write("WAVEfmt ", 8);
  put32(out, 16);
  put16(out, 1);
  put16(out, 1);
  put32(out, rate);
  put32(out, rate * 2);
  put16(out, 2);
  put16(out, 16);
  out.write("data", 4);
  put32(out, samples * 2);
  for (int i = 0; i < samples; ++i) put16(out, static_cast<uint16_t>((i % 40) < 20 ? 8000 : -8000));
}

} // namespace

// One test, because the audio system starts once per process: first a start
// that fails (no such driver), then the real start on the dummy driver.
TEST(Sound, SilentWithoutDeviceThenWaveLoadsAndPlays) {
  writeWave("beep.wav", 8000, 400); // 50 ms
  const char* driver = std::getenv("SDL_AUDIODRIVER");
  const std::string wanted = driver != nullptr ? driver : "dummy";
  setenv("SDL_AUDIODRIVER", "nonexistent", 1);
  EXPECT_FALSE(plat::initSound());
  EXPECT_FALSE(plat::loadSound(2302, "beep.wav"));
  EXPECT_FALSE(plat::isSound(2302));
  plat::playSound(2302); // nothing loaded, no device: harmless
  EXPECT_FALSE(plat::internal::soundPlaying(2302));
  setenv("SDL_AUDIODRIVER", wanted.c_str(), 1);

  ASSERT_TRUE(plat::initSound());
  EXPECT_TRUE(plat::initSound()); // once is enough; again is harmless
  ASSERT_TRUE(plat::loadSound(2304, "beep.wav"));
  EXPECT_TRUE(plat::isSound(2304));
  plat::playSound(2304);
  EXPECT_TRUE(plat::internal::soundPlaying(2304));
  plat::playSound(2304); // starts over, not doubled
  // The dummy device consumes it in real time; bounded wait for the end.
  for (int i = 0; i < 500 && plat::internal::soundPlaying(2304); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(plat::internal::soundPlaying(2304));

  std::ofstream("noise.wav") << "RIFF but not really";
  EXPECT_FALSE(plat::loadSound(2305, "noise.wav"));
  EXPECT_FALSE(plat::loadSound(2305, "missing.wav"));
  EXPECT_FALSE(plat::isSound(2305));
}
