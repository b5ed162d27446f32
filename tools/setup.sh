#!/usr/bin/env bash
# Fresh Debian 12 machine: installs what is needed, builds the project
# (Release), installs the plug-in into ~/.vst3 and renders a short demo
# through the installed bundle.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
started=$SECONDS

"$root/tools/install-packages.sh"
"$root/tools/build-release.sh"

# The plug-in: the build copies "Orvel Strings.vst3" into ~/.vst3 when it links
# the bundle; the copy here also covers a build that had nothing to relink.
# Then a few bars of chords are rendered through the installed bundle.
bundle="$HOME/.vst3/Orvel Strings.vst3"
mkdir -p "$HOME/.vst3"
rm -rf "$bundle"
cp -r "$root/build/release/processor/plugin/OrvelStrings_artefacts/Release/VST3/Orvel Strings.vst3" "$bundle"
demo="$root/build/release/demo/orvel-strings-demo.wav"
"$root/build/release/tools/test_host/orvel_test_host_artefacts/Release/orvel_test_host" \
  demo "$bundle" "$demo" >/dev/null

# What was built, where, and what to run next (paths relative to the current folder).
print_summary() {
  local release="$root/build/release" minutes=$(((SECONDS - started + 59) / 60))
  release="${release#"$PWD"/}"
  echo
  echo "Set-up done in about $minutes min. Installed the plug-in: $bundle"
  echo "Demo (four bars of chords through the installed plug-in): $demo"
  echo "Also built (Release) in $release: tests/, bench/, tools/orvel_render_preset_wav (try --list)."
  echo "Next: bash tools/test.sh runs every test (Release with the VST3 validator, then ASan + UBSan and TSan builds)."
}
print_summary
