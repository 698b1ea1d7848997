#!/usr/bin/env bash
# Builds the test suites under AddressSanitizer + UndefinedBehaviorSanitizer and
# under ThreadSanitizer, each in its own build folder, and runs the suites that
# exercise the parsers, the cross-thread hand-overs and the processing core.
# Any sanitizer report fails the run.
#
#   scripts/run-sanitizers.sh            both builds
#   scripts/run-sanitizers.sh asan       only ASan + UBSan
#   scripts/run-sanitizers.sh tsan       only TSan
#
# Environment: KESTRUNE_SANITIZER_COMPILER=clang|gcc (default clang),
# KESTRUNE_SANITIZER_JOBS (default 3), KESTRUNE_STRESS_SECONDS (seconds of
# audio the core's concurrency stress test plays under TSan, default 30).
#
# The fuzz targets run under ASan + UBSan from scripts/run-fuzzers.sh, beside this one.
set -euo pipefail

# --- Suites --------------------------------------------------------------------
# One entry per run: "<test executable>" or "<test executable>:<gtest filter>".
# Add yours here; the script builds every executable it names.

asan_suites=(
    sorvik_core_tests
    sorvik_dsp_tests
    sorvik_models_tests
    # The counters count nothing under the sanitizers, so the witness of a counted lock cannot hold there.
    "ml_runtime_tests:-MatMul.TheLockCounterSeesLocksInsideSharedLibraries"
    # The tensor engine's records, graphs, threaded compute and first kernels.
    # The editor: screens, navigation, preset loading, and a hundred opens and closes beside running audio.
    kr_player_editor_tests
    # Alerts: what they were handed dies with them, also when the component that raised them goes first.
    "sorvik_juce_ext_tests:AlertManager*"
    "ml_ggml_tests:GgmlTensorTest*:GgmlHalfFloat*:GgmlContexts*:GgmlOpsTest*:GgmlGraphTest*:GgmlPointerSet*:GgmlComputeTest*:GgmlPassTables*:RowLengths*:GgmlWorkedValuesTest*:GgmlBlas*:GgmlGradient*:GgmlTraining*:GgmlAssertions*"
    # The plug-in's state restore against damaged projects and presets, and the session round trip.
    "kr_player_tests:*DamagedState*:*StateRoundTrips*:*TransparentInLevel*"
    # The processor's life: pack look-ups, reloads on pack changes, what the last closing processor frees.
    "kr_player_tests:ProcessorLifecycle.*:ProcessorUsageReport.*"
    # The editor's feeds: columns and snapshots, their rings and the processor feeding them.
    "kr_player_tests:WaveformColumn*:WaveformFeed*:SpectrumFeed*:*FeedsTheEditors*"
    # The local database: damaged, foreign and busy files, schema rules, the settings and their synchronisation;
    # the popular packs and the assistant's product data read from every reply shape.
    "vexmoor_services_tests:DbStorage*:SyncConfig*:SharedDocuments*"
    # The sign-in's redirect port against hostile clients; where the token goes on redirects; outside numbers read
    # before they are converted; pack metadata nested past the limit.
    "vexmoor_services_tests:RedirectPort*:AutomaticSignIn.AnAccountToken*:SyncSettings.ARowNested*"
    "vexmoor_api_tests:ExchangeRecords*:Redirects*:VexmoorRedirectRule*:ExchangeTokenScreen*"
    "kestrune_base_tests:ContentPacks.MetadataNested*"
    # A session of eight instances in JUCE's VST3 host, opened, restored, played beside automation, saved and
    # closed in a changing order, one round per stress second (the bundle is built with the sanitizers too); then
    # the bundle loaded, played and unloaded round after round, which must leave nothing to the leak check.
    "kr_player_host_tests:PluginHost.EightInstancesOpenPlaySaveAndCloseRoundAfterRound:PluginUnload.*"
    # EQ editing on the spectrum: the view closed mid-drag with a band's popup still waiting to open.
    "kestrune_panels_tests:SpectrumEqInteraction.*"
    # The exchange's formatted texts: the markup parser, the Markdown translator and the layout, over every line
    # kind, malformed markup and a megabyte of unclosed markers.
    kr_player_markup_tests
    # The assistant's chat: replies of every shape, and a panel or a whole editor closed while a question is out; the
    # sign-up's profile form made while its parent closes.
    "vexmoor_manager_tests:AssistantChat*:ChatbotRequest*:ChatbotConfig*:SignUpChain.AParentClosed*"
)

tsan_suites=(
    # Hand-overs: the concurrent object triples, the reverb's kernels, the loaders, the capture host's players,
    # recordings and captured models loaded while audio and automation run.
    "sorvik_dsp_tests:ConcurrentObject*:ConvolutionReverb*"
    "sorvik_models_tests:ParallelResourceLoader*:SaturationCaptraModel*:KestruneMatchingEqIRConvolver*:KestruneCoreTest.MessageThreadChangesWhileAudioRuns:KestruneCoreStress*:KestruneCaptra*"
    # The training engine's steps (one of the standard configuration) and the threaded matrix-family kernels.
    # The tests that open the WebGPU device are left out: Dawn's and Mesa's threads are not instrumented.
    "ml_training_tests:TrainingWrapperTest.*:-TrainingWrapperTest.GpuBackEndStepsAgreeWithTheCpuBackEnd:TrainingWrapperTest.BuffersShapesAndTheMemoryLine"
    "ml_ggml_tests:GgmlMatrixKernelsTest.*:GgmlReduceKernelsTest.*:GgmlRopeConvKernelsTest.*"
    # The training job: its own thread, cancelled at any time, handing documents out after every epoch.
    "ml_training_tests:TrainingJobTest.*"
    "ml_ggml_tests:GgmlImageKernelsTest.*:GgmlAttentionKernelsTest.*"
    # The tensor engine's threaded compute: workers meeting at atomics, kernels writing disjoint parts.
    "ml_ggml_tests:RowLengths*:GgmlGradient*:GgmlTraining*:GgmlComputeTest*:GgmlWorkedValuesTest*"
    # The plug-in's processor: host automation forwarded while audio runs, state restores, latency reports.
    "kr_player_tests:*Automates*:*StateRoundTrips*:*Latency*"
    # The usage report: audio threads queueing records while entity lists are published and the handler's thread
    # builds reports.
    "kestrune_base_tests:ExtendedPluginProcessorReporter.*:ExtendedReportHandler.*"
    # The upload thread beside the handler's thread and an audio thread, and the handler's holder asked from eight
    # threads at once.
    "kestrune_base_tests:UsageUpload*:UsageKills*:ExtendedReportHandlerHolder.*"
    "kr_player_tests:ProcessorUsageReport.*"
    # The preset store's reader thread beside a thread adding to it before its first read has landed.
    "kestrune_base_tests:ProgramBankManager.WhatIsAddedDuringTheFirstReadIsKept"
    # The settings opened by a waiting thread once the services have lived a while, or dropped as they go.
    "vexmoor_services_tests:SyncSettings.OpenedSoon*"
    # The editor's feeds handing columns and snapshots to the views' thread.
    "kr_player_tests:*CrossToTheViewsThread*:*FeedsReadTheModulesOnly*"
    # The spectrum and waveform views on the screen at 120 frames a second beside the audio thread, for the stress
    # seconds.
    "kestrune_panels_window_tests:AnalyserViewsInWindow.BothViewsTakeTheAudioThreadsFramesAt120PerSecondForTheStressSeconds"
    # A host at once: automation with the audio, state saves and restores on another thread, the editor opening and
    # closing on the message thread (ten editor cycles per stress second, 300 at the default 30: minutes under TSan).
    "kr_player_editor_tests:KestruneProfilerAudioProcessorEditorRealTime.EditorCyclesBesideAutomationAndStateRestoresOnHostThreads"
    # The meters strip's readout resets, asked on the message thread and carried out by the audio blocks.
    "kestrune_panels_tests:ModuleMetersAndLevels.AThousandResetsWhileBlocksRunAreNeverLost"
    # The module panels reading their models' meter values on the message thread while blocks run: the compressor
    # views while the slots' models change, the dynamics panels while their knobs are dragged.
    "kestrune_panels_tests:ModulePanelsRealTime.CompressorViews*:ModulePanelsRealTime.DynamicsPanels*"
    # The pack browser reading the load status of packs that their own threads are reading and publishing.
    "kestrune_browser_tests:PackBrowser.PacksGeneratedAsFiles*"
    # The capture: the fits' optimiser on its worker threads, the capture thread handing over or cancelling while
    # the message thread runs, and a cancel reaching the training thread.
    "ml_capture_tests:DifferentialEvolution.*"
    "kestrune_tracing_tests:CaptureJob.TheThreadHandsOverOrCancelsWithoutTouchingAnything:ModelTrainingPass.ACancelDuringTrainingEndsPromptly"
    # The capture wizard: the message thread leaving a capture or loading a preset at each stage of a running
    # capture, while the audio thread plays and the capture thread hands over under the message-manager lock.
    "kr_player_capture_tests:CaptureRunWindow.LeavingOrLoadingAPresetAtEachStageCancelsPromptly"
    # The update check: its thread writing the texts the views read, and checkers released mid-request.
    "kr_player_editor_tests:SoftwareUpdate.*"
    # The automatic sign-in: eight threads signing in at once, account notifications from other threads, and
    # the content checks on the services' pool thread.
    "vexmoor_services_tests:AutomaticSignIn.*:SavedSignIn.*:ContentChecks.*:SharedDocuments*:FakeAccountService.*"
    # The local database's shared connection and the settings' worker beside the writers; the settings, the usage
    # rows and transactions written from service threads and the message thread at once; the redirect port's
    # listener thread beside its clients.
    "vexmoor_services_tests:DbStorage.AnotherThreads*:SyncConfig*:SyncSettings.WritersOnServiceThreads*:RedirectPort*"
    # The plug-in as a host runs it for the stress seconds: the editor browsed in a real window, automation and state
    # restores on host threads, and the services signed in and writing to the local database.
    "vexmoor_manager_tests:HostUnderLoad.*"
)

# -------------------------------------------------------------------------------

repo_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$repo_root"

# The same packages and fetched sources as the normal build.
bash scripts/setup-debian.sh

compiler="${KESTRUNE_SANITIZER_COMPILER:-clang}"
jobs="${KESTRUNE_SANITIZER_JOBS:-3}"
stress_seconds="${KESTRUNE_STRESS_SECONDS:-30}"
which_runs="${1:-all}"

case "$compiler" in
    clang) cc=clang; cxx=clang++ ;;
    gcc) cc=gcc; cxx=g++ ;;
    *) echo "run-sanitizers: unknown compiler '$compiler' (clang or gcc)" >&2; exit 2 ;;
esac

# Reports stop the run at the first error; UBSan's too, instead of printing and going on. UBSan's checks stay
# recoverable in the build so that its suppressions (reports in libraries that are not ours) can apply.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:halt_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$repo_root/scripts/sanitizers/ubsan.supp"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$repo_root/scripts/sanitizers/tsan.supp"
# BLAS's own worker threads are not instrumented; the runtime calls it one thread per call anyway.
export OPENBLAS_NUM_THREADS=1
export KESTRUNE_STRESS_SECONDS="$stress_seconds"

configure_and_build() {
    local dir="$1" flags="$2"
    shift 2
    local targets=("$@")
    echo "== configure $dir ($compiler)"
    CC="$cc" CXX="$cxx" cmake -S . -B "$dir" -G Ninja \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DKESTRUNE_BUILD_BENCHMARKS=OFF \
        -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
        -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_SHARED_LINKER_FLAGS="$flags" > /dev/null
    echo "== build $dir: ${targets[*]}"
    cmake --build "$dir" --parallel "$jobs" --target "${targets[@]}"
}

executables_of() {
    local entry
    for entry in "$@"; do echo "${entry%%:*}"; done | sort -u
}

run_suites() {
    local dir="$1"
    shift
    local entry exe filter
    for entry in "$@"; do
        exe="${entry%%:*}"
        filter="*"
        [[ "$entry" == *:* ]] && filter="${entry#*:}"
        echo "== run $dir/$exe --gtest_filter=$filter"
        # ThreadSanitizer needs the old address-space layout on kernels with high mmap randomisation.
        LD_PRELOAD="${suite_preload:-}" setarch "$(uname -m)" -R "$(find "$dir/tests" -type f -name "$exe" -perm -u+x -print -quit)" \
            --gtest_filter="$filter" --gtest_brief=1
    done
}

# The editor suites open real windows, as in the normal test run.
source scripts/x-server.sh
start_x_server_if_needed

if [[ "$which_runs" == all || "$which_runs" == asan ]]; then
    mapfile -t targets < <(executables_of "${asan_suites[@]}")
    configure_and_build build-asan \
        "-fsanitize=address,undefined -fno-omit-frame-pointer" "${targets[@]}"
    # JUCE opens libX11 itself and closes it at shutdown, which leaves what Xlib keeps for the life of the process
    # unreachable and unsymbolised to the leak checker. Held loaded, it stays reachable, as in suites that link it.
    # awk reads the whole list: leaving early would end ldconfig by SIGPIPE, which pipefail makes the run's end.
    suite_preload="$(ldconfig -p | awk '/libX11\.so\.6 .*x86-64/ && ! found { print $NF; found = 1 }')"
    run_suites build-asan "${asan_suites[@]}"
    suite_preload=""
fi

if [[ "$which_runs" == all || "$which_runs" == tsan ]]; then
    mapfile -t targets < <(executables_of "${tsan_suites[@]}")
    configure_and_build build-tsan "-fsanitize=thread -fno-omit-frame-pointer" "${targets[@]}"
    run_suites build-tsan "${tsan_suites[@]}"
fi

echo "== sanitizers: clean"
