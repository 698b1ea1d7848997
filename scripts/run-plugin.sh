#!/usr/bin/env bash
# Builds the plug-in, installs it into ~/.vst3 and plays a 2 s stereo test
# signal through the installed bundle with the headless host, printing what a
# host sees and writing the result to build/kestrune-output.wav.
set -euo pipefail

repo_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$repo_root"

build_dir="${KESTRUNE_BUILD_DIR:-build}"
jobs="$(nproc)"

bash scripts/setup-debian.sh

echo "== configure ($build_dir)"
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release

echo "== build"
cmake --build "$build_dir" --parallel "$jobs" --target Kestrune_VST3 kestrune_host kestrune_resource_archives

bundle="$(cat "$build_dir/kestrune-vst3-bundle.txt")"
install_dir="$HOME/.vst3"
installed="$install_dir/$(basename "$bundle")"

echo "== install $installed"
mkdir -p "$install_dir"
rm -rf "$installed"
cp -R "$bundle" "$installed"

echo "== install resource archives"
cmake --install "$build_dir" --component KestruneResources

echo "== run"
"$build_dir/tools/kestrune_host/kestrune_host" \
    --plugin "$installed" \
    --generate sine --seconds 2 \
    --rate 48000 --block 512 --channels 2 \
    --state-roundtrip \
    --out "$build_dir/kestrune-output.wav"
