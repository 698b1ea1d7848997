#!/usr/bin/env bash
# Renders the same signal through a fresh instance and through one whose header arrows were clicked with the
# X pointer ("->" then "<-" on the built-in pack), both through the headless host, and checks that the two
# outputs are the same bytes. Skipped (77) without an X display.
#
# usage: check-arrows-keep-sound.sh <kestrune_host> <bundle.vst3> <scratch folder> [<arrows>]
set -euo pipefail

host="$1"
bundle="$2"
scratch="$3"
arrows="${4:-next,previous}"

if [[ -z "${DISPLAY:-}" ]]; then
    echo "no X display: skipped"
    exit 77
fi

mkdir -p "$scratch"
render=(--plugin "$bundle" --generate noise --seconds 1 --rate 48000 --block 256 --channels 2 --float)

"$host" "${render[@]}" --out "$scratch/fresh.wav"
"$host" "${render[@]}" --click-arrows "$arrows" --out "$scratch/stepped.wav" | tee "$scratch/stepped.log"

clicks="$(grep -c '^clicked ' "$scratch/stepped.log" || true)"
expected="$(tr ',' '\n' <<<"$arrows" | grep -c .)"
if [[ "$clicks" != "$expected" ]]; then
    echo "expected $expected clicks, the host made $clicks"
    exit 1
fi

if ! cmp "$scratch/fresh.wav" "$scratch/stepped.wav"; then
    echo "the output after $arrows differs from a fresh instance's"
    exit 1
fi

echo "the output after $arrows is the fresh instance's, byte for byte"
