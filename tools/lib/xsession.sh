# shellcheck shell=bash
# X session helpers, sourced by tools/run and the end-to-end test: a private Xvfb that only
# holders of a fresh cookie may use, waits that always end, and input through xdotool.
# Needs xvfb, xauth, xdotool, x11-utils and xclip. Callers run with `set -euo pipefail`; the
# helpers that print also fail by themselves, as errexit does not reach into $(...).

# The longest any single wait may take, in seconds.
XS_TIMEOUT=${XS_TIMEOUT:-30}
XS_XVFB_PID=

xs_require_programs() {
    local program missing=()
    for program in "$@"; do
        command -v "$program" >/dev/null || missing+=("$program")
    done
    if ((${#missing[@]})); then
        echo "missing programs: ${missing[*]} (tools/setup-debian installs them)" >&2
        return 1
    fi
}

# Runs COMMAND until it succeeds; fails once $XS_TIMEOUT seconds have passed.
xs_wait_for() { # DESCRIPTION COMMAND...
    local what=$1 deadline=$((SECONDS + XS_TIMEOUT))
    shift
    until "$@"; do
        if ((SECONDS >= deadline)); then
            echo "timed out after ${XS_TIMEOUT}s waiting for $what" >&2
            return 1
        fi
        sleep 0.05
    done
}

xs_running() { # PID
    kill -0 "$1" 2>/dev/null
}

xs_exited() { # PID
    ! xs_running "$1"
}

# Ends a process this shell started: politely first, then for certain.
xs_stop_process() { # PID
    local pid=$1
    xs_running "$pid" || { wait "$pid" 2>/dev/null || true; return 0; }
    kill -TERM "$pid" 2>/dev/null || true
    if ! XS_TIMEOUT=5 xs_wait_for "process $pid to end" xs_exited "$pid" 2>/dev/null; then
        kill -KILL "$pid" 2>/dev/null || true
    fi
    wait "$pid" 2>/dev/null || true
}

# Up and ours: it answers with our cookie. Taking a connection also means it is past its start,
# where it may still find the display taken and end.
xs__xvfb_settled() { # DISPLAY
    xs_exited "$XS_XVFB_PID" || DISPLAY=:$1 timeout 5 xwininfo -root >/dev/null 2>&1
}

# Starts Xvfb on a free display from :100 to :199, with its cookie in DIR/xauthority and its log
# in DIR/xvfb.log; exports DISPLAY and XAUTHORITY. Runs side by side start from different numbers;
# one that loses a display to another all the same sees Xvfb end and tries the next.
xs_start_xvfb() { # DIR
    local dir=$1 first=$((RANDOM % 100)) i display
    export XAUTHORITY=$dir/xauthority
    : >"$XAUTHORITY"
    for ((i = 0; i < 100; i++)); do
        display=$((100 + (first + i) % 100))
        [[ -e /tmp/.X$display-lock || -e /tmp/.X11-unix/X$display ]] && continue
        xauth -q -f "$XAUTHORITY" add ":$display" MIT-MAGIC-COOKIE-1 "$(mcookie)"
        # -noreset: otherwise each time its last client leaves, the server resets, and a client
        # that comes just then is turned away.
        Xvfb ":$display" -nolisten tcp -noreset -auth "$XAUTHORITY" -screen 0 1280x800x24 \
            </dev/null >/dev/null 2>"$dir/xvfb.log" &
        XS_XVFB_PID=$!
        xs_wait_for "Xvfb on :$display" xs__xvfb_settled "$display" || { xs_stop_xvfb; return 1; }
        if xs_running "$XS_XVFB_PID"; then
            export DISPLAY=:$display
            return 0
        fi
        wait "$XS_XVFB_PID" 2>/dev/null || true
        XS_XVFB_PID=
        if ! grep -qE 'already (active|running)' "$dir/xvfb.log"; then
            echo "Xvfb did not start:" >&2
            cat "$dir/xvfb.log" >&2
            return 1
        fi
    done
    echo "no free X display from :100 to :199" >&2
    return 1
}

xs_stop_xvfb() {
    [[ -n $XS_XVFB_PID ]] || return 0
    xs_stop_process "$XS_XVFB_PID"
    XS_XVFB_PID=
}

# Sets XS_FOUND to the one visible window titled exactly TITLE that is none of EXCEPT.
xs__find_window() { # TITLE [EXCEPT...]
    local title=$1 id candidates=()
    shift
    for id in $(xdotool search --onlyvisible --name "^${title}\$" 2>/dev/null); do
        [[ " $* " == *" $id "* ]] || candidates+=("$id")
    done
    ((${#candidates[@]} == 1)) && XS_FOUND=${candidates[0]}
}

# Waits for the one visible window titled exactly TITLE, leaving out the windows EXCEPT; prints its id.
xs_wait_window() { # TITLE [EXCEPT...]
    XS_FOUND=
    xs_wait_for "a window titled \"$1\"" xs__find_window "$@" || return 1
    echo "$XS_FOUND"
}

xs_window_gone() { # WINDOW
    ! xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'
}

# Prints "X Y WIDTH HEIGHT" of a window, its position on the screen.
xs_geometry() { # WINDOW
    xdotool getwindowgeometry --shell "$1" |
        awk -F= '{ v[$1] = $2 } END { print v["X"], v["Y"], v["WIDTH"], v["HEIGHT"] }'
}

# Input goes to the window as a click-to-focus desktop would send it: focus, then the pointer.
xs_focus() { # WINDOW
    xdotool windowfocus --sync "$1"
}

xs_click() { # WINDOW X Y   (relative to the window)
    xs_focus "$1"
    xdotool mousemove --sync --window "$1" "$2" "$3" click 1
}

xs_keys() { # KEY...   (xdotool names: ctrl+a, Return, Down)
    xdotool key --delay 30 "$@"
}

xs_type() { # TEXT
    xdotool type --delay 30 -- "$1"
}

xs_screenshot() { # GRABWINDOW-PROGRAM OUTPUT.png [WINDOW]
    "$1" "$2" ${3:+"$3"}
}

xs_clipboard() {
    xclip -selection clipboard -out 2>/dev/null
}

xs__clipboard_is() { # TEXT
    [[ $(xs_clipboard) == "$1" ]]
}

xs__clipboard_replaced() { # OLD-TEXT
    local text
    text=$(xs_clipboard) && [[ $text != "$1" ]]
}

# Prints the text of the text control at X,Y in a window: a click gives it the focus, then Select
# All and Copy put its text on the clipboard. The clipboard is first handed to a marker of our
# own, so that text left from before is never taken for the control's. As the copy comes only
# once the application has dealt with all input before it, the window is up to date afterwards.
xs_copy_text() { # WINDOW X Y
    local marker="(nothing copied $RANDOM$RANDOM)"
    # xclip keeps the marker until the application takes the clipboard over, then ends by itself.
    xclip -selection clipboard -in <<<"$marker" >/dev/null 2>&1 || return 1
    xs_wait_for "the clipboard to hold the marker" xs__clipboard_is "$marker" || return 1
    xs_click "$1" "$2" "$3" || return 1
    xs_keys ctrl+a ctrl+c || return 1
    xs_wait_for "the copied text on the clipboard" xs__clipboard_replaced "$marker" || return 1
    xs_clipboard
}

# Prints the text of a Qt message box. Its label is selectable by mouse in Qt's Fusion style, the
# one on a bare X server; it stands at the top, right of the icon, with the buttons below.
xs_message_text() { # BOX
    local width
    read -r _ _ width _ < <(xs_geometry "$1")
    xs_copy_text "$1" $((width / 2)) 16
}
