#!/usr/bin/env bash
# Fresh Debian 12 machine: installs what is needed and builds the project (Release).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
started=$SECONDS

"$root/tools/install-packages.sh"
"$root/tools/build-release.sh"

# What was built, where, and what to run next.
print_summary() {
  local release="$root/build/release" minutes=$(((SECONDS - started + 59) / 60))
  echo
  echo "Set-up done in about $minutes min. Release build in $release: test programs in tests/, benchmarks in bench/,"
  echo "and the preset renderer tools/orvel_render_preset_wav (try: $release/tools/orvel_render_preset_wav --list)."
  echo "Next: bash tools/test.sh runs every test (Release, ASan + UBSan, TSan)."
}
print_summary
