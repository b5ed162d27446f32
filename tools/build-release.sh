#!/usr/bin/env bash
# Builds the Release configuration (g++) in build/release: the one tree that the
# set-up command makes and the test command reuses. The compilers are chosen
# when the tree is made; every run configures again, so the plug-in's copy
# folder follows the current HOME (the tests point HOME at a temporary folder)
# while options set on the tree later are kept.
#
# ORVEL_JOBS sets the number of parallel build jobs (default: every core).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dir="$root/build/release"
if [ ! -f "$dir/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_CXX_COMPILER=g++ -DCMAKE_C_COMPILER=gcc
else
  cmake -S "$root" -B "$dir" >/dev/null
fi
cmake --build "$dir" -j "${ORVEL_JOBS:-$(nproc)}"
