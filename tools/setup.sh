#!/usr/bin/env bash
# Fresh Debian 12 machine: installs what is needed and builds the project (Release).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/tools/install-packages.sh"
cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$root/build/release"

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
echo "Installed: $bundle"
echo "Demo: $demo"
