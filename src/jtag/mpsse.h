// The MPSSE command vocabulary the cable engine speaks, one name per opcode.
// Counts in the commands are "n - 1"; 16-bit counts go low byte first. Data
// leaves on the falling TCK edge, TDO is sampled on the rising edge, LSB first.
#pragma once

#include <cstdint>

namespace marvolt::mpsse {

inline constexpr std::uint8_t kBytesOut = 0x19;       // n bytes out on TDI, no answer
inline constexpr std::uint8_t kBytesInOut = 0x39;     // n bytes out on TDI, n bytes of TDO back
inline constexpr std::uint8_t kBitsOut = 0x1B;        // 1 to 8 bits out on TDI, no answer
inline constexpr std::uint8_t kBitsInOut = 0x3B;      // 1 to 8 bits; answer byte holds them in its top bits
inline constexpr std::uint8_t kTmsOut = 0x4B;         // 1 to 7 TMS levels, TDI held at bit 7 of the data
inline constexpr std::uint8_t kTmsInOut = 0x6B;       // as kTmsOut, TDO of the first clock in bit 7 of the answer
inline constexpr std::uint8_t kSetLowPins = 0x80;     // value, direction of ADBUS0-7
inline constexpr std::uint8_t kSetHighPins = 0x82;    // value, direction of ACBUS0-7
inline constexpr std::uint8_t kLoopbackOff = 0x85;    // TDI no longer looped back to TDO
inline constexpr std::uint8_t kSetDivisor = 0x86;     // TCK = 60 MHz / ((1 + divisor) * 2)
inline constexpr std::uint8_t kSendImmediate = 0x87;  // send the answers waiting now, not at the latency timer
inline constexpr std::uint8_t kDivideBy5Off = 0x8A;   // 60 MHz master clock
inline constexpr std::uint8_t kThreePhaseOff = 0x8D;  // two-phase data clocking
inline constexpr std::uint8_t kClockBits = 0x8E;      // 1 to 8 TCK pulses, no data
inline constexpr std::uint8_t kClockBytes = 0x8F;     // n * 8 TCK pulses, no data
inline constexpr std::uint8_t kAdaptiveOff = 0x97;    // no RTCK wait
inline constexpr std::uint8_t kSyncProbe = 0xAA;      // not an opcode: the MPSSE answers kBadCommand, 0xAA
inline constexpr std::uint8_t kBadCommand = 0xFA;     // prefix of the answer to an unknown opcode

// TDI level bit in the data byte of kTmsOut / kTmsInOut.
inline constexpr std::uint8_t kTmsTdiHigh = 0x80;

// Low-byte pins after the open: TCK, TDI, TMS and GPIOL1-3 are outputs, TDO
// and GPIOL0 inputs; the three general-purpose outputs are driven high.
inline constexpr std::uint8_t kLowPinValue = 0xE0;
inline constexpr std::uint8_t kLowPinDirection = 0xEB;

// The master clock the divisor divides: TCK = kBaseClockHz / (divisor + 1).
inline constexpr double kBaseClockHz = 30'000'000.0;
// Divisor for the 1 MHz every open starts with.
inline constexpr std::uint16_t kDivisor1MHz = 29;

}  // namespace marvolt::mpsse
