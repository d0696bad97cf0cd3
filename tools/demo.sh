#!/usr/bin/env bash
# make demo: program the project's example fuse maps into the virtual CPLD
# and check what comes back.
set -euo pipefail
build=${1:-build}
cd "$(dirname "$0")/.."
cli="$build/src/cli/marvolt-cli"
out="$build/demo"
mkdir -p "$out"

# The fuses of a JED file as one string of 0 and 1, from its L fields.
fuse_string() {
  tr -d '\r\002\003' < "$1" | awk '
    /^L[0-9]/ {
      sub(/\*.*/, "")
      address = substr($1, 2) + 0
      bits = ""
      for (i = 2; i <= NF; i++) bits = bits $i
      for (k = 1; k <= length(bits); k++) fuse[address + k - 1] = substr(bits, k, 1)
      if (address + length(bits) > count) count = address + length(bits)
    }
    END { for (i = 0; i < count; i++) printf "%s", fuse[i]; print "" }'
}

# The read-protect fuses the programming script sets (cpld-isp reference §6.3).
read_protect_fuses() {
  local device=$1 n
  case $device in
    XC9536XL|XC9536) n=2 ;; XC9572XL|XC9572) n=4 ;; XC95108) n=6 ;;
    XC95144XL|XC95144) n=8 ;; XC95216) n=12 ;; XC95288XL|XC95288) n=16 ;;
  esac
  for ((m = 0; m < n; m++)); do
    if [[ $device == *XL ]]; then
      echo $((1212 * n + 8 * m + 6))
    else
      echo $((m * (7776 + 648 * n) + 1218)) $((m * (7776 + 648 * n) + 7374))
    fi
  done | tr ' ' '\n' | sort -n | tr '\n' ' '
}

for example in examples/xc9572xl-demo.jed examples/xc95108-demo.jed; do
  name=$(basename "$example" .jed)
  device=$(tr -d '\r' < "$example" | sed -n 's/^N DEVICE \([A-Z0-9]*\).*/\1/p')
  echo "=== $example ($device)"
  "$cli" convert "$example" -o "$out/$name.svf"
  status=0
  "$cli" play "$out/$name.svf" --cable "sim:$device" --sim-dump "$out/$name-dump.jed" > "$out/$name.log" || status=$?
  # The log without the queue's per-write chatter (kept in full in the .log file).
  grep -v -e '^flush()' -e '^命令开始' -e '^$' "$out/$name.log"
  echo "--- exit code $status (full log: $out/$name.log)"
  [ "$status" -eq 0 ] || exit 1

  differ=$(paste <(fuse_string "$example" | fold -w1) <(fuse_string "$out/$name-dump.jed" | fold -w1) |
           awk '$1 != $2 { printf "%d ", NR - 1 }')
  expected=$(read_protect_fuses "$device")
  if [ "$differ" = "$expected" ]; then
    echo "--- the dump equals $example except the read-protect bits the script set: fuses $differ"
  else
    echo "--- the dump differs from $example at fuses: $differ"
    echo "    (expected only the read-protect fuses $expected)"
    exit 1
  fi
done
