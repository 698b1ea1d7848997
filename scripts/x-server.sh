# Sourced by the test scripts. The editor's real-window tests need an X server
# with a window manager: when none is set, a virtual one is started for the
# run and stopped whatever way the script ends.
start_x_server_if_needed() {
    if [[ -n "${DISPLAY:-}" ]] || ! command -v Xvfb > /dev/null; then
        return 0
    fi
    local display_file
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
}
