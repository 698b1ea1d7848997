#!/usr/bin/env bash
# Builds the fuzz targets (tests/fuzz) with clang under AddressSanitizer + UndefinedBehaviorSanitizer and
# libFuzzer's coverage in build-fuzz, and runs each one for a while from its seed inputs. Any sanitizer report,
# crash, hang or failed check stops the run and leaves the input in build-fuzz/artifacts/<target>/.
#
#   scripts/run-fuzzers.sh                  every target
#   scripts/run-fuzzers.sh <target>...      the named ones
#
# Environment: KESTRUNE_FUZZ_SECONDS (per target, default 300), KESTRUNE_SANITIZER_JOBS (default 3). The runs
# are started with nice: other builds share the machine.
set -euo pipefail

targets=(
    # The local database's opening of a damaged copy of a keyed file with settings and usage rows.
    kestrune_fuzz_local_database
    # The settings' item maps, as stored rows and as elements of a synchronisation reply.
    kestrune_fuzz_settings_rows
    # A content pack's metadata and description.
    kestrune_fuzz_pack_metadata
)

repo_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$repo_root"

bash scripts/setup-debian.sh

seconds="${KESTRUNE_FUZZ_SECONDS:-300}"
jobs="${KESTRUNE_SANITIZER_JOBS:-3}"
(($# > 0)) && targets=("$@")

flags="-fsanitize=address,undefined,fuzzer-no-link -fno-omit-frame-pointer"
echo "== configure build-fuzz"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKESTRUNE_BUILD_BENCHMARKS=OFF -DKESTRUNE_BUILD_FUZZERS=ON \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_SHARED_LINKER_FLAGS="$flags" > /dev/null
echo "== build build-fuzz: ${targets[*]}"
nice cmake --build build-fuzz --parallel "$jobs" --target "${targets[@]}"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:halt_on_error=1:strict_string_checks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$repo_root/scripts/sanitizers/ubsan.supp"

# Seed inputs: what each target's reader meets when nothing is wrong, plus a few shapes worth starting from.
# The texts are printf formats, so the database's edits can hold zero bytes.
seed() {
    local target="$1" name="$2" format="$3"
    mkdir -p "build-fuzz/corpus/$target"
    # shellcheck disable=SC2059
    printf "$format" > "build-fuzz/corpus/$target/$name"
}
seed kestrune_fuzz_local_database none ''
seed kestrune_fuzz_local_database byte '\x40\x20\x01\x00'
seed kestrune_fuzz_local_database cut '\x00\xa0\x00\x02'
seed kestrune_fuzz_local_database torn '\xf0\xff\x80\x03'
seed kestrune_fuzz_local_database journal '\x10\x00\x33\x04'
seed kestrune_fuzz_settings_rows row '{"a":{"timestamp":1900000000000,"value":[1,{"b":null}]},"c":{"timestamp":1.5,"value":"x"}}'
seed kestrune_fuzz_settings_rows reply '[{"name":"kestrune_artist_pack_favourites","items":{"k":{"timestamp":7,"value":true}}}]'
seed kestrune_fuzz_settings_rows huge '{"k":{"timestamp":1.5e32,"value":1}}'
seed kestrune_fuzz_pack_metadata metadata '{"minimum_api_version":"3.3.0","files":["bank.json","cover.png"],"bank_file":"bank.json","checksum":"@sum@","image_file":"cover.png","release_date":"2026-11-02","version":4}'
seed kestrune_fuzz_pack_metadata description '{"version":3,"id":"usage-fuzzed"}'

for target in "${targets[@]}"; do
    exe="$(find build-fuzz/tests -type f -name "$target" -perm -u+x -print -quit)"
    mkdir -p "build-fuzz/artifacts/$target"
    echo "== fuzz $target for ${seconds} s"
    nice "$exe" "build-fuzz/corpus/$target" -max_total_time="$seconds" -timeout=60 -rss_limit_mb=4096 \
        -max_len=65536 -print_final_stats=1 -artifact_prefix="build-fuzz/artifacts/$target/"
done

echo "== fuzzers: clean"
