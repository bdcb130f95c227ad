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
