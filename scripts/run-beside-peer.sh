#!/usr/bin/env bash
# The figures a user meets around the audio, each beside a plain JUCE stereo gain plug-in, in one table:
# kr_player_beside_peer_bench (benchmarks/kr_player/BesidePeerBench.cpp) with an X server and a window manager
# for the editor figures (started here when none is set, and stopped afterwards), the load average printed with
# every figure. With --training it then times the training step at 1, 4 and every thread and the epoch beside
# PyTorch's (benchmarks/ml_lib/training/compare_pytorch.py, needs Debian's python3-torch), which mean something
# only on a quiet machine: the load average is printed before and after.
#
#   scripts/run-beside-peer.sh [--build <folder>] [--training] [bench options: --runs=10 --paced-seconds=20 ...]
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
build="$here/../build"
training=false
bench_arguments=()

while [[ $# -gt 0 ]]; do
    case "$1" in
        --build) build="$2"; shift 2 ;;
        --training) training=true; shift ;;
        *) bench_arguments+=("$1"); shift ;;
    esac
done

source "$here/x-server.sh"
start_x_server_if_needed

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
"$build/benchmarks/kr_player_beside_peer_bench" "${bench_arguments[@]}"

if $training; then
    echo "load average before the training figures: $(cut -d' ' -f1-3 /proc/loadavg)"
    "$build/benchmarks/ml_training_bench" --benchmark_filter='trainingStep/' --benchmark_repetitions=3 \
        --benchmark_report_aggregates_only=true
    python3 "$here/../benchmarks/ml_lib/training/compare_pytorch.py" "$build/benchmarks/ml_training_bench"
    echo "load average after the training figures: $(cut -d' ' -f1-3 /proc/loadavg)"
fi
