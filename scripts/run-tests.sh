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
source scripts/x-server.sh
start_x_server_if_needed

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
