#!/usr/bin/env bash
# make demo: program the project's example fuse maps into the virtual CPLD
# and check what comes back; then program one of them again with --fast and
# show the two modes' estimates of the time on real hardware. It needs the
# build's target demo_programs (make demo builds it), nothing more.
set -euo pipefail
build=${1:-build}
cd "$(dirname "$0")/.."
cli="$build/src/cli/marvolt-cli"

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

# The read-protect fuses the programming script sets (docs/fuse-layout.md, protect bits).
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

# Compares a dump with the JED file it was programmed from: only the
# read-protect fuses the script set may differ.
check_dump() {
  local example=$1 dump=$2 device=$3 differ expected
  differ=$(paste <(fuse_string "$example" | fold -w1) <(fuse_string "$dump" | fold -w1) |
           awk '$1 != $2 { printf "%d ", NR - 1 }')
  expected=$(read_protect_fuses "$device")
  if [ "$differ" = "$expected" ]; then
    echo "--- the device read back equals $example except the read-protect bits the script set: fuses $differ"
  else
    echo "--- the device read back differs from $example at fuses: $differ"
    echo "    (expected only the read-protect fuses $expected)"
    exit 1
  fi
}

root=$(pwd)
work="$build/demo"
rm -rf "$work"
mkdir -p "$work"
cli="$root/$cli"
# The window plays these by name from its working directory.
cp "$build"/src/ui/*.wav "$work"/ 2>/dev/null || true

for example in examples/xc9572xl-demo.jed examples/xc95108-demo.jed; do
  name=$(basename "$example" .jed)
  device=$(tr -d '\r' < "$example" | sed -n 's/^N DEVICE \([A-Z0-9]*\).*/\1/p')
  echo "=== marvolt-cli program $example --cable sim:$device"
  # The log on standard output, the virtual cable's figures on standard error.
  status=0
  (cd "$work" && "$cli" program "$root/$example" --cable "sim:$device") 2>&1 | tee "$work/$name-program.txt" ||
    status=$?
  echo "--- exit code $status"
  [ "$status" -eq 0 ] || exit 1

  # Play the staged script once more into a fresh virtual device and read its
  # fuses back, to show the job programs exactly the fuse map.
  (cd "$work" && "$cli" play "temp/$name" --cable "sim:$device" --sim-dump "$name-dump.jed" > "$name.log")
  check_dump "$example" "$work/$name-dump.jed" "$device"
done

# Fast mode: the script at 1 MHz and the same commands in fewer USB
# transfers. The first example once more, into a fresh virtual device.
example=examples/xc9572xl-demo.jed
name=$(basename "$example" .jed)
device=XC9572XL
echo "=== marvolt-cli program $example --cable sim:$device --fast"
status=0
(cd "$work" && "$cli" program "$root/$example" --cable "sim:$device" --fast --sim-dump "$name-fast-dump.jed") \
  > "$work/$name-fast.log" 2> "$work/$name-fast-program.txt" || status=$?
echo "--- exit code $status"
[ "$status" -eq 0 ] || { cat "$work/$name-fast-program.txt"; exit 1; }
check_dump "$example" "$work/$name-fast-dump.jed" "$device"
echo "--- $device, both modes on the virtual cable:"
for mode in default fast; do
  figures="$work/$name-program.txt"
  [ "$mode" = fast ] && figures="$work/$name-fast-program.txt"
  printf '  %-10s%s\n' "$mode:" "$(grep -m1 'USB writes:' "$figures" | sed 's/^ *//')"
  printf '  %-10s%s\n' "" "$(grep -m1 'USB reads:' "$figures" | sed 's/^ *//')"
  printf '  %-10s%s\n' "" "$(grep -m1 'Estimated time' "$figures" | sed 's/^ *//')"
done

echo "=== The window on the virtual cable: (cd $work && $root/$build/src/ui/marvolt --cable sim:XC9572XL $root/examples/xc9572xl-demo.jed)"
