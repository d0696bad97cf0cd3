#include "ui/tone_wav.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace marvolt {
namespace {

constexpr int kBitsPerSample = 16;
constexpr int kChannels = 1;
constexpr double kAmplitude = 0.45 * 32767;
constexpr double kFadeMs = 8;

void PutLe(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void PutTag(std::vector<std::uint8_t>& out, const char (&tag)[5]) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(tag[i]));
}

// One sample of a note: the fundamental plus odd harmonics weighted by
// `overtones`, normalised so the peak stays within the amplitude.
double Wave(double phase, double overtones) {
  const double sum = std::sin(phase) + overtones * std::sin(3 * phase) / 3 + overtones * std::sin(5 * phase) / 5;
  return sum / (1 + overtones * (1.0 / 3 + 1.0 / 5));
}

}  // namespace

std::vector<std::uint8_t> SynthesizeWav(const std::vector<ToneNote>& notes, int sampleRate) {
  std::vector<std::int16_t> samples;
  const double fadeSamples = kFadeMs * sampleRate / 1000;
  for (const ToneNote& note : notes) {
    const int count = static_cast<int>(static_cast<long long>(note.durationMs) * sampleRate / 1000);
    for (int i = 0; i < count; ++i) {
      double value = 0;
      if (note.frequencyHz > 0) {
        const double phase = 2 * std::numbers::pi * note.frequencyHz * i / sampleRate;
        const double envelope = std::min({1.0, i / fadeSamples, (count - 1 - i) / fadeSamples});
        value = kAmplitude * std::max(0.0, envelope) * Wave(phase, note.overtones);
      }
      samples.push_back(static_cast<std::int16_t>(std::lround(value)));
    }
  }

  const auto dataBytes = static_cast<std::uint32_t>(samples.size() * sizeof(std::int16_t));
  const std::uint32_t blockAlign = kChannels * kBitsPerSample / 8;
  std::vector<std::uint8_t> wav;
  wav.reserve(44 + dataBytes);
  PutTag(wav, "RIFF");
  PutLe(wav, 36 + dataBytes, 4);
  PutTag(wav, "WAVE");
  PutTag(wav, "fmt ");
  PutLe(wav, 16, 4);  // size of the PCM format block
  PutLe(wav, 1, 2);   // PCM
  PutLe(wav, kChannels, 2);
  PutLe(wav, static_cast<std::uint32_t>(sampleRate), 4);
  PutLe(wav, static_cast<std::uint32_t>(sampleRate) * blockAlign, 4);
  PutLe(wav, blockAlign, 2);
  PutLe(wav, kBitsPerSample, 2);
  PutTag(wav, "data");
  PutLe(wav, dataBytes, 4);
  for (const std::int16_t sample : samples) PutLe(wav, static_cast<std::uint16_t>(sample), 2);
  return wav;
}

std::vector<std::uint8_t> MakeSuccessWav() { return SynthesizeWav({{1046.5, 110, 0}, {0, 30, 0}, {1568.0, 180, 0}}); }

std::vector<std::uint8_t> MakeFailureWav() { return SynthesizeWav({{392.0, 220, 0.8}, {0, 60, 0}, {277.2, 380, 0.8}}); }

}  // namespace marvolt
