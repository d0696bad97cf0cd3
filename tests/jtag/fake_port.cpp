#include "jtag/fake_port.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>

namespace marvolt::testing {

FtStatus FakePort::CreateDeviceInfoList(std::uint32_t& count) {
  calls.push_back("CreateDeviceInfoList");
  count = device_count;
  return list_status;
}

FtStatus FakePort::Open(int index) {
  calls.push_back("Open " + std::to_string(index));
  if (open_status != kFtOk) return open_status;
  open = true;
  rx_.assign(stale_input.begin(), stale_input.end());
  stream_.clear();
  return kFtOk;
}

FtStatus FakePort::GetDeviceInfo(std::uint32_t& type, std::uint32_t& id, char* serial_out, char* description_out) {
  calls.push_back("GetDeviceInfo");
  if (info_status != kFtOk) return info_status;
  type = device_type;
  id = 0x04036010;
  std::snprintf(serial_out, kFtSerialSize, "%s", serial.c_str());
  std::snprintf(description_out, kFtDescriptionSize, "%s", description.c_str());
  return kFtOk;
}

FtStatus FakePort::ResetDevice() {
  calls.push_back("ResetDevice");
  return kFtOk;
}

FtStatus FakePort::GetQueueStatus(std::uint32_t& waiting) {
  const int index = status_polls++;
  if (fail_status_at >= 0 && index >= fail_status_at && index < fail_status_at + fail_status_calls) {
    return kFtIoError;
  }
  waiting = static_cast<std::uint32_t>(rx_.size());
  return kFtOk;
}

FtStatus FakePort::Read(std::uint8_t* buffer, std::uint32_t count, std::uint32_t& read) {
  calls.push_back("Read " + std::to_string(count));
  const std::uint32_t available = static_cast<std::uint32_t>(std::min<std::size_t>(count, rx_.size()));
  read = available > short_read ? available - short_read : 0;
  for (std::uint32_t i = 0; i < read; ++i) {
    buffer[i] = rx_.front();
    rx_.pop_front();
  }
  return kFtOk;
}

FtStatus FakePort::SetUSBParameters(std::uint32_t in, std::uint32_t out) {
  calls.push_back("SetUSBParameters " + std::to_string(in) + " " + std::to_string(out));
  return kFtOk;
}

FtStatus FakePort::SetChars(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  calls.push_back("SetChars " + std::to_string(a) + std::to_string(b) + std::to_string(c) + std::to_string(d));
  return kFtOk;
}

FtStatus FakePort::SetTimeouts(std::uint32_t read_ms, std::uint32_t write_ms) {
  calls.push_back("SetTimeouts " + std::to_string(read_ms) + " " + std::to_string(write_ms));
  return kFtOk;
}

FtStatus FakePort::SetLatencyTimer(std::uint8_t ms) {
  calls.push_back("SetLatencyTimer " + std::to_string(ms));
  return config_status;
}

FtStatus FakePort::SetBitMode(std::uint8_t mask, std::uint8_t mode) {
  calls.push_back("SetBitMode " + std::to_string(mask) + " " + std::to_string(mode));
  return kFtOk;
}

FtStatus FakePort::Write(const std::uint8_t* buffer, std::uint32_t count, std::uint32_t& written) {
  const int index = write_calls_++;
  written = 0;
  if (index == fail_write_at) {
    writes.push_back({});
    return kFtIoError;
  }
  if (empty_write_at >= 0 && index >= empty_write_at && index < empty_write_at + empty_write_calls) {
    writes.push_back({});
    return kFtOk;
  }
  written = std::min(count, max_taken);
  calls.push_back("Write " + std::to_string(written));
  writes.emplace_back(buffer, buffer + written);
  stream_.insert(stream_.end(), buffer, buffer + written);
  parse_commands();
  return kFtOk;
}

FtStatus FakePort::Close() {
  calls.push_back("Close");
  open = false;
  return kFtOk;
}

std::uint8_t FakePort::next_tdo() {
  if (tdo_source) return tdo_source();
  if (tdo.empty()) return 0x00;
  const std::uint8_t b = tdo.front();
  tdo.pop_front();
  return b;
}

namespace {

// Length of the MPSSE command at the start of `bytes`, 0 when incomplete.
std::size_t CommandLength(const std::uint8_t* bytes, std::size_t left) {
  switch (bytes[0]) {
    case 0x19:
    case 0x39:
      if (left < 3) return 0;
      return 3 + static_cast<std::size_t>(bytes[1] | bytes[2] << 8) + 1;
    case 0x1B:
    case 0x3B:
    case 0x4B:
    case 0x6B:
    case 0x80:
    case 0x82:
    case 0x86:
    case 0x8F:
      return 3;
    case 0x8E:
      return 2;
    default:
      return 1;
  }
}

}  // namespace

void FakePort::parse_commands() {
  const auto answer = [this](std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint8_t b = next_tdo();
      if (!swallow_answers) rx_.push_back(b);
    }
  };
  std::size_t at = 0;
  while (at < stream_.size()) {
    const std::size_t length = CommandLength(stream_.data() + at, stream_.size() - at);
    if (length == 0 || length > stream_.size() - at) break;
    switch (const std::uint8_t op = stream_[at]) {
      case 0x39:
        answer(length - 3);
        break;
      case 0x3B:
      case 0x6B:
        answer(1);
        break;
      case 0x19:
      case 0x1B:
      case 0x4B:
      case 0x80:
      case 0x82:
      case 0x86:
      case 0x8F:
      case 0x8E:
      case 0x85:
      case 0x8A:
      case 0x8D:
      case 0x97:
        break;
      default:
        // An unknown opcode: the MPSSE answers FA and the opcode.
        if (op == 0xAA && sync_reply) {
          rx_.insert(rx_.end(), sync_reply->begin(), sync_reply->end());
        } else {
          rx_.push_back(0xFA);
          rx_.push_back(op);
        }
        break;
    }
    at += length;
  }
  stream_.erase(stream_.begin(), stream_.begin() + static_cast<std::ptrdiff_t>(at));
}

std::vector<Bytes> FakePort::run_writes() const {
  if (writes.size() <= kOpenWrites) return {};
  return std::vector<Bytes>(writes.begin() + kOpenWrites, writes.end());
}

Bytes FakePort::run_bytes() const {
  Bytes all;
  for (const Bytes& w : run_writes()) all.insert(all.end(), w.begin(), w.end());
  return all;
}

std::string Hex(const Bytes& bytes) {
  std::string text;
  char part[4];
  for (std::uint8_t b : bytes) {
    std::snprintf(part, sizeof part, "%02X", b);
    if (!text.empty()) text += ' ';
    text += part;
  }
  return text;
}

Bytes FromHex(const std::string& text) {
  Bytes bytes;
  std::istringstream in(text);
  std::string part;
  while (in >> part) bytes.push_back(static_cast<std::uint8_t>(std::stoul(part, nullptr, 16)));
  return bytes;
}

}  // namespace marvolt::testing
