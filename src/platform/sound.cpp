// Sound effects through SDL2 audio: WAVE files loaded whole, converted once
// to the one format the device is opened with, and mixed by the audio
// callback so that playing never waits.
//
// The audio device is open only while sounds play.  initSound() probes it
// once (open, close at once); the first sound opens it, with SDL's audio
// subsystem, and a closer thread that lives exactly as long as the device
// closes both a short while after the last sound has ended.  So no audio
// thread runs between sounds (it costs CPU for ever, and on a desktop keeps
// the sound server streaming silence).  Without a device the program is
// silent and nothing else changes.
#include "platform/gui_testing.h"
#include "platform/internal.h"
#include "platform/platform.h"

#include <SDL.h>
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace plat {

namespace {

using Samples = std::vector<int16_t>; // interleaved stereo, device rate
using Clock = std::chrono::steady_clock;

struct Voice {
  int sound = 0;
  std::shared_ptr<const Samples> samples;
  std::size_t pos = 0;
};

// Guards g_sounds, g_voices, g_idle and g_idleSince; taken by the audio
// callback (SDL's audio thread), the closer thread and the callers of
// loadSound/playSound (any thread).
std::mutex g_soundMutex;
std::map<int, std::shared_ptr<const Samples>> g_sounds;
std::vector<Voice> g_voices;
bool g_idle = true;           // no voice has played since g_idleSince
Clock::time_point g_idleSince; // when the last voice ended

// The tests' sink of played sounds (guarded by g_soundMutex).
std::function<void(int)> g_sink;

// How long the device stays open after the last sound ended.
std::atomic<int> g_closeDelayMs{1000};

constexpr int DeviceRate = 44100;
constexpr int DeviceChannels = 2;

// Mixes the playing voices into the device buffer (SDL's audio thread).
void mix(void*, Uint8* stream, int length) {
  std::memset(stream, 0, static_cast<std::size_t>(length));
  auto* out = reinterpret_cast<int16_t*>(stream);
  const std::size_t count = static_cast<std::size_t>(length) / sizeof(int16_t);
  std::lock_guard<std::mutex> lock(g_soundMutex);
  for (Voice& v : g_voices) {
    const std::size_t n = std::min(count, v.samples->size() - v.pos);
    for (std::size_t i = 0; i < n; ++i) {
      const int sum = out[i] + (*v.samples)[v.pos + i];
      out[i] = static_cast<int16_t>(std::clamp(sum, -32768, 32767));
    }
    v.pos += n;
  }
  std::erase_if(g_voices, [](const Voice& v) { return v.pos >= v.samples->size(); });
  if (g_voices.empty() && !g_idle) {
    g_idle = true;
    g_idleSince = Clock::now();
  }
}

void silentAlsa(const char*, int, const char*, int, const char*, ...) {}

// ALSA writes its configuration errors to stderr (eight lines at each open
// on a machine without a sound card).  Its error handler is replaced by one
// that says nothing; a failure still reaches us through SDL.  The library
// is the one SDL's ALSA backend uses (same name, so the same instance).
void quietAlsa() {
  static std::once_flag once;
  std::call_once(once, [] {
    void* lib = dlopen("libasound.so.2", RTLD_LAZY | RTLD_LOCAL);
    if (lib == nullptr) {
      return;
    }
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetHandler = int (*)(Handler);
    if (auto set = reinterpret_cast<SetHandler>(dlsym(lib, "snd_lib_error_set_handler"))) {
      set(silentAlsa);
    }
  });
}

// The device and its closer.  Closing joins SDL's audio thread, which may
// wait for g_soundMutex in the callback: so g_soundMutex is never held
// while the device opens or closes, and is taken after m, never before.
struct AudioDevice {
  std::mutex m;                // guards the members below
  std::condition_variable cv;  // wakes the closer early (at exit)
  bool available = false;      // the probe opened a device
  bool quitting = false;
  SDL_AudioDeviceID id = 0;
  std::thread closer;          // runs while id != 0 (and briefly after)

  ~AudioDevice();
};
AudioDevice g_device;

// Opens the device with SDL's audio subsystem (m held).
bool openDevice() {
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  quietAlsa();
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    return false;
  }
  SDL_AudioSpec want{};
  want.freq = DeviceRate;
  want.format = AUDIO_S16SYS;
  want.channels = DeviceChannels;
  want.samples = 1024;
  want.callback = mix;
  SDL_AudioSpec have{};
  // No changes allowed: SDL converts to the real device for us.
  g_device.id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (g_device.id == 0) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  SDL_PauseAudioDevice(g_device.id, 0);
  return true;
}

// Closes the device and stops the subsystem, so that no SDL thread is left
// (m held).
void closeDevice() {
  if (g_device.id != 0) {
    SDL_CloseAudioDevice(g_device.id);
    g_device.id = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
}

// The closer thread: sleeps until the last sound has been over for the
// close delay, then closes the device and ends.  It wakes once per delay
// while sounds go on playing, never more often.
void closeWhenIdle() {
  std::unique_lock<std::mutex> lock(g_device.m);
  while (!g_device.quitting) {
    const Clock::duration delay = std::chrono::milliseconds(g_closeDelayMs.load());
    Clock::duration wait = delay;
    {
      std::lock_guard<std::mutex> sounds(g_soundMutex);
      if (g_idle) {
        const Clock::duration idleFor = Clock::now() - g_idleSince;
        if (idleFor >= delay) {
          break;
        }
        wait = delay - idleFor;
      }
    }
    g_device.cv.wait_for(lock, wait);
  }
  closeDevice();
}

AudioDevice::~AudioDevice() {
  std::thread ending;
  {
    std::lock_guard<std::mutex> lock(m);
    quitting = true;
    ending = std::move(closer);
  }
  cv.notify_all();
  if (ending.joinable()) {
    ending.join();
  }
  std::lock_guard<std::mutex> lock(m);
  closeDevice();
}

} // namespace

bool initSound() {
  std::lock_guard<std::mutex> lock(g_device.m);
  if (g_device.available) {
    return true;
  }
  // A probe: a device that opens now is taken to be there for the sounds;
  // it is closed again until one plays.  The closer thread closes it at
  // once, in the background: closing joins SDL's audio thread, which can
  // take a buffer's time (tens of milliseconds) that start-up need not wait.
  if (!openDevice()) {
    return false;
  }
  {
    std::lock_guard<std::mutex> sounds(g_soundMutex);
    if (g_voices.empty()) {
      g_idle = true;
      g_idleSince = Clock::time_point{}; // idle for ever: no close delay
    }
  }
  g_device.closer = std::thread(closeWhenIdle);
  g_device.available = true;
  return true;
}

bool loadSound(int n, const std::string& path) {
  {
    std::lock_guard<std::mutex> lock(g_device.m);
    if (n <= 0 || !g_device.available) {
      return false;
    }
  }
  SDL_AudioSpec spec{};
  Uint8* buffer = nullptr;
  Uint32 length = 0;
  if (SDL_LoadWAV(nativePath(path).c_str(), &spec, &buffer, &length) == nullptr) {
    return false;
  }
  std::unique_ptr<Uint8, void (*)(Uint8*)> wav(buffer, SDL_FreeWAV);
  SDL_AudioCVT cvt;
  if (SDL_BuildAudioCVT(&cvt, spec.format, spec.channels, spec.freq, AUDIO_S16SYS, DeviceChannels, DeviceRate) < 0) {
    return false;
  }
  const std::size_t frameBytes = static_cast<std::size_t>(SDL_AUDIO_BITSIZE(spec.format) / 8) * spec.channels;
  length -= static_cast<Uint32>(frameBytes == 0 ? 0 : length % frameBytes); // whole frames only
  std::vector<Uint8> work(static_cast<std::size_t>(length) * static_cast<std::size_t>(std::max(cvt.len_mult, 1)));
  std::memcpy(work.data(), wav.get(), length);
  cvt.buf = work.data();
  cvt.len = static_cast<int>(length);
  if (cvt.needed != 0 && SDL_ConvertAudio(&cvt) != 0) {
    return false;
  }
  const std::size_t bytes = cvt.needed != 0 ? static_cast<std::size_t>(cvt.len_cvt) : length;
  auto samples = std::make_shared<Samples>(bytes / sizeof(int16_t));
  std::memcpy(samples->data(), work.data(), samples->size() * sizeof(int16_t));
  std::lock_guard<std::mutex> lock(g_soundMutex);
  g_sounds[n] = std::move(samples);
  return true;
}

bool isSound(int n) {
  std::lock_guard<std::mutex> lock(g_soundMutex);
  return g_sounds.count(n) != 0;
}

void playSound(int n) {
  std::function<void(int)> sink;
  {
    std::lock_guard<std::mutex> lock(g_soundMutex);
    auto it = g_sounds.find(n);
    if (it == g_sounds.end() || it->second->empty()) {
      return;
    }
    if (g_sink) {
      sink = g_sink;
    } else {
      // Playing a sound again starts it over rather than doubling it.
      std::erase_if(g_voices, [n](const Voice& v) { return v.sound == n; });
      g_voices.push_back(Voice{n, it->second, 0});
      g_idle = false;
    }
  }
  if (sink) {
    sink(n); // outside the lock: the sink may do anything
    return;
  }
  std::lock_guard<std::mutex> lock(g_device.m);
  if (g_device.id != 0 || g_device.quitting) {
    return; // open: the callback picks the voice up
  }
  // A closer that closed the device has ended, or is about to.
  if (g_device.closer.joinable()) {
    g_device.closer.join();
  }
  if (!openDevice()) {
    std::lock_guard<std::mutex> sounds(g_soundMutex);
    g_voices.clear(); // nothing will play them
    g_idle = true;
    return;
  }
  g_device.closer = std::thread(closeWhenIdle);
}

} // namespace plat

namespace plat::testing {

void setSoundSink(std::function<void(int)> sink) {
  std::lock_guard<std::mutex> lock(g_soundMutex);
  g_sink = std::move(sink);
}

} // namespace plat::testing

namespace plat::internal {

bool soundPlaying(int n) {
  std::lock_guard<std::mutex> lock(g_soundMutex);
  return std::any_of(g_voices.begin(), g_voices.end(), [n](const Voice& v) { return v.sound == n; });
}

bool soundDeviceOpen() {
  std::lock_guard<std::mutex> lock(g_device.m);
  return g_device.id != 0;
}

void setSoundCloseDelay(int ms) { g_closeDelayMs.store(std::max(ms, 0)); }

void joinSoundCloser() {
  std::thread closer;
  {
    std::lock_guard<std::mutex> lock(g_device.m);
    if (g_device.id == 0) {
      closer = std::move(g_device.closer);
    }
  }
  if (closer.joinable()) {
    closer.join(); // outside m: the closer takes m until it ends
  }
}

} // namespace plat::internal
