// Sound through SDL2 on the dummy driver: WAVE files written here load and
// play without waiting; the device is open only while sounds play; a failed
// audio start leaves everything silent, and says nothing on stderr.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/internal.h"
#include "platform/platform.h"
#include "platform/test_wait.h"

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

// The audio threads of the process (SDL names its device thread SDLAudio...).
int audioThreads() {
  int n = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    n += name.rfind("SDLAudio", 0) == 0 ? 1 : 0;
  }
  return n;
}

int threadCount() {
  return static_cast<int>(std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                                        std::filesystem::directory_iterator()));
}

} // namespace

// One test, because the sound system is probed once per process: first a
// probe that fails (no such driver), then the real one on the dummy driver.
TEST(Sound, TheDeviceIsOpenOnlyWhileSoundsPlay) {
  // Long enough that "still playing" right after the call holds even when
  // this thread is descheduled for a while (the dummy driver plays in real
  // time).
  writeWave("beep.wav", 8000, 8000); // 1 s
  const char* driver = std::getenv("SDL_AUDIODRIVER");
  const std::string wanted = driver != nullptr ? driver : "dummy";
  setenv("SDL_AUDIODRIVER", "nonexistent", 1);
  EXPECT_FALSE(plat::initSound());
  EXPECT_FALSE(plat::loadSound(2302, "beep.wav"));
  EXPECT_FALSE(plat::isSound(2302));
  plat::playSound(2302); // nothing loaded, no device: harmless
  EXPECT_FALSE(plat::internal::soundPlaying(2302));
  EXPECT_FALSE(plat::internal::soundDeviceOpen());
  setenv("SDL_AUDIODRIVER", wanted.c_str(), 1);

  plat::internal::setSoundCloseDelay(100);
  ASSERT_TRUE(plat::initSound());
  EXPECT_TRUE(plat::initSound()); // once is enough; again is harmless
  // The probe leaves nothing open and no thread behind (it closes in the
  // background, at once).
  EXPECT_TRUE(velk_test::WaitUntil([] { return !plat::internal::soundDeviceOpen(); })) << "the probe's device never closed";
  plat::internal::joinSoundCloser();
  EXPECT_EQ(audioThreads(), 0);
  const int threadsBefore = threadCount();
  ASSERT_TRUE(plat::loadSound(2304, "beep.wav"));
  EXPECT_TRUE(plat::isSound(2304));

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    plat::playSound(2304);
    EXPECT_TRUE(plat::internal::soundDeviceOpen());
    EXPECT_TRUE(plat::internal::soundPlaying(2304));
    plat::playSound(2304); // starts over, not doubled
    // The dummy device consumes it in real time; then, after the close
    // delay, the device, SDL's thread and the closer are gone.
    EXPECT_TRUE(velk_test::WaitUntil([] { return !plat::internal::soundPlaying(2304); })) << "the sound never ended";
    EXPECT_TRUE(velk_test::WaitUntil([] { return !plat::internal::soundDeviceOpen(); })) << "the device never closed";
    EXPECT_TRUE(velk_test::WaitUntil([&] { return threadCount() == threadsBefore; }))
        << "the audio threads never ended (" << threadCount() << " threads, " << threadsBefore << " before)";
    EXPECT_EQ(audioThreads(), 0);
  }

  std::ofstream("noise.wav") << "RIFF but not really";
  EXPECT_FALSE(plat::loadSound(2305, "noise.wav"));
  EXPECT_FALSE(plat::loadSound(2305, "missing.wav"));
  EXPECT_FALSE(plat::isSound(2305));
}

// On a machine without a sound card ALSA explains why at length on stderr;
// the probe says nothing there, whatever it finds.
TEST(Sound, ProbingAlsaWritesNothingToStderr) {
  std::fflush(stderr);
  const int saved = dup(2);
  const int file = open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(file, 0);
  dup2(file, 2);
  const char* driver = std::getenv("SDL_AUDIODRIVER");
  const std::string wanted = driver != nullptr ? driver : "dummy";
  setenv("SDL_AUDIODRIVER", "alsa", 1);
  setenv("ALSA_CONFIG_PATH", "no-such-alsa.conf", 1); // no usable configuration: ALSA complains
  plat::initSound();
  unsetenv("ALSA_CONFIG_PATH");
  setenv("SDL_AUDIODRIVER", wanted.c_str(), 1);
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
  close(file);
  std::ifstream in("stderr.txt");
  const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(said.find("ALSA"), std::string::npos) << said;
}
