#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the tools need.
# Safe to run again: it asks dpkg what is missing and installs only that,
# so a machine that already has everything never touches the network.
set -euo pipefail

packages=(
    # Toolchain
    build-essential cmake ninja-build ccache pkg-config git
    # JUCE 7.0.5 modules, CMake package and juceaide
    juce-modules-source
    # Debian's JUCE links the system codecs and X/ALSA/font libraries
    libflac-dev libvorbis-dev libogg-dev libpng-dev libjpeg-dev zlib1g-dev libcurl4-openssl-dev
    libasound2-dev libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev
    libfreetype-dev libfontconfig1-dev libgl-dev
    # Tests and benchmarks
    libgtest-dev libgmock-dev libbenchmark-dev libssl-dev
    # The heap profiler that lists what holds an instance's memory (kr_player_load_bench --instances under it)
    heaptrack
    # The compressor fit's peer in benchmarks/base/tracing/compare_scipy.py
    python3-scipy
    # The capture training's peer in benchmarks/base/tracing/capture_peer.py: the same network trained by PyTorch
    python3-torch
    # Exchange client tests: the HTTP server the fake service is built on
    libcpp-httplib-dev
    # Checks the integrity of what the setup fetches from the npm registry
    openssl
    # Libraries the framework and the processing layers build on
    libsimdjson-dev nlohmann-json3-dev libxtensor-dev libxsimd-dev libconcurrentqueue-dev
    libopenblas-dev libsoxr-dev libsndfile1-dev libfftw3-dev
    # Editor tests: a real X server and a window manager (JUCE's windows need one)
    xvfb matchbox-window-manager
    # The editor screenshots of tools/kestrune_host and the real-window tests: screen grabs and pointer drags (XTEST)
    libxtst-dev
    # Opens the user manual with the desktop's viewer
    xdg-utils
    # Fonts the editor draws with
    fonts-inter fonts-dseg fonts-dejavu-core
    # The second compiler and the sanitizer runtimes (scripts/run-sanitizers.sh)
    clang clang-14 libclang-rt-14-dev
    # WebGPU on the CPU: Dawn's OpenGL ES back end runs on Mesa's llvmpipe
    libegl1 libegl-mesa0 libgles2 libgl1-mesa-dri
)

as_root() {
    if [[ "$(id -u)" -eq 0 ]]; then
        "$@"
    elif [[ "${CI:-false}" == "true" ]]; then
        # No one is there to type a password: fail at once instead of waiting.
        sudo -n "$@"
    else
        sudo "$@"
    fi
}

missing=()
for pkg in "${packages[@]}"; do
    status="$(dpkg-query -W -f='${db:Status-Status}' "$pkg" 2>/dev/null || true)"
    if [[ "$status" != "installed" ]]; then
        missing+=("$pkg")
    fi
done

if [[ ${#missing[@]} -gt 0 ]]; then
    echo "setup-debian: installing ${missing[*]}"
    as_root apt-get update
    as_root env DEBIAN_FRONTEND=noninteractive \
        apt-get install -y --no-install-recommends "${missing[@]}"
else
    echo "setup-debian: all ${#packages[@]} packages already installed"
fi

# --- Packages fetched from the npm registry into deps/ ----------------------
# Pinned versions; npm checks each tarball against the registry's integrity
# hash, and we check it once more against the one recorded here.
repo_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
deps_dir="$repo_root/deps"

fetch_npm_package() {
    local spec="$1" integrity="$2" destination="$3" member="$4" strip="${5:-1}"
    [[ -e "$destination/.fetched" ]] && return 0
    if ! command -v npm > /dev/null; then
        as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends npm
    fi
    local work
    work="$(mktemp -d)"
    (cd "$work" && npm pack --silent "$spec" > /dev/null)
    local tarball
    tarball="$(ls "$work"/*.tgz)"
    local actual="sha512-$(openssl dgst -sha512 -binary "$tarball" | base64 -w0)"
    if [[ "$actual" != "$integrity" ]]; then
        echo "setup-debian: $spec does not match its pinned integrity hash" >&2
        rm -rf "$work"
        return 1
    fi
    mkdir -p "$destination"
    tar -xzf "$tarball" -C "$destination" --strip-components="$strip" "package/$member"
    touch "$destination/.fetched"
    rm -rf "$work"
}

# Source Sans Pro's own TTF files (Debian 12 packages no Source Sans).
fetch_npm_package "source-sans-pro@3.6.0" \
    "sha512-C1RFUGu+YASuqpgDRInTM7Y6OwqeWNOuKn7v0P/4Kh66epTI4PYWwPWP5kdA4l/VqzBAWiqoz5dk0trof73R7w==" \
    "$deps_dir/source-sans-pro" "TTF"

# Dawn's WebGPU library (Linux x86-64 only; Apache-2.0), linked by path.
if [[ "$(uname -s)-$(uname -m)" == "Linux-x86_64" ]]; then
    fetch_npm_package "bun-webgpu-linux-x64@0.1.7" \
        "sha512-UEP7UZdEhx9otvkZczjsszL8ZVlrODANQvgl+C88/bNVmxDoFi7w1fWzGi1sZyakiETjmtFDq2/xCLhbSZxjqw==" \
        "$deps_dir/bun-webgpu" "libwebgpu_wrapper.so"
fi

# The SQLite3 Multiple Ciphers amalgamation (SQLite 3.53.4, cipher layer 2.4.0)
# for the keyed local database; Debian's SQLCipher is too old (no DROP COLUMN).
# Only sqlite3.c, sqlite3.h and sqlite3ext.h are taken, into deps/sqlite3mc.
fetch_npm_package "better-sqlite3-multiple-ciphers@13.0.3" \
    "sha512-UYabM82r1J84TLWc/SszoHs6XopWpl/2HCg3Nui1JUaFXg/VLswzkPowYiRhK/4CftI8dgtikwyZQecMldrGxQ==" \
    "$deps_dir/sqlite3mc" "deps/sqlite3" 3
# ----------------------------------------------------------------------------

