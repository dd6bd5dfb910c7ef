# Sourced by the scripts that run the real app in an X session: a process check, and the desktop
# itself (Xvfb and a window manager that activates new windows, so key presses reach them).

running() { [ -n "$1" ] && [ -e "/proc/$1/stat" ] && [ "$(cut -d ' ' -f 3 "/proc/$1/stat")" != Z ]; }

# start_desktop LOGS WORK: starts Xvfb and openbox, logging into LOGS and keeping the display number in
# WORK. Sets XVFB and WM (their PIDs, for the caller's clean-up) and exports DISPLAY. Returns 77 when
# Xvfb does not start, 1 when openbox does not.
start_desktop() {
    exec 3>"$2/display"
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset >"$1/xvfb.log" 2>&1 &
    XVFB=$!
    exec 3>&-
    i=0
    until [ -s "$2/display" ]; do
        i=$((i + 1))
        if [ $i -gt 100 ] || ! running "$XVFB"; then
            return 77
        fi
        sleep 0.05
    done
    DISPLAY=:$(head -n 1 "$2/display")
    export DISPLAY
    openbox --sm-disable >"$1/openbox.log" 2>&1 &
    WM=$!
    i=0
    until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; do
        i=$((i + 1))
        if [ $i -gt 100 ] || ! running "$WM"; then
            return 1
        fi
        sleep 0.05
    done
}
