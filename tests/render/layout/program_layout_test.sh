#!/bin/sh
# The program writes its window layout at exit: the whole document, keys
# sorted, two-space indent, one final newline, no temporary file left; a
# layout that cannot be written is a warning and the exit stays 0.
#   program_layout_test.sh QUENMARLINUX
out="$TMPDIR/stdout.txt"
. "$(dirname "$0")/../../support/guiscript.sh"
log="$TMPDIR/infolog.txt"

program() {  # in a subshell: it becomes the program
    exec "$guitest" gl-exec "$bin" "$@"
}

# run_and_quit STATEFILE: starts the program, quits it by SIGTERM; prints
# the exit status.
run_and_quit() {
    rm -f "$log"
    program "--info-log=$log" "--window-state=$1" >"$out" 2>&1 &
    pid=$!
    if ! "$guitest" wait-for "$log" 'Core\.MainLoop\(\)' 300; then
        fail "no Core.MainLoop() line"
        cat "$out" >&2
        kill "$pid" 2>/dev/null
    else
        kill -TERM "$pid"
    fi
    wait "$pid"
    echo $?
}

# 1. A written layout.
state_dir="$TMPDIR/state"
state="$state_dir/window-state.json"
status=$(run_and_quit "$state")
[ "$status" = 0 ] || fail "exit status $status"
if [ ! -s "$state" ]; then
    fail "no window layout written"
else
    python3 - "$state" <<'PY' || fail "window layout is not as written by the framework"
import json, sys
text = open(sys.argv[1], encoding="utf-8").read()
doc = json.loads(text)
def check(ok, what):
    if not ok:
        print("FAIL:", what, file=sys.stderr)
        sys.exit(1)
check(text.endswith("}\n") and not text.endswith("\n\n"), "one final newline")
check(text == json.dumps(doc, indent=2, sort_keys=True, ensure_ascii=False) + "\n",
      "sorted keys with two-space indent")
check(doc["schema"] == 4 and doc["layout_revision"] == 24, "schema 4, layout revision 24")
check(doc["gfx_preset"] == "1600x900", "graphics preset of the start size")
check(doc["ui_scale"] == 1.0 and doc["global_status_bar_height_px"] == 69, "zoom and status band")
check(doc["top_panel_rows"] == 3 and doc["transform_edit_enabled"] is False, "panel rows and edit mode")
check(doc["draw_order"] == [1], "draw order of the lobby window")
check(len(doc["windows"]) == 1, "one window")
w = doc["windows"][0]
check(w["id"] == 1 and [w["x1"], w["y1"], w["x2"], w["y2"]] == [-1.0, 1.0, 1.0, -1.0], "full-viewport rectangle")
check(w["active"] and w["visible"] and not w["iconified"] and not w["maximized"], "window flags")
for c in w["children"]:
    check(isinstance(c["key"], int) and c["state"]["id"] == c["key"] and "type" in c["state"], "widget state")
PY
fi
left=$(ls -A "$state_dir" | grep -v '^window-state.json$')
[ -z "$left" ] || fail "files left beside the layout: $left"

# 2. A layout that cannot be written: a folder stands in its place.
blocked="$TMPDIR/blocked/window-state.json"
mkdir -p "$blocked/inside"
status=$(run_and_quit "$blocked")
[ "$status" = 0 ] || fail "exit status $status with an unwritable layout"
grep -q -F "(WW) Velloc::SaveWindowState() failed to write '$blocked'" "$log" ||
    fail "no warning about the unwritable layout"
[ -d "$blocked/inside" ] || fail "the folder in the layout's place was touched"
left=$(ls -A "$TMPDIR/blocked" | grep -v '^window-state.json$')
[ -z "$left" ] || fail "files left beside the unwritable layout: $left"

if [ $failures -gt 0 ]; then
    echo "--- log" >&2
    tail -n 30 "$log" >&2
    exit 1
fi
echo "program layout: all checks passed"
