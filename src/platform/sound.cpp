// Sound effects through SDL2 audio: WAVE files loaded whole, converted once
// to the device format, and mixed by the audio callback so that playing
// never waits.  Without a device the program is silent and nothing else
// changes.
#include "platform/platform.h"

#include <SDL.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace plat {

namespace {

using Samples = std::vector<int16_t>; // interleaved stereo, device rate

struct Voice {
  int sound = 0;
  std::shared_ptr<const Samples> samples;
  std::size_t pos = 0;
};

// Guards g_sounds and g_voices; taken by the audio callback (SDL's audio
// thread) and by callers of loadSound/playSound (any thread).
std::mutex g_soundMutex;
std::map<int, std::shared_ptr<const Samples>> g_sounds;
std::vector<Voice> g_voices;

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
}

// Owns the audio subsystem and device; closes them at exit, before the
// globals above (declared earlier, so destroyed later) go away.
struct AudioDevice {
  std::mutex initMutex; // guards id and started
  SDL_AudioDeviceID id = 0;
  bool started = false;
  ~AudioDevice() {
    if (id != 0) {
      SDL_CloseAudioDevice(id);
    }
    if (started) {
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
  }
};
AudioDevice g_device;

bool soundStarted() {
  std::lock_guard<std::mutex> lock(g_device.initMutex);
  return g_device.id != 0;
}

} // namespace

bool initSound() {
  std::lock_guard<std::mutex> lock(g_device.initMutex);
  if (g_device.id != 0) {
    return true;
  }
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (!g_device.started) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      return false;
    }
    g_device.started = true;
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
    g_device.started = false;
    return false;
  }
  SDL_PauseAudioDevice(g_device.id, 0);
  return true;
}

bool loadSound(int n, const std::string& path) {
  if (n <= 0 || !soundStarted()) {
    return false;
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
  std::lock_guard<std::mutex> lock(g_soundMutex);
  auto it = g_sounds.find(n);
  if (it == g_sounds.end() || it->second->empty()) {
    return;
  }
  // Playing a sound again starts it over rather than doubling it.
  std::erase_if(g_voices, [n](const Voice& v) { return v.sound == n; });
  g_voices.push_back(Voice{n, it->second, 0});
}

} // namespace plat

namespace plat::internal {

bool soundPlaying(int n) {
  std::lock_guard<std::mutex> lock(g_soundMutex);
  return std::any_of(g_voices.begin(), g_voices.end(), [n](const Voice& v) { return v.sound == n; });
}

} // namespace plat::internal
