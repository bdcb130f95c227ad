#!/usr/bin/env bash
# Installs the application and uses it as a user would, on a private X server: the three
# messages of the Create command, new settings typed in, marks drawn into the document, the
# quit that saves the window's place and the settings, and a second start that brings them back.
#   user_session_test.sh BUILD-DIR GRABWINDOW-PROGRAM
# shellcheck source-path=SCRIPTDIR/../..
set -euo pipefail
shopt -s inherit_errexit

build=$(cd "$1" && pwd)
grab=$2
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
out=$build/e2e
# shellcheck source=tools/lib/xsession.sh
source "$source_dir/tools/lib/xsession.sh"
# shellcheck source=tools/lib/tessaline.sh
source "$source_dir/tools/lib/tessaline.sh"
# shellcheck source=tests/e2e/report.sh
source "$source_dir/tests/e2e/report.sh"

xs_require_programs Xvfb xauth mcookie xdotool xwininfo xprop xclip python3 cmp
mkdir -p "$out"
rm -f "$out/failure-screen.png"
tmp=$(mktemp -d)

cleanup() {
    local status=$?
    if ((status != 0)) && [[ -n $XS_XVFB_PID ]] &&
        xs_screenshot "$grab" "$out/failure-screen.png" 2>/dev/null; then
        echo "screen at the failure: $out/failure-screen.png" >&2
    fi
    end_session "$status" "$tmp"
}
trap cleanup EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

# --- The installed application -----------------------------------------------------------
prefix=$tmp/prefix
"${CMAKE_COMMAND:-cmake}" --install "$build" --prefix "$prefix" >/dev/null
for installed in bin/tessaline libexec/tessaline/boxserch libexec/tessaline/makeline \
    libexec/tessaline/activate share/tessaline/sample-layout.svg; do
    [[ -e $prefix/$installed ]] || fail "the install has no $installed"
done

# --- Documents ---------------------------------------------------------------------------
# The application's document is a link that each step points at another file, as a user
# switches documents in the page-layout application while the tool stays open.
sample=$prefix/share/tessaline/sample-layout.svg
mkdir "$tmp/docs"
cp "$sample" "$tmp/docs/layout.svg"
sed 's/ data-selected="true"//' "$sample" >"$tmp/docs/nothing-selected.svg"
sed 's/ data-selected="true"/ transform="translate(5 0)"&/' "$sample" >"$tmp/docs/moved-frame.svg"
grep -q 'data-selected' "$tmp/docs/nothing-selected.svg" && fail "a frame is still selected"
grep -q 'transform="translate(5 0)" data-selected="true"' "$tmp/docs/moved-frame.svg" ||
    fail "the selected frame has no transform"
cp -r "$tmp/docs" "$tmp/pristine"
open_document=$tmp/open.svg
use_document() { ln -sfn "$1" "$open_document"; }

# The crop-mark lines of a document, one a line: x1 y1 x2 y2|swatch|weight|stroke.
marks_in() { # DOCUMENT
    python3 - "$1" <<'EOF'
import sys
import xml.etree.ElementTree as ET

SVG = "{http://www.w3.org/2000/svg}"
for group in ET.parse(sys.argv[1]).getroot().iter(SVG + "g"):
    if group.get("id") != "crop-marks":
        continue
    for line in group.findall(SVG + "line"):
        ends = " ".join(f"{float(line.get(a)):g}" for a in ("x1", "y1", "x2", "y2"))
        print("|".join((ends, line.get("data-swatch"), line.get("data-stroke-weight"),
                        line.get("stroke"))))
EOF
}

marks_count_is() { # DOCUMENT COUNT
    [[ $(marks_in "$1" | wc -l) -eq $2 ]]
}

# --- The user's session ------------------------------------------------------------------
home=$tmp/home
mkdir -p "$home" "$tmp/runtime"
chmod 700 "$tmp/runtime"
export XDG_RUNTIME_DIR=$tmp/runtime
unset QT_QPA_PLATFORM WAYLAND_DISPLAY
xs_start_xvfb "$tmp"

prefs=$home/.config/InDesign\ Tessaline.prefe
app=(env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u LC_ALL LANG=C.UTF-8 HOME="$home"
    LAYOUT_DOCUMENT="$open_document"
    # The update check goes to the build's endpoint, by default under .invalid, which no
    # resolver answers: it ends as "no update" without leaving the machine.
    "$prefix/bin/tessaline")

step "first start"
tl_start "$tmp/app1.out" "$tmp/app1.err" "${app[@]}"
main_window=$TL_WINDOW

# --- What the Create command says when it cannot draw --------------------------------------
# Each message comes in a modal box over the main window and leaves the document as it was.
check_message() { # DOCUMENT EXPECTED-TEXT
    local document=$1 expected=$2 box text
    step "作成 on $(basename "$document")"
    use_document "$document"
    tl_press_create
    box=$(tl_wait_message_box)
    xprop -id "$box" WM_TRANSIENT_FOR | grep -qi "$(printf '0x%x' "$main_window")\$" ||
        fail "the message box does not belong to the main window"
    xprop -id "$box" _NET_WM_STATE | grep -q _NET_WM_STATE_MODAL || fail "the message box is not modal"
    text=$(xs_message_text "$box")
    [[ $text == "$expected" ]] || fail "for $(basename "$document") the message was \"$text\"; expected \"$expected\""
    tl_dismiss_message_box "$box"
    if [[ -e $tmp/pristine/$(basename "$document") ]]; then
        cmp -s "$document" "$tmp/pristine/$(basename "$document")" ||
            fail "$(basename "$document") changed"
    else
        [[ ! -e $document ]] || fail "$(basename "$document") came into being"
    fi
}

check_message "$tmp/docs/nothing-selected.svg" 'Boxが選択されていません。'
check_message "$tmp/docs/missing.svg" $'エラーが起きました。\nドキュメントが正しく開いているか確認して下さい。'
check_message "$tmp/docs/moved-frame.svg" 'Boxを正しく読み取る事が出来ませんでした。'

# --- New settings, and the marks they draw -----------------------------------------------
step "new settings, then 作成 on layout.svg"
use_document "$tmp/docs/layout.svg"
tl_set_field EditField1 10
tl_set_field EditField2 0.5
tl_set_field EditField3 0
tl_choose_colour 2 # シアン
tl_click RadioButton1 # 有: centre marks, off on a first start
tl_press_create
xs_wait_for "16 marks in the document" marks_count_is "$tmp/docs/layout.svg" 16

step "window moved, then Ctrl+Q"
# Somewhere else than the first start's place, so that coming back there means something.
xdotool windowmove "$TL_WINDOW" 120 90
window_at() { # WINDOW X Y
    local x y
    read -r x y _ < <(xs_geometry "$1")
    ((x == $2 && y == $3))
}
xs_wait_for "the window at 120,90" window_at "$TL_WINDOW" 120 90
menu_height=$TL_MENU_HEIGHT
tl_quit

# The selected frame: top 40, left 30, bottom 140, right 180. Marks 10 long; with no bleed only
# the edges get corner marks; then the centre marks and their bars, 15 either side of the
# centre (105, 90) and 5 out from the frame.
cyan='C=100 M=0 Y=0 K=0|0.5 pt|cyan'
expected_marks="30 30 30 40|$cyan
30 140 30 150|$cyan
20 40 30 40|$cyan
180 40 190 40|$cyan
180 30 180 40|$cyan
180 140 180 150|$cyan
20 140 30 140|$cyan
180 140 190 140|$cyan
105 30 105 40|$cyan
105 140 105 150|$cyan
20 90 30 90|$cyan
180 90 190 90|$cyan
90 35 120 35|$cyan
90 145 120 145|$cyan
25 75 25 105|$cyan
185 75 185 105|$cyan"
marks=$(marks_in "$tmp/docs/layout.svg")
[[ $marks == "$expected_marks" ]] ||
    fail "the marks drawn:"$'\n'"$(diff <(echo "$expected_marks") <(echo "$marks") || true)"

# Left and top of the content, under the menu bar; its size; the fields; the colour; centre marks.
printf '120\r%d\r338\r104\r10\r0.5\r0\rシアン\r有\n' $((90 + menu_height)) >"$tmp/expected.prefe"
cmp "$tmp/expected.prefe" "$prefs" ||
    fail "preferences: $(od -c "$prefs" | head -8)"

# --- The second start ----------------------------------------------------------------------
step "second start"
tl_start "$tmp/app2.out" "$tmp/app2.err" "${app[@]}"
window_at "$TL_WINDOW" 120 90 || fail "the window came back at $(xs_geometry "$TL_WINDOW")"
((TL_MENU_HEIGHT == menu_height)) || fail "the menu bar is $TL_MENU_HEIGHT high, was $menu_height"
for field in EditField3:0 EditField2:0.5 EditField1:10; do
    text=$(tl_field_text "${field%%:*}")
    [[ $text == "${field#*:}" ]] || fail "${field%%:*} came back as \"$text\""
done
# The copy above comes only after the window is drawn.
xs_screenshot "$grab" "$tmp/main-window.png" "$TL_WINDOW"
[[ $(head -c 8 "$tmp/main-window.png" | od -An -tx1 | tr -d ' \n') == 89504e470d0a1a0a ]] ||
    fail "the screenshot is no PNG"
cp "$tmp/main-window.png" "$out/.main-window.png.$$"
mv "$out/.main-window.png.$$" "$out/main-window.png"
# The file was read before the window showed; what the quit writes now is what was restored.
rm "$prefs"
tl_quit
cmp "$tmp/expected.prefe" "$prefs" || fail "restored preferences: $(od -c "$prefs" | head -8)"
marks=$(marks_in "$tmp/docs/layout.svg")
[[ $marks == "$expected_marks" ]] || fail "the document changed without a Create"

echo "e2e: messages, marks, preferences and restart all as expected; screenshot $out/main-window.png"
