# shellcheck shell=bash
# How the end-to-end scripts say what they do and what went wrong.

# Says FAIL and fails, so that `check || fail "why"` ends a script running with set -e.
fail() {
    echo "FAIL: $*" >&2
    return 1
}

step() {
    echo "-- $*"
}

# For an EXIT trap: on a failure shows the application's and the X server's logs from TMP, then
# stops the application and the X server and removes TMP.
end_session() { # STATUS TMP
    local status=$1 tmp=$2 log
    if ((status != 0)); then
        for log in "$tmp"/app*.err "$tmp"/xvfb.log; do
            [[ -s $log ]] && { echo "--- $(basename "$log")" >&2; cat "$log" >&2; }
        done
    fi
    [[ -n $TL_PID ]] && xs_stop_process "$TL_PID"
    xs_stop_xvfb
    rm -rf "$tmp"
}
