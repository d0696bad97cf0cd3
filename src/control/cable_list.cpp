/*
 * Expands the --cable options into the list of specs a command runs, replacing ftdi:all with one
 * spec per JTAG port on the bus. The list is refused when two specs name the same port or when a
 * named cable is not connected. The bus is read through the given PortLister at most once, and
 * only when ftdi:all or a check across several real cables needs it. PortOf repeats the port
 * choice, so that different spec texts landing on one port are caught before anything opens.
 * NumberedPath derives a separate file name for each cable.
 */
#include "control/cable_list.h"

#include <algorithm>
#include <filesystem>
#include <optional>

#include "util/i18n.h"
#include "util/text_format.h"

namespace marvolt {

namespace {

// The product string a port's chip gives, without the port letter the listing adds.
std::string ProductOf(const FtdiPortInfo& port) {
  std::string product = port.description;
  // "JTAG Cable B" on channel B gives "JTAG Cable". A description of two characters or fewer is
  // kept whole.
  if (product.size() > 2 && product[product.size() - 2] == ' ' && product.back() == port.channel) {
    product.resize(product.size() - 2);
  }
  return product;
}

// The port of `ports` the engine would open for `spec`, chosen as it
// chooses: the first port the selector lists that is a cable of the table
// (or the board named) with an MPSSE on the channel that carries JTAG.
std::optional<std::uint32_t> PortOf(const CableSpec& spec, const std::vector<FtdiPortInfo>& ports) {
  // This is called only for ftdi specs, where the selector is present.
  const PortSelector& selector = *spec.ftdi;
  const CableRow* named = spec.choice.board.empty() ? nullptr : FindCableRow(spec.choice.board);
  for (const FtdiPortInfo& port : ports) {
    const std::string product = ProductOf(port);
    // Description matches either the full description or the product string without its port
    // letter.
    const bool selected = selector.by == PortSelector::By::All ||
                          (selector.by == PortSelector::By::Index && port.index == selector.index) ||
                          (selector.by == PortSelector::By::Serial && port.serial == selector.text) ||
                          (selector.by == PortSelector::By::Description &&
                           (port.description == selector.text || product == selector.text));
    // Ports without an MPSSE are never chosen.
    if (!selected || !port.mpsse) continue;
    const CableRow* row = RecogniseCable(port.vendor_id, port.product_id, product).row;
    // A named board replaces the recognised row, but only on ports that carry the board's own USB
    // ids.
    if (named != nullptr) {
      if (named->vendorId != port.vendor_id || named->productId != port.product_id) continue;
      row = named;
    }
    if (row == nullptr) continue;
    // A bare chip found by its ids, with no board or channel asked for, takes any channel.
    // Otherwise the port's channel must equal the asked channel or the row's own, so a row on 'A'
    // skips port B.
    const bool anyChannel = row->bare && named == nullptr;
    if ((!anyChannel || spec.choice.channel) && port.channel != spec.choice.channel.value_or(row->channel)) continue;
    return port.index;
  }
  return std::nullopt;
}

Refusal Missing(const std::string& spec) {
  return Refuse(RefusalKind::NoCable, Format(Tr("--cable %s: no such cable is connected"), spec.c_str()));
}

}  // namespace

bool SeveralCables(const std::vector<std::string>& given) {
  // Several cables means more than one spec, or a single ftdi:all.
  return given.size() > 1 || std::find(given.begin(), given.end(), kAllFtdiCables) != given.end();
}

Result<std::vector<std::string>> ListCables(const std::vector<std::string>& given, const PortLister& lister) {
  std::vector<std::string> specs;
  std::optional<std::vector<FtdiPortInfo>> bus;  // listed once, when an ftdi spec needs it
  bool busUnreadable = false;
  auto listBus = [&]() -> const std::vector<FtdiPortInfo>& {
    if (!bus) {
      std::string error;
      bus = lister("ftdi", error, &busUnreadable);
    }
    return *bus;
  };
  // No --cable means the single spec "ftdi".
  for (const std::string& text : given.empty() ? std::vector<std::string>{"ftdi"} : given) {
    if (text != kAllFtdiCables) {
      specs.push_back(text);
      continue;
    }
    const std::size_t before = specs.size();
    for (const FtdiPortInfo& port : listBus()) {
      const CablePortLook look = LookAtPort(port);
      if (!look.spec.empty()) specs.push_back(look.spec);
    }
    // An ftdi:all that yields no JTAG port refuses the whole list as NoCable.
    if (specs.size() == before) return Refuse(RefusalKind::NoCable, Format("%s: %s", text.c_str(), Tr(kNoCableHelp)));
  }
  std::vector<CableSpec> parsed;
  for (const std::string& text : specs) {
    Result<CableSpec> spec = ParseCableSpec(text);
    if (!spec) return spec.refusal();
    parsed.push_back(std::move(spec).value());
  }
  auto same = [&specs](std::size_t earlier, std::size_t later) {
    return Refuse(RefusalKind::Usage, Format(Tr("--cable %s and --cable %s name the same port"), specs[earlier].c_str(),
                                             specs[later].c_str()));
  };
  for (std::size_t i = 0; i < parsed.size(); ++i) {
    // Identical texts are refused only for real cables; two identical sim specs pass this check.
    for (std::size_t j = 0; j < i && !parsed[i].isVirtual(); ++j) {
      if (specs[i] == specs[j]) return same(j, i);
    }
  }
  // A single spec is returned without listing the bus or checking that its cable is present.
  if (specs.size() == 1) return specs;
  std::vector<std::optional<std::uint32_t>> ports(specs.size());
  for (std::size_t i = 0; i < parsed.size(); ++i) {
    const CableSpec& spec = parsed[i];
    if (spec.isVirtual()) {
      std::string error;
      // A virtual spec counts as connected when its lister shows any port. A sim spec with noCable
      // shows none and is refused as missing.
      if (lister(spec.text, error, nullptr).empty()) return Missing(spec.text);
      continue;
    }
    const std::vector<FtdiPortInfo>& listed = listBus();
    // A bus that cannot be read leaves the runs to say so.
    if (busUnreadable) continue;
    // Specs that resolve to the same index are refused even when their texts differ, as
    // ftdi:index=0 and the serial of that same port.
    ports[i] = PortOf(spec, listed);
    if (!ports[i]) return Missing(spec.text);
    for (std::size_t j = 0; j < i; ++j) {
      if (ports[j] == ports[i]) return same(j, i);
    }
  }
  return specs;
}

std::string NumberedPath(const std::string& path, std::size_t number) {
  // Inserts "-N" before the extension: "log/run.csv" with 2 gives "log/run-2.csv". A path with no
  // extension just gets the suffix.
  const std::filesystem::path base(path);
  std::filesystem::path numbered = base;
  numbered.replace_filename(base.stem().string() + "-" + std::to_string(number) + base.extension().string());
  return numbered.string();
}

}  // namespace marvolt
