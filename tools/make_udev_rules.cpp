// Writes the udev rule that lets the plugdev group open every cable of the
// cable table, so that the rule and the table cannot drift apart.
#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "jtag/cable_table.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUT.rules\n", argv[0]);
    return 64;
  }
  // One rule per USB id pair, with the cables that use it.
  std::vector<std::pair<std::string, std::string>> rules;  // ids, names
  for (const marvolt::CableRow& row : marvolt::CableTable()) {
    char ids[64];
    std::snprintf(ids, sizeof ids, "ATTR{idVendor}==\"%04x\", ATTR{idProduct}==\"%04x\"",
                  static_cast<unsigned>(row.vendorId), static_cast<unsigned>(row.productId));
    bool known = false;
    for (auto& [rule, names] : rules) {
      if (rule == ids) {
        names += ", " + std::string(row.name);
        known = true;
      }
    }
    if (!known) rules.emplace_back(ids, std::string(row.name));
  }
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << "# FTDI USB-JTAG cables for Marvolt: members of the plugdev group may open\n"
         "# them without root. Written by the build from Marvolt's cable table.\n"
         "# After installing, reload the rules and plug the cable in again:\n"
         "#   sudo udevadm control --reload-rules && sudo udevadm trigger\n"
         "ACTION!=\"add|change\", GOTO=\"marvolt_ftdi_end\"\n"
         "SUBSYSTEM!=\"usb\", GOTO=\"marvolt_ftdi_end\"\n"
         "ENV{DEVTYPE}!=\"usb_device\", GOTO=\"marvolt_ftdi_end\"\n";
  for (const auto& [rule, names] : rules) {
    out << "\n# " << names << "\n" << rule << ", MODE=\"0660\", GROUP=\"plugdev\"\n";
  }
  out << "\nLABEL=\"marvolt_ftdi_end\"\n";
  out.close();
  return out ? 0 : 74;
}
