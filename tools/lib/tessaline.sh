# shellcheck shell=bash
# Driving the application's main window through the X server, for tools/run and the
# end-to-end test. Sourced after xsession.sh.

TL_TITLE='InDesign Tessaline'
# The content area under the menu bar has a fixed size and fixed controls; these are the
# controls' centres in it.
TL_CONTENT_WIDTH=338
TL_CONTENT_HEIGHT=104
declare -A TL_CONTROL=(
    [EditField1]='87 22'
    [EditField2]='87 48'
    [EditField3]='87 74'
    [PopupMenu1]='260 22'
    [RadioButton1]='245 48'
    [RadioButton2]='296 48'
    [PushButton1]='283 79'
)
TL_PID=
TL_WINDOW=
TL_MENU_HEIGHT=

# Starts the application (COMMAND, with its environment) and waits for its main window.
# Sets TL_PID, TL_WINDOW and TL_MENU_HEIGHT, the height of the menu bar above the content.
tl_start() { # STDOUT-FILE|- STDERR-FILE|- COMMAND...   ("-": the caller's own stream)
    local out=$1 err=$2 x y width height
    shift 2
    (
        [[ $out == - ]] || exec >>"$out"
        [[ $err == - ]] || exec 2>>"$err"
        exec "$@" </dev/null
    ) &
    TL_PID=$!
    TL_WINDOW=$(xs_wait_window "$TL_TITLE") || return 1
    read -r x y width height < <(xs_geometry "$TL_WINDOW")
    if ((width != TL_CONTENT_WIDTH || height <= TL_CONTENT_HEIGHT)); then
        echo "the main window is ${width}x$height; expected $TL_CONTENT_WIDTH wide, with a menu" \
            "bar over $TL_CONTENT_HEIGHT of content" >&2
        return 1
    fi
    TL_MENU_HEIGHT=$((height - TL_CONTENT_HEIGHT))
}

tl_click() { # CONTROL
    local x y
    read -r x y <<<"${TL_CONTROL[$1]}"
    xs_click "$TL_WINDOW" "$x" $((y + TL_MENU_HEIGHT))
}

tl_set_field() { # CONTROL TEXT
    tl_click "$1"
    xs_keys ctrl+a
    xs_type "$2"
}

# Picks a row of the colour pop-up as a user does from the keyboard: open it, go to the top,
# down to the row, Return.
tl_choose_colour() { # ROW (0 is the first)
    local keys=(Home) i
    for ((i = 0; i < $1; i++)); do keys+=(Down); done
    tl_click PopupMenu1
    xs_keys "${keys[@]}" Return
}

tl_press_create() {
    tl_click PushButton1
}

# Waits for the message box over the main window and prints its id.
tl_wait_message_box() {
    xs_wait_window "$TL_TITLE" "$TL_WINDOW"
}

tl_dismiss_message_box() { # BOX
    xs_focus "$1"
    xs_keys Return
    xs_wait_for "the message box to close" xs_window_gone "$1"
}

# Waits for the application to end and leaves its exit status in TL_STATUS.
tl_wait_end() {
    TL_STATUS=0
    xs_wait_for "the application to end" xs_exited "$TL_PID" || return 1
    wait "$TL_PID" || TL_STATUS=$?
    TL_PID=
}

# Waits for the application to end; fails unless it ends with status 0.
tl_wait_exit() {
    tl_wait_end || return 1
    if ((TL_STATUS != 0)); then
        echo "the application ended with status $TL_STATUS" >&2
        return 1
    fi
}

tl_quit() {
    xs_focus "$TL_WINDOW"
    xs_keys ctrl+q
    tl_wait_exit
}

tl__quit_or_message() {
    xs_exited "$TL_PID" || xs__find_window "$TL_TITLE" "$TL_WINDOW"
}

# Quits right after 作成 was pressed: the application takes the quit only once the command is
# over. A message box that the command showed instead is printed, dismissed, and the quit
# repeated; while the box is up the first Ctrl+Q went to a blocked window and was dropped.
tl_quit_after_create() {
    local box text
    XS_FOUND=
    xs_focus "$TL_WINDOW"
    xs_keys ctrl+q
    xs_wait_for "the application to quit or show a message" tl__quit_or_message
    if xs_running "$TL_PID" && [[ -n $XS_FOUND ]]; then
        box=$XS_FOUND
        text=$(xs_message_text "$box") || return 1
        echo "The application says: $text"
        tl_dismiss_message_box "$box"
        tl_quit
    else
        tl_wait_exit
    fi
}

# The text of a field, read through the clipboard.
tl_field_text() { # CONTROL
    local x y
    read -r x y <<<"${TL_CONTROL[$1]}"
    xs_copy_text "$TL_WINDOW" "$x" $((y + TL_MENU_HEIGHT))
}
