#!/usr/bin/env bash
# The demonstration program in a window on a private X server, as a user meets it:
#  - playing the user, it must scan the stack and end with its summary "OK";
#  - left to a user (--interactive), who presses Scan and then Exit from the keyboard without choosing an
#    image type: the panel's own type, Gray-B/W, writes no rear image, and the summary judges each
#    document by the type it was scanned with; one who stops the loop with Quit and sets the scan number
#    back hears which documents wrote over the images of which;
#  - a start the API refuses shows its boxes in the window (answered here with Return), and the last
#    word points there; Ctrl-C (SIGINT) while its retry question waits for the user ends the run at once;
#  - a display that goes away while the program scans ends it with the summary of what it wrote and a
#    status of its own, 3.
# Skipped (77) where no X server can be started.
set -euo pipefail
program=$(realpath "$1")
command -v xvfb-run >/dev/null || exit 77
command -v xdotool >/dev/null || exit 77
run=$(mktemp -d)
xvfb=""
trap 'rm -rf "$run"; [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
expect() { grep -qF -- "$1" <<<"$out" || fail "no \"$1\" in the output"; }
# The X libraries keep their own allocations to the end of the process.
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0

mkdir "$run/played"
out=$(cd "$run/played" && xvfb-run -a -s "-screen 0 1024x768x24" "$program" --x11 --cheques 2 2>&1) || { echo "$out"; exit 1; }
echo "$out"
grep -q "X11 window" <<<"$out"
grep -q "^lumivex: OK" <<<"$out"
test -f "$run/played/Images/f0000002.tif"

# The user's side of a run (inside xvfb-run): starts the program in the background, presses keys on its
# windows and waits for it to end. KEYS runs once the frame is up; the program's output lands in
# $dir/out.
user_session() {
  local dir=$1 keys=$2
  shift 2
  cat >"$dir/session.sh" <<'SESSION'
set -u
dir=$1 keys=$2
shift 2
cd "$dir"
# Job control on while it starts: a background job of a script would otherwise ignore SIGINT. The output
# is appended to, so that the lines the session adds are not written over.
set -m
"$@" >>"$dir/out" 2>&1 &
pid=$!
set +m
# Keys go to the window under the pointer (there is no window manager): the middle of the screen, where
# the frame is and where the boxes come up.
xdotool mousemove 512 384
press() { xdotool key "$@"; }
# Waits for a window of that name while the program runs: one that ended without it (a display it could
# not open) ends the wait, and the session goes on to its end and shows why.
window() {
  for _ in $(seq 600); do
    xdotool search --onlyvisible --name "$1" >/dev/null 2>&1 && return
    kill -0 "$pid" 2>/dev/null || return
    sleep 0.1
  done
}
micr() { grep -c 'MICR Code Line' "$dir/out" || true; }
# KEYS may return early (a program that has ended takes no keys).
user() { eval "$keys"; }
user
for _ in $(seq 600); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && { kill "$pid"; echo "the program did not end" >>"$dir/out"; }
wait "$pid"
echo "status $?" >>"$dir/out"
SESSION
  # No key repeats: on a loaded machine a key the session presses can stay down past the repeat delay,
  # and a repeated Tab or digit lands elsewhere. No reset: a server resets when its last client leaves,
  # and the session's first xdotool call may leave while the program is still connecting, which then
  # finds no display ("no X display could be opened" on a server the session's xdotool reached).
  xvfb-run -a -s "-screen 0 1024x768x24 -ardelay 60000 -noreset" bash "$dir/session.sh" "$dir" "$keys" "$@"
  out=$(cat "$dir/out")
  echo "--- $*"
  echo "$out"
}

# Scan, then Exit: the focus starts in the scan number; Tab reaches Scan, and Tab again Exit, which acts
# once the loop has ended (the feeder empty after the third cheque).
dir=$run/interactive
mkdir "$dir"
user_session "$dir" '
  window Brevants
  sleep 1
  press Tab Return
  for _ in $(seq 600); do [ "$(micr)" -ge 3 ] && break; sleep 0.1; done
  press Tab
  for _ in $(seq 60); do kill -0 "$pid" 2>/dev/null || break; press Return; sleep 1; done' \
  "$program" --x11 --interactive --cheques 3
expect "3 cheques fed, 3 documents logged, 3 front and 0 rear images written, 3 code lines equal"
expect "lumivex: OK"
expect "status 0"
test -f "$dir/Images/f0000003.tif" && test -f "$dir/Images/f0000003.jpg" || fail "no Gray-B/W front pair"

# A user who quits the loop after the first documents, sets the scan number back to 1, scans some more and
# quits again: the later documents write over the first ones' images, and the summary says so. Quit is the
# Scan button pressed again (it keeps the focus); the scan number is reached by Tab from there, past the
# panel's other 18 stops (Exit, Eject, the image types with the threshold, the options, the double-feed
# modes). Each Quit is pressed once its loop shows "Scanning Started": the loop's first step is posted by
# then, so it scans at least one document. How many more it scans before Quit reaches it is the user's
# reaction time against the scanner's pace (a document in 30 to 60 ms in Release): the stack is far larger
# than a slow user lets through, since a Quit that comes after the feeder ran empty is a click on Scan, with
# nothing left to scan. The cheques never fed cost nothing: the simulator makes each as it is fed.
cheques=200
dir=$run/number-set-back
mkdir "$dir"
user_session "$dir" '
  window Brevants
  kill -0 "$pid" 2>/dev/null || return
  sleep 1
  loops() { grep -c "Scanning Started" "$dir/out" || true; }
  # The loop ends after the document in hand: the scan number is typed once nothing more came for 3 s, or
  # the loop would write its own over the typed one (and take the Scan click as a Quit).
  settled() { local n; n=$(micr); sleep 3; [ "$(micr)" -eq "$n" ]; }
  press Tab Return
  for _ in $(seq 6000); do [ "$(loops)" -ge 1 ] && break; sleep 0.01; done
  press Return
  for _ in $(seq 300); do [ "$(micr)" -ge 1 ] && break; sleep 0.1; done
  for _ in $(seq 20); do settled && break; done
  first=$(micr)
  echo "session: the first loop scanned $first" >>"$dir/out"
  press $(printf "Tab %.0s" $(seq 19)) $(printf "BackSpace %.0s" $(seq 10)) 1 Tab Return
  for _ in $(seq 6000); do [ "$(loops)" -ge 2 ] && break; sleep 0.01; done
  press Return
  for _ in $(seq 300); do [ "$(micr)" -gt "$first" ] && break; sleep 0.1; done
  for _ in $(seq 20); do settled && break; done
  echo "session: the second loop scanned $(($(micr) - first))" >>"$dir/out"
  press Tab
  for _ in $(seq 60); do kill -0 "$pid" 2>/dev/null || break; press Return; sleep 1; done' \
  "$program" --x11 --interactive --cheques $cheques
first=$(sed -n 's/^session: the first loop scanned \([0-9]*\)$/\1/p' <<<"$out")
second=$(sed -n 's/^session: the second loop scanned \([0-9]*\)$/\1/p' <<<"$out")
[ "${first:-0}" -ge 1 ] && [ "${second:-0}" -ge 1 ] && [ $((first + second)) -lt $cheques ] ||
  fail "the loops scanned ${first:-?} and ${second:-?} of $cheques cheques: a Quit came too early or too late"
# The second loop numbers its documents from 1: each of the first loop's documents whose number it reaches
# is written over, once.
over=$((first < second ? first : second))
expect "$((first + second)) cheques fed, $((first + second)) documents logged"
expect "lumivex: document $((first + 1)) wrote over the images of document 1 (.\images\f0000001.tif)"
last=$(printf "f%07d.tif" $over)
expect "lumivex: document $((first + over)) wrote over the images of document $over (.\images\\$last)"
[ "$(grep -c "wrote over the images" <<<"$out")" -eq "$over" ] || fail "not $over documents written over"
expect "lumivex: MISMATCH"

# A start the API refuses at once (a copy of the program without the device library beside it): the retry
# question and the failure box are answered in the window, and the program names the library and where it
# was looked for.
dir=$run/refused
mkdir -p "$dir" "$run/bin"
cp "$program" "$run/bin/lumivex"
user_session "$dir" '
  for _ in $(seq 60); do kill -0 "$pid" 2>/dev/null || break; press Return; sleep 1; done' \
  "$run/bin/lumivex" --x11 --cheques 2
expect "the scanner did not start (working folder $dir); the device library Qv6Dll.dll could not be loaded: it was looked for in $run/bin (the program's folder)"
expect "status 2"

# Ctrl-C while a box of the start waits for the user (the retry question of that start; the storage
# check's box when Images is a file): the run ends at once, as a headless one does, with the summary of a
# run that scanned nothing and the signal's status.
while IFS='|' read -r name box binary; do
  dir=$run/stopped-at-$name
  mkdir -p "$dir"
  [ "$name" = storage ] && echo "not a folder" >"$dir/Images"
  user_session "$dir" '
    window "'"$box"'"
    kill -INT "$pid"
    for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    if kill -0 "$pid" 2>/dev/null; then
      echo "still running 10 s after SIGINT" >>"$dir/out"
      for _ in $(seq 60); do kill -0 "$pid" 2>/dev/null || break; press Return; sleep 1; done
    fi' \
    "$binary" --x11 --cheques 2
  ! grep -q "still running" <<<"$out" || fail "SIGINT did not end the run while the $name box was up"
  expect "lumivex: stopped by SIGINT after 0 documents"
  expect "status 130"
done <<TABLE
question|Quit Lumivex?|$run/bin/lumivex
storage|/Images\$|$program
TABLE

# The X server ends while the program plays the user: Xlib cannot go on with the display, and the program
# ends with the summary of the documents written so far and status 3 (not 1, the status of a mismatch). Its
# last line counts the documents written, not those fed: on the QV640, which the program leaves feeding
# the next document when a document's scan returns, the scanner has always fed one more than were written.
dir=$run/display-lost
mkdir "$dir"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$dir/display" 2>/dev/null &
xvfb=$!
for _ in $(seq 100); do [ -s "$dir/display" ] && break; sleep 0.1; done
(cd "$dir" && DISPLAY=:$(cat "$dir/display") exec "$program" --x11 --cheques 200 --model QV640 >"$dir/out" 2>&1) &
pid=$!
for _ in $(seq 600); do [ "$(grep -c 'MICR Code Line' "$dir/out" 2>/dev/null)" -ge 2 ] && break; sleep 0.1; done
kill "$xvfb"
wait "$xvfb" || true
xvfb=""
for _ in $(seq 600); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && { kill -KILL "$pid"; fail "the program did not end when its display went away"; }
status=0
wait "$pid" || status=$?
out=$(cat "$dir/out")
echo "--- display gone (status $status)"
echo "$out"
[ "$status" -eq 3 ] || fail "the lost display ended the program with status $status"
expect "lumivex: the X display went away after"
fed=$(sed -n 's/^lumivex: \([0-9]*\) cheques\? fed, \([0-9]*\) documents\? logged.*/\1 \2/p' <<<"$out")
read -r nfed nlogged <<<"$fed"
[ "${nlogged:-0}" -ge 2 ] && [ "$nfed" -lt 200 ] || fail "no summary of the documents written: \"$fed\""
expect "lumivex: the X display went away after $nlogged document"
! grep -q "^lumivex: OK" <<<"$out" || fail "a run the display cut short said OK"
