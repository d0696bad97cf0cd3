// LibftdiPort's mapping of the D2XX operations, and the adapter onto
// libftdi itself: the one file of the project that includes the library.
#include "jtag/libftdi_port.h"

#include <ftdi.h>
#include <libusb.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "jtag/cable_table.h"

namespace marvolt {

// StatusOf and Failure both depend on libusb's no-device code and the port's own constant being
// the same value.
static_assert(FtdiUsb::kNoDevice == LIBUSB_ERROR_NO_DEVICE);

namespace {

// The port's status for a failed call of the library.
FtStatus StatusOf(int failure) { return failure == FtdiUsb::kNoDevice ? kFtDeviceGone : kFtIoError; }

// The fields are the chip kind, its D2XX type and name, and its port counts.
struct HiSpeedChip {
  CableChip chip;
  std::uint32_t type;  // D2XX device type
  const char* name;
  int ports;
  int mpsse_ports;  // the first ports have an MPSSE, the others are UARTs only
};

// An FT4232H shows four ports, and only A and B get an MPSSE.
constexpr std::array<HiSpeedChip, 3> kHiSpeedChips{{
    {CableChip::Ft2232h, kFtDevice2232H, "FT2232H", 2, 2},
    {CableChip::Ft4232h, kFtDevice4232H, "FT4232H", 4, 2},
    {CableChip::Ft232h, kFtDevice232H, "FT232H", 1, 1},
}};

// bcdDevice of the full-speed FT2232C/D, FT232B and FT232R, which no row is built for.
bool IsFullSpeed(std::uint16_t release) { return release == 0x0400 || release == 0x0500 || release == 0x0600; }

// The chip behind a cable's ids. A full-speed chip on a cable's own ids (a
// first JTAGkey beside the JTAGkey-2) is left out; on a chip's own ids it
// is listed as before.
const HiSpeedChip* FindHiSpeedChip(const FtdiUsb::Chip& found) {
  // Ids that no row lists are skipped. Otherwise the chip of the first matching row decides the
  // kind, and a row chip outside the three high-speed chips gives nullptr.
  const std::vector<const CableRow*> rows = RowsWithIds(found.vendor_id, found.product_id);
  if (rows.empty()) return nullptr;
  if (IsFullSpeed(found.release) && BareRowFor(found.vendor_id, found.product_id) == nullptr) return nullptr;
  for (const HiSpeedChip& chip : kHiSpeedChips) {
    if (chip.chip == rows.front()->chip) return &chip;
  }
  return nullptr;
}

// Every USB id pair of the table, once.
std::vector<std::pair<std::uint16_t, std::uint16_t>> TableIds() {
  // Keeps each pair in the order it first appears in the table, using a linear search.
  std::vector<std::pair<std::uint16_t, std::uint16_t>> ids;
  for (const CableRow& row : CableTable()) {
    const std::pair<std::uint16_t, std::uint16_t> pair{row.vendorId, row.productId};
    if (std::find(ids.begin(), ids.end(), pair) == ids.end()) ids.push_back(pair);
  }
  return ids;
}

// One port of a chip found.
struct PortPlace {
  std::size_t chip;  // into the FindChips list
  int port;          // 0 for A
  const HiSpeedChip* kind;
};

// Every port of the chips, in the order ftdi:index=N counts them. The port
// and the listing both number from here, so their indexes always agree.
std::vector<PortPlace> PortsOf(const std::vector<FtdiUsb::Chip>& chips) {
  // Chips with no known kind add no ports. For example, an FT4232H followed by an FT232H gives
  // places 0 to 3 for ports A to D, then place 4.
  std::vector<PortPlace> places;
  for (std::size_t c = 0; c < chips.size(); ++c) {
    const HiSpeedChip* kind = FindHiSpeedChip(chips[c]);
    if (kind == nullptr) continue;
    for (int port = 0; port < kind->ports; ++port) places.push_back({c, port, kind});
  }
  return places;
}

// Copies text into a D2XX buffer of `size` bytes, NUL-terminated.
void CopyText(const std::string& text, char* out, std::size_t size) {
  // `size` must be at least 1. Longer text is cut: "ABC" with size 3 becomes "AB".
  const std::size_t length = std::min(text.size(), size - 1);
  std::memcpy(out, text.data(), length);
  out[length] = '\0';
}

// The library's own calls.
class LibftdiUsb final : public FtdiUsb {
 public:
  LibftdiUsb() = default;
  LibftdiUsb(const LibftdiUsb&) = delete;
  LibftdiUsb& operator=(const LibftdiUsb&) = delete;
  // The open device is closed while the context still exists, and the context is freed last.
  ~LibftdiUsb() override {
    if (open_) ftdi_usb_close(context_);
    release_lists();
    if (context_ != nullptr) ftdi_free(context_);
  }

  // The context is created on the first call and kept for later ones. Each call frees the previous
  // lists, so chips and devices_ are refilled side by side and a chip's index in `chips` is its
  // index in devices_, which is the index Open expects. A failed search returns its code with
  // `chips` holding the chips found so far.
  int FindChips(std::vector<Chip>& chips) override {
    chips.clear();
    if (context_ == nullptr) {
      // Creating the context starts libusb, which fails without USB support.
      context_ = ftdi_new();
      if (context_ == nullptr) return -1;
    }
    release_lists();
    for (const auto& [vendor, product] : TableIds()) {
      ftdi_device_list* list = nullptr;
      const int found = ftdi_usb_find_all(context_, &list, vendor, product);
      if (found < 0) return found;
      lists_.push_back(list);
      for (ftdi_device_list* node = list; node != nullptr; node = node->next) {
        Chip chip;
        chip.vendor_id = vendor;
        chip.product_id = product;
        libusb_device_descriptor descriptor{};
        // If the descriptor cannot be read, release keeps its Chip default.
        if (libusb_get_device_descriptor(node->dev, &descriptor) == 0) chip.release = descriptor.bcdDevice;
        chip.bus = libusb_get_bus_number(node->dev);
        chip.address = libusb_get_device_address(node->dev);
        // May open the device handle for the strings; claims no interface.
        read_strings(node->dev, chip);
        devices_.push_back(node->dev);
        chips.push_back(std::move(chip));
      }
    }
    return 0;
  }

  // Port 0 selects interface A. Auto-detach frees the interface from the kernel's serial driver
  // before libftdi claims it. open_ is set only when the open returns 0.
  int Open(std::size_t chip, int port) override {
    if (context_ == nullptr || chip >= devices_.size()) return -1;
    const int set = ftdi_set_interface(context_, static_cast<ftdi_interface>(INTERFACE_A + port));
    if (set < 0) return set;
    context_->module_detach_mode = AUTO_DETACH_SIO_MODULE;
    const int opened = ftdi_usb_open_dev(context_, devices_[chip]);
    open_ = opened == 0;
    return opened;
  }

  // Returns -1 when nothing is open; the destructor relies on open_ to avoid closing twice.
  int Close() override {
    if (!open_) return -1;
    open_ = false;
    return ftdi_usb_close(context_);
  }

  int Reset() override { return ftdi_usb_reset(context_); }
  int Read(std::uint8_t* buffer, int size) override { return Failure(ftdi_read_data(context_, buffer, size)); }
  int Write(const std::uint8_t* buffer, int size) override { return Failure(ftdi_write_data(context_, buffer, size)); }

  // The write chunk size is set only when the read chunk size was accepted, and the first error is
  // returned.
  int SetChunkSizes(std::uint32_t read, std::uint32_t write) override {
    const int r = ftdi_read_data_set_chunksize(context_, read);
    return r < 0 ? r : ftdi_write_data_set_chunksize(context_, write);
  }
  int SetEventChar(std::uint8_t ch, bool enable) override { return ftdi_set_event_char(context_, ch, enable ? 1 : 0); }
  int SetErrorChar(std::uint8_t ch, bool enable) override { return ftdi_set_error_char(context_, ch, enable ? 1 : 0); }
  // The timeouts are written into the context, so they apply to the transfers that follow.
  void SetTimeouts(int read_ms, int write_ms) override {
    context_->usb_read_timeout = read_ms;
    context_->usb_write_timeout = write_ms;
  }
  int SetLatencyTimer(std::uint8_t ms) override { return ftdi_set_latency_timer(context_, ms); }
  int SetBitMode(std::uint8_t mask, std::uint8_t mode) override { return ftdi_set_bitmode(context_, mask, mode); }

 private:
  // libftdi gives a failed bulk write back as -1 whatever libusb said; the
  // device's configuration, asked for, tells a cable pulled out from the rest.
  int Failure(int result) {
    // A non-negative result is a byte count and passes through unchanged.
    if (result >= 0 || result == LIBUSB_ERROR_NO_DEVICE) return result;
    if (context_ == nullptr || context_->usb_dev == nullptr) return result;
    int configuration = 0;
    return libusb_get_configuration(context_->usb_dev, &configuration) == LIBUSB_ERROR_NO_DEVICE
               ? LIBUSB_ERROR_NO_DEVICE
               : result;
  }

  // Each string gets a 128-byte buffer. If both attempts fail, description and serial keep their
  // defaults.
  void read_strings(libusb_device* device, Chip& chip) {
    std::array<char, 128> manufacturer{}, description{}, serial{};
    if (ftdi_usb_get_strings(context_, device, manufacturer.data(), manufacturer.size(), description.data(),
                             description.size(), serial.data(), serial.size()) == 0) {
      chip.description = description.data();
      chip.serial = serial.data();
      return;
    }
    // A chip without a serial number string still has a product string.
    if (ftdi_usb_get_strings(context_, device, nullptr, 0, description.data(), description.size(), nullptr, 0) == 0) {
      chip.description = description.data();
    }
  }

  // ftdi_list_free also sets each list pointer to null. devices_ is cleared as well, since its
  // pointers came from those lists.
  void release_lists() {
    for (ftdi_device_list*& list : lists_) ftdi_list_free(&list);
    lists_.clear();
    devices_.clear();
  }

  ftdi_context* context_ = nullptr;
  std::vector<ftdi_device_list*> lists_;
  std::vector<libusb_device*> devices_;
  bool open_ = false;
};

}  // namespace

std::unique_ptr<FtdiUsb> MakeLibftdiUsb() { return std::make_unique<LibftdiUsb>(); }

// Uses the same numbering as CreateDeviceInfoList but applies no selector, so info.index is the
// port's place among all ports found.
int ListFtdiPorts(FtdiUsb& usb, std::vector<FtdiPortInfo>& ports) {
  ports.clear();
  std::vector<FtdiUsb::Chip> chips;
  const int found = usb.FindChips(chips);
  if (found < 0) return found;
  const std::vector<PortPlace> places = PortsOf(chips);
  for (std::size_t place = 0; place < places.size(); ++place) {
    const PortPlace& at = places[place];
    const FtdiUsb::Chip& chip = chips[at.chip];
    FtdiPortInfo info;
    info.index = static_cast<std::uint32_t>(place);
    info.type = at.kind->type;
    info.vendor_id = chip.vendor_id;
    info.product_id = chip.product_id;
    info.chip = at.kind->name;
    info.channel = static_cast<char>('A' + at.port);
    info.serial = chip.serial;
    info.description = chip.description;
    info.bus = chip.bus;
    info.address = chip.address;
    info.mpsse = at.port < at.kind->mpsse_ports;
    ports.push_back(std::move(info));
  }
  return 0;
}

LibftdiPort::LibftdiPort(std::unique_ptr<FtdiUsb> usb, PortSelector selector)
    : usb_(std::move(usb)), selector_(std::move(selector)) {}

// Closes the device only when a port is open.
LibftdiPort::~LibftdiPort() {
  if (opened_) usb_->Close();
}

// By::Index compares the place among all ports, not among those already selected. Serial and
// description must match exactly.
bool LibftdiPort::selected(const Entry& entry, std::uint32_t place) const {
  switch (selector_.by) {
    case PortSelector::By::All:
      return true;
    case PortSelector::By::Index:
      return place == selector_.index;
    case PortSelector::By::Serial:
      return entry.serial == selector_.text;
    case PortSelector::By::Description:
      return entry.description == selector_.text;
  }
  return false;
}

// Only the selected ports are kept, so an Open index counts within entries_. For example, with an
// index selector of 2, entries_ holds one entry and Open(0) opens it. If the search fails, count
// stays 0 and entries_ stays empty.
FtStatus LibftdiPort::CreateDeviceInfoList(std::uint32_t& count) {
  count = 0;
  entries_.clear();
  std::vector<FtdiUsb::Chip> chips;
  if (usb_->FindChips(chips) < 0) return kFtOtherError;
  const std::vector<PortPlace> places = PortsOf(chips);
  for (std::size_t place = 0; place < places.size(); ++place) {
    const PortPlace& at = places[place];
    const FtdiUsb::Chip& chip = chips[at.chip];
    Entry entry{at.chip,       at.port,     chip.vendor_id,   chip.product_id,
                at.kind->type, chip.serial, chip.description, at.port < at.kind->mpsse_ports};
    if (selected(entry, static_cast<std::uint32_t>(place))) entries_.push_back(std::move(entry));
  }
  count = static_cast<std::uint32_t>(entries_.size());
  return kFtOk;
}

// A second open while one is already open is refused. Bytes buffered from the previous open are
// dropped.
FtStatus LibftdiPort::Open(int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= entries_.size()) return kFtDeviceNotFound;
  if (opened_) return kFtDeviceNotOpened;
  const Entry& entry = entries_[static_cast<std::size_t>(index)];
  if (usb_->Open(entry.chip, entry.port) < 0) return kFtDeviceNotOpened;
  opened_ = entry;
  received_.clear();
  receivedStart_ = 0;
  return kFtOk;
}

// For example, vendor 0x0403 and product 0x6010 give an id of 0x04036010.
FtStatus LibftdiPort::GetPortDetail(int index, FtPortDetail& detail) {
  if (index < 0 || static_cast<std::size_t>(index) >= entries_.size()) return kFtDeviceNotFound;
  const Entry& entry = entries_[static_cast<std::size_t>(index)];
  detail.type = entry.type;
  detail.id = static_cast<std::uint32_t>(entry.vendor_id) << 16 | entry.product_id;
  detail.channel = static_cast<char>('A' + entry.port);
  detail.mpsse = entry.mpsse;
  detail.serial = entry.serial;
  detail.product = entry.description;
  return kFtOk;
}

// `serial` and `description` must hold kFtSerialSize and kFtDescriptionSize bytes.
FtStatus LibftdiPort::GetDeviceInfo(std::uint32_t& type, std::uint32_t& id, char* serial, char* description) {
  if (!opened_) return kFtDeviceNotOpened;
  type = opened_->type;
  id = static_cast<std::uint32_t>(opened_->vendor_id) << 16 | opened_->product_id;
  CopyText(opened_->serial, serial, kFtSerialSize);
  CopyText(opened_->description, description, kFtDescriptionSize);
  return kFtOk;
}

// Buffered bytes are dropped before the reset, because they belong to traffic from before it.
FtStatus LibftdiPort::ResetDevice() {
  if (!opened_) return kFtDeviceNotOpened;
  received_.clear();
  receivedStart_ = 0;
  return usb_->Reset() < 0 ? kFtIoError : kFtOk;
}

// One library read of up to kPollChunk bytes, which may return 0. The consumed prefix is dropped
// only once every buffered byte has been read, so received_ grows while a reader is partway
// through it.
FtStatus LibftdiPort::fetch() {
  chunk_.resize(kPollChunk);
  const int got = usb_->Read(chunk_.data(), kPollChunk);
  if (got < 0) return StatusOf(got);
  if (receivedStart_ > 0 && receivedStart_ == received_.size()) {
    received_.clear();
    receivedStart_ = 0;
  }
  received_.insert(received_.end(), chunk_.begin(), chunk_.begin() + std::min(got, kPollChunk));
  return kFtOk;
}

// Polls the device once, so `waiting` counts the bytes now held on the host side.
FtStatus LibftdiPort::GetQueueStatus(std::uint32_t& waiting) {
  if (!opened_) return kFtDeviceNotOpened;
  if (const FtStatus fetched = fetch(); fetched != kFtOk) return fetched;
  waiting = static_cast<std::uint32_t>(received_.size() - receivedStart_);
  return kFtOk;
}

// May return fewer than `count` bytes with kFtOk. For example, asking for 100 with 40 buffered,
// when a fetch adds nothing, gives read = 40.
FtStatus LibftdiPort::Read(std::uint8_t* buffer, std::uint32_t count, std::uint32_t& read) {
  read = 0;
  if (!opened_) return kFtDeviceNotOpened;
  // Bytes not yet polled for are fetched, a few tries at most.
  constexpr int kFetchTries = 8;
  for (int tries = 0; received_.size() - receivedStart_ < count && tries < kFetchTries; ++tries) {
    const std::size_t before = received_.size();
    if (const FtStatus fetched = fetch(); fetched != kFtOk) return fetched;
    if (received_.size() == before) break;
  }
  read = static_cast<std::uint32_t>(std::min<std::size_t>(count, received_.size() - receivedStart_));
  std::memcpy(buffer, received_.data() + receivedStart_, read);
  receivedStart_ += read;
  return kFtOk;
}

FtStatus LibftdiPort::SetUSBParameters(std::uint32_t inTransferSize, std::uint32_t outTransferSize) {
  if (!opened_) return kFtDeviceNotOpened;
  return usb_->SetChunkSizes(inTransferSize, outTransferSize) < 0 ? kFtIoError : kFtOk;
}

// The error character is set only when setting the event character succeeded.
FtStatus LibftdiPort::SetChars(std::uint8_t eventChar, std::uint8_t eventEnable, std::uint8_t errorChar,
                               std::uint8_t errorEnable) {
  if (!opened_) return kFtDeviceNotOpened;
  const bool ok =
      usb_->SetEventChar(eventChar, eventEnable != 0) >= 0 && usb_->SetErrorChar(errorChar, errorEnable != 0) >= 0;
  return ok ? kFtOk : kFtIoError;
}

// A read timeout of 0 becomes kShortReadTimeoutMs. Both timeouts are capped at 600000 ms, and a
// write timeout of 0 is passed on as 0.
FtStatus LibftdiPort::SetTimeouts(std::uint32_t readMs, std::uint32_t writeMs) {
  if (!opened_) return kFtDeviceNotOpened;
  constexpr std::uint32_t kMaxMs = 600000;
  usb_->SetTimeouts(readMs == 0 ? kShortReadTimeoutMs : static_cast<int>(std::min(readMs, kMaxMs)),
                    static_cast<int>(std::min(writeMs, kMaxMs)));
  return kFtOk;
}

FtStatus LibftdiPort::SetLatencyTimer(std::uint8_t ms) {
  if (!opened_) return kFtDeviceNotOpened;
  return usb_->SetLatencyTimer(ms) < 0 ? kFtIoError : kFtOk;
}

FtStatus LibftdiPort::SetBitMode(std::uint8_t mask, std::uint8_t mode) {
  if (!opened_) return kFtDeviceNotOpened;
  return usb_->SetBitMode(mask, mode) < 0 ? kFtIoError : kFtOk;
}

// `count` is clipped to the largest int. `written` may be less than `count`, so the caller must
// check it.
FtStatus LibftdiPort::Write(const std::uint8_t* buffer, std::uint32_t count, std::uint32_t& written) {
  written = 0;
  if (!opened_) return kFtDeviceNotOpened;
  constexpr std::uint32_t kMaxWrite = 0x7FFFFFFF;
  const int taken = usb_->Write(buffer, static_cast<int>(std::min(count, kMaxWrite)));
  if (taken < 0) return StatusOf(taken);
  written = static_cast<std::uint32_t>(taken);
  return kFtOk;
}

// The port state is cleared even when the library close fails.
FtStatus LibftdiPort::Close() {
  if (!opened_) return kFtDeviceNotOpened;
  opened_.reset();
  received_.clear();
  receivedStart_ = 0;
  return usb_->Close() < 0 ? kFtIoError : kFtOk;
}

}  // namespace marvolt
