#!/usr/bin/env bash
# make demo: show the tool at work on an example the project made itself.
set -euo pipefail
build=${1:-build}
"$build/src/cli/marvolt-cli" --help
