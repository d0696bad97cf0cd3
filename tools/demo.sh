#!/usr/bin/env bash
# make demo: show the tool at work on an example the project made itself.
set -euo pipefail
build=${1:-build}
cd "$(dirname "$0")/.."
out="$build/demo"
mkdir -p "$out"
"$build/src/cli/marvolt-cli" convert examples/xc9572xl-demo.jed -o "$out/xc9572xl-demo.svf"
echo "--- first lines of $out/xc9572xl-demo.svf ($(wc -l < "$out/xc9572xl-demo.svf") lines)"
head -n 40 "$out/xc9572xl-demo.svf" | tr -d '\r'
