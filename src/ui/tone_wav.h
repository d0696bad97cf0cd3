// The two outcome sounds, synthesised: short tones written as 16-bit mono PCM
// WAV files, so the project ships no recorded audio.
#pragma once

#include <cstdint>
#include <vector>

namespace marvolt {

struct ToneNote {
  double frequencyHz = 0;  // 0 is a rest
  int durationMs = 0;
  double overtones = 0;  // 0 is a pure sine; towards 1 it buzzes
};

inline constexpr int kToneSampleRate = 22050;

// A complete WAV file (RIFF header and data) playing the notes one after the
// other, each faded in and out so that no note clicks.
std::vector<std::uint8_t> SynthesizeWav(const std::vector<ToneNote>& notes, int sampleRate = kToneSampleRate);

// Two bright rising notes.
std::vector<std::uint8_t> MakeSuccessWav();
// Two low falling buzzes.
std::vector<std::uint8_t> MakeFailureWav();

}  // namespace marvolt
