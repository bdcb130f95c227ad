#!/usr/bin/env bash
# The application under what a desktop does to it, each on a private X server of the test's
# own: a termination signal while the window is open (what `kill`, systemd or a closed session
# send) ends in the one quit, which saves the settings and ends with status 0; a preferences
# file that can be neither read nor written is told in message boxes; and the X server going
# away under the window (the usual end of an X11 logout) ends the process without a crash.
#   faults_test.sh BUILD-DIR
# shellcheck source-path=SCRIPTDIR/../..
set -euo pipefail
shopt -s inherit_errexit

build=$(cd "$1" && pwd)
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=tools/lib/xsession.sh
source "$source_dir/tools/lib/xsession.sh"
# shellcheck source=tools/lib/tessaline.sh
source "$source_dir/tools/lib/tessaline.sh"
# shellcheck source=tests/e2e/report.sh
source "$source_dir/tests/e2e/report.sh"

xs_require_programs Xvfb xauth mcookie xdotool xwininfo xprop
tmp=$(mktemp -d)

trap 'end_session $? "$tmp"' EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

home=$tmp/home
mkdir -p "$home" "$tmp/runtime"
chmod 700 "$tmp/runtime"
export XDG_RUNTIME_DIR=$tmp/runtime
unset QT_QPA_PLATFORM WAYLAND_DISPLAY
prefs=$home/.config/InDesign\ Tessaline.prefe
app=(env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u LC_ALL LANG=C.UTF-8 HOME="$home"
    # The update check goes to the build's endpoint, by default under .invalid, which no
    # resolver answers: it ends as "no update" without leaving the machine.
    "$build/bin/tessaline")

# The fifth value of the preferences file: the mark length.
stored_mark_length() {
    local values
    IFS=$'\r' read -r -a values <"$prefs"
    echo "${values[4]}"
}

# What the process tests in tests/app check for typed values; here the first start's own are
# enough to see that the settings were written.
for signal in TERM HUP INT; do
    step "SIG$signal with the window open"
    rm -f "$prefs"
    xs_start_xvfb "$tmp"
    tl_start "$tmp/app-$signal.out" "$tmp/app-$signal.err" "${app[@]}"
    kill -"$signal" "$TL_PID"
    tl_wait_end || fail "SIG$signal did not end the application"
    ((TL_STATUS == 0)) || fail "SIG$signal ended the application with status $TL_STATUS"
    [[ -f $prefs ]] || fail "SIG$signal saved no settings"
    [[ $(stored_mark_length) == 15 ]] ||
        fail "SIG$signal saved the mark length \"$(stored_mark_length)\""
    xs_stop_xvfb
done

# Sets main and box to the main window and the message box over it, both of the application's
# title; the main window is the one of the content's width.
main_and_box() {
    local ids id width height
    main='' box=''
    ids=$(xdotool search --onlyvisible --name "^${TL_TITLE}\$" 2>/dev/null) || return 1
    for id in $ids; do
        read -r _ _ width height < <(xs_geometry "$id")
        if ((width == TL_CONTENT_WIDTH && height > TL_CONTENT_HEIGHT)); then
            main=$id
        else
            box=$id
        fi
    done
    [[ -n $main && -n $box ]] && xprop -id "$box" WM_TRANSIENT_FOR | grep -qi "$(printf '0x%x' "$main")\$"
}

step "a preferences file that can be neither read nor written"
# A folder in the file's place: the window shows, then a message box over it says the settings
# could not be read; Ctrl+Q brings one saying they could not be saved, and the quit goes on
# after it.
rm -f "$prefs"
mkdir "$prefs"
xs_start_xvfb "$tmp"
("${app[@]}" >"$tmp/app-folder.out" 2>"$tmp/app-folder.err" </dev/null) &
TL_PID=$!
xs_wait_for "the main window and a message box over it" main_and_box
TL_WINDOW=$main
tl_dismiss_message_box "$box"
xs_running "$TL_PID" || fail "the application ended after the message"
xs_focus "$TL_WINDOW"
xs_keys ctrl+q
xs_wait_for "a message box over the main window" main_and_box
xs_running "$TL_PID" || fail "the application ended before the message was answered"
tl_dismiss_message_box "$box"
tl_wait_end || fail "the quit after a failed save did not end the application"
((TL_STATUS == 0)) || fail "the quit after a failed save ended with status $TL_STATUS"
rmdir "$prefs"
xs_stop_xvfb

step "the X server goes away under the window"
xs_start_xvfb "$tmp"
tl_start "$tmp/app-x.out" "$tmp/app-x.err" "${app[@]}"
kill -KILL "$XS_XVFB_PID"
wait "$XS_XVFB_PID" 2>/dev/null || true
XS_XVFB_PID=
tl_wait_end || fail "the application did not end after the display went away"
# 128 and above: killed by a signal, a crash among them.
((TL_STATUS < 128)) ||
    fail "the application ended with status $TL_STATUS after the display went away"
grep -qi 'segmentation\|abort' "$tmp/app-x.err" && fail "the application crashed: $(cat "$tmp/app-x.err")"

echo "e2e faults: signals save and end with 0; unreadable and unwritable settings are told;" \
    "a lost display ends without a crash"
