#!/usr/bin/env bash
# Installs what is missing, builds everything (Release, Ninja, ccache) and runs
# every test. CI runs exactly this, with CI=true.
set -euo pipefail

repo_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$repo_root"

build_dir="${KESTRUNE_BUILD_DIR:-build}"
jobs="$(nproc)"
ci="${CI:-false}"

bash scripts/setup-debian.sh

if [[ "$ci" == "true" ]]; then
    echo "== toolchain"
    cmake --version | head -n 1
    g++ --version | head -n 1
    echo "ninja $(ninja --version)"
    ccache --version | head -n 1
    echo "jobs: $jobs"
    ccache --zero-stats > /dev/null
fi

echo "== configure ($build_dir)"
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release

echo "== build"
cmake --build "$build_dir" --parallel "$jobs"

echo "== test"
# The editor's real-window tests need an X server with a window manager: a
# virtual one for the run, stopped whatever way the script ends.
if [[ -z "${DISPLAY:-}" ]] && command -v Xvfb > /dev/null; then
    display_file="$(mktemp)"
    Xvfb -displayfd 3 -screen 0 1920x1200x24 -nolisten tcp 3> "$display_file" > /dev/null 2>&1 &
    xvfb_pid=$!
    trap 'kill "${wm_pid:-}" "$xvfb_pid" 2> /dev/null || true' EXIT
    for _ in $(seq 50); do
        [[ -s "$display_file" ]] && break
        sleep 0.1
    done
    export DISPLAY=":$(head -n 1 "$display_file")"
    rm -f "$display_file"
    matchbox-window-manager -use_titlebar no > /dev/null 2>&1 &
    wm_pid=$!
    echo "X server for the editor tests: $DISPLAY"
fi

ctest_args=(--test-dir "$build_dir" --output-on-failure --no-tests=error -j "$jobs")
if [[ "$ci" == "true" ]]; then
    # A hung test fails the run instead of eating the CI time limit.
    ctest_args+=(--timeout 300)
fi
ctest "${ctest_args[@]}"

if [[ "$ci" == "true" ]]; then
    echo "== ccache"
    ccache --show-stats
fi
