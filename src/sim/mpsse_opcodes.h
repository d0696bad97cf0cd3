// The MPSSE commands the virtual FT2232H understands: those the cable engine
// sends, plus send-immediate and the variants of the set-up commands. Any
// other byte in command position is a bad command, answered 0xFA + opcode.
// Written here from the chip's command set rather than shared with the
// engine, so that the virtual chip checks the engine instead of echoing it.
#pragma once

#include <cstdint>

namespace marvolt::sim::mpsse {

// Data shifting, LSB first, TDI out on the falling edge, TDO in on the rising.
inline constexpr std::uint8_t kBytesOut = 0x19;    // n-1 (16-bit), n bytes
inline constexpr std::uint8_t kBytesInOut = 0x39;  // same, answers n bytes
inline constexpr std::uint8_t kBitsOut = 0x1b;     // b-1 (0-7), one byte
inline constexpr std::uint8_t kBitsInOut = 0x3b;   // same, answers one byte
inline constexpr std::uint8_t kTmsOut = 0x4b;      // c-1 (0-6), TMS bits, bit 7 held on TDI
inline constexpr std::uint8_t kTmsInOut = 0x6b;    // same, answers one byte
// Pins.
inline constexpr std::uint8_t kSetLowPins = 0x80;   // value, direction
inline constexpr std::uint8_t kSetHighPins = 0x82;  // value, direction
// Loop-back, clocking.
inline constexpr std::uint8_t kLoopbackOn = 0x84;
inline constexpr std::uint8_t kLoopbackOff = 0x85;
inline constexpr std::uint8_t kSetDivisor = 0x86;  // divisor (16-bit)
inline constexpr std::uint8_t kSendImmediate = 0x87;
inline constexpr std::uint8_t kDivideBy5Off = 0x8a;  // 60 MHz master clock
inline constexpr std::uint8_t kDivideBy5On = 0x8b;   // 12 MHz master clock
inline constexpr std::uint8_t kThreePhaseOn = 0x8c;
inline constexpr std::uint8_t kThreePhaseOff = 0x8d;
inline constexpr std::uint8_t kClockBits = 0x8e;   // b-1 (0-7): b clocks, no data
inline constexpr std::uint8_t kClockBytes = 0x8f;  // n-1 (16-bit): 8n clocks, no data
inline constexpr std::uint8_t kAdaptiveOn = 0x96;
inline constexpr std::uint8_t kAdaptiveOff = 0x97;
// Answer to a bad command: this byte, then the opcode.
inline constexpr std::uint8_t kBadCommand = 0xfa;

// Low-byte pins (ADBUS).
inline constexpr std::uint8_t kPinTck = 0x01;
inline constexpr std::uint8_t kPinTdi = 0x02;
inline constexpr std::uint8_t kPinTdo = 0x04;
inline constexpr std::uint8_t kPinTms = 0x08;

// FT_SetBitMode mode values.
inline constexpr std::uint8_t kBitModeReset = 0x00;
inline constexpr std::uint8_t kBitModeMpsse = 0x02;

}  // namespace marvolt::sim::mpsse
