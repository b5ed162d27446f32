#!/usr/bin/env bash
# Fresh Debian 12 machine: installs what is needed and builds the project (Release).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
started=$SECONDS

"$root/tools/install-packages.sh"
"$root/tools/build-release.sh"

# What was built, where, and what to run next (paths relative to the current folder).
print_summary() {
  local release="$root/build/release" minutes=$(((SECONDS - started + 59) / 60))
  release="${release#"$PWD"/}"
  echo
  echo "Set-up done in about $minutes min. Built (Release) in $release: tests/ (test programs), bench/ (benchmarks),"
  echo "  tools/orvel_render_preset_wav (renders presets to WAV; try $release/tools/orvel_render_preset_wav --list)."
  echo "Next: bash tools/test.sh runs every test (Release, then ASan + UBSan and TSan builds)."
}
print_summary
