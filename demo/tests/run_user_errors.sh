#!/usr/bin/env bash
# The demonstration program as a new user meets it: each bad option, --help, --interactive with no display,
# a working folder that cannot be written (read-only, read-only with a writable drivers/, full, nearly
# full), one that was removed, one whose name holds a backslash, one whose path is too long for the
# scanner's start, an images folder an earlier run filled, a device library that is missing or does not
# load, and a stop by SIGINT or SIGTERM on each kind of feeding (also during the start). Each refusal names
# what is wrong, exits non-zero within seconds and leaves nothing behind.
set -euo pipefail
program=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# run DIR EXPECTED-STATUS ARGS...: runs the program in DIR; its output lands in $out. A refusal must come
# within `limit` seconds (10 unless set).
run() {
  local dir=$1 want=$2
  shift 2
  local start status=0
  start=$(date +%s)
  out=$(cd "$dir" && timeout 120 "$program" "$@" 2>&1) || status=$?
  echo "--- lumivex $* (status $status)"
  echo "$out"
  [ "$status" -eq "$want" ] || fail "lumivex $*: status $status, not $want"
  [ $(($(date +%s) - start)) -le "${limit:-10}" ] || fail "lumivex $*: took longer than ${limit:-10} s"
}
expect() { grep -qF -- "$1" <<<"$out" || fail "no \"$1\" in the output"; }

# ---- folders (run again inside a private mount namespace, below)
if [ "${LUMIVEX_IN_NAMESPACE:-}" = 1 ]; then
  trap 'for m in "$work"/*; do umount -R "$m" 2>/dev/null || true; done; rm -rf "$work"' EXIT
  ro=$work/readonly
  mkdir "$ro"
  mount -t tmpfs -o size=1m tmpfs "$ro"
  mount -o remount,ro "$ro"
  run "$ro" 2 --headless --cheques 2
  expect "cannot write in the working folder $ro"
  expect "Read-only file system"

  # Read-only with a writable drivers/ beside: refused before the scanner starts.
  rod=$work/readonly-drivers
  mkdir "$rod"
  mount -t tmpfs -o size=1m tmpfs "$rod"
  mkdir "$rod/drivers"
  mount -o remount,ro "$rod"
  mount -t tmpfs -o size=4m tmpfs "$rod/drivers"
  run "$rod" 2 --headless --cheques 2
  expect "cannot write in the working folder $rod"
  [ -z "$(ls -A "$rod/drivers")" ] || fail "files left in drivers/"

  full=$work/full
  mkdir "$full"
  mount -t tmpfs -o size=64k tmpfs "$full"
  dd if=/dev/zero of="$full/filler" bs=4k 2>/dev/null || true
  run "$full" 2 --headless --cheques 2
  expect "cannot write in the working folder $full"
  expect "No space left on device"

  # Room for the program's first files (its drivers/ with the simulator's firmware, its set-up file) but
  # not for those of the scanner's start: refused at once, saying that no space is left (16k, 20k); where
  # a probe of that room passes and the start still runs out (24k, whose start needs a third block while
  # the API rewrites a file), the start fails at once and the program says that no space is left instead
  # of leaving the boxes' word that the scanner is missing. Nothing is left behind.
  for size in 16k 20k 24k; do
    tight=$work/start-$size
    mkdir "$tight"
    mount -t tmpfs -o size=$size tmpfs "$tight"
    run "$tight" 2 --headless --cheques 2
    expect "no space is left"
    expect "(working folder $tight)"
    [ -z "$(ls -A "$tight")" ] || fail "left on the $size disk: $(ls -A "$tight")"
  done

  # Room for the program's first file but not for the simulator's firmware: a refusal that names the
  # folder and takes back what it made.
  # And room for a few cheques only: the scan stops with the disk's error and the summary says that no
  # space is left, whatever error the API gave (a gray scan's JPEG writer reports "Error Compression or
  # File Creation") and however few bytes remain. A 200k disk holds about 20 B/W cheques, which a
  # sanitizer build on a loaded machine takes up to two seconds each to scan: the bound tells an end from
  # a hang, not a fast machine from a slow one.
  for run in 8k:bw 48k:bw 200k:bw 48k:gray 200k:gray; do
    size=${run%:*} type=${run#*:}
    tight=$work/tight-$size-$type
    mkdir "$tight"
    mount -t tmpfs -o size=$size tmpfs "$tight"
    status=0
    out=$(cd "$tight" && timeout 180 "$program" --headless --cheques 100 --image-type "$type" 2>&1) || status=$?
    echo "--- $size $type: status $status"
    echo "$out"
    [ "$status" -ne 0 ] || fail "a $size disk ended with status 0"
    [ "$status" -ne 124 ] || fail "a $size disk did not end within 180 s"
    [ "$status" -lt 128 ] || fail "a $size disk ended by a signal"
    expect "$tight"
    if grep -q "cheques\? fed" <<<"$out"; then
      expect "lumivex: no space is left for the images on the file system of the working folder $tight"
    fi
  done
  exit 0
fi


# ---- options: the bad argument and what is allowed, nothing made
empty=$work/options
mkdir "$empty"
while IFS='|' read -r args said allowed; do
  # shellcheck disable=SC2086
  run "$empty" 2 --headless $args
  expect "$said"
  expect "$allowed"
  expect "usage: lumivex"
  [ -z "$(ls -A "$empty")" ] || fail "lumivex $args left $(ls -A "$empty")"
done <<'TABLE'
--cheques 0|"0"|from 1 to 100000
--cheques abc|"abc"|from 1 to 100000
--cheques 100001|"100001"|from 1 to 100000
--cheques|--cheques needs a value|usage
--image-type color|"color"|bw, gray or graybw
--bogus|unknown option "--bogus"|--help describes the options
--x11|--headless and --x11 exclude each other|choose one
--model QV999|unknown model "QV999"|QV600, QV605, QV620, QV630, QV640, QV840, RM70, RM70KF
--interactive|--interactive leaves the panel to a user, which needs a window|drop --headless
TABLE
run "$empty" 0 --help
for option in --headless --x11 --cheques --model --image-type --interactive "1 to 100000" "Exit status"; do
  expect "$option"
done
[ -z "$(ls -A "$empty")" ] || fail "--help left $(ls -A "$empty")"

# ---- a panel left to a user needs a window: with no display the program says so at once
out=$(cd "$empty" && env -u DISPLAY timeout 20 "$program" --interactive 2>&1) && fail "--interactive ran with no display"
echo "--- --interactive, no DISPLAY"
echo "$out"
expect "--interactive leaves the panel to a user, which needs a window, but no X display could be opened (DISPLAY is not set)"
[ -z "$(ls -A "$empty")" ] || fail "--interactive with no display left $(ls -A "$empty")"

# ---- a working folder that was removed: named as gone, and nothing is made anywhere else
gone=$work/gone
mkdir "$gone"
status=0
out=$(cd "$gone" && rmdir "$gone" && timeout 20 "$program" --headless --cheques 1 2>&1) || status=$?
echo "--- removed working folder (status $status)"
echo "$out"
[ "$status" -eq 2 ] || fail "a removed working folder gave status $status"
expect "the working folder cannot be found (No such file or directory): it was removed"

# ---- a working folder whose name holds a backslash: refused at once, naming it; nothing is made in it or
# in the folders its name would lead to
odd=$work/a\\b
mkdir "$odd"
run "$odd" 2 --headless --cheques 1
expect "the working folder $odd has a \"\\\" in its name"
[ -z "$(ls -A "$odd")" ] || fail "left in $odd: $(ls -A "$odd")"
[ "$(ls -A "$work" | grep -c '^a')" -eq 1 ] || fail "made beside it: $(ls -A "$work")"

# ---- a working folder whose path is too long for the scanner's start (its firmware paths under the
# folder hold at most 255 characters, the longest name "RM70KFFIRMWARE.BIN"): one character more than the
# limit is refused at once, naming it, and leaves nothing; a folder at the limit starts the scanner with the
# longest firmware name
deep() {  # deep LENGTH: a new folder under $work whose absolute path has LENGTH characters
  local path=$work/long-$1
  while [ $((${#path} + 101)) -lt "$1" ]; do path=$path/$(printf 'd%.0s' $(seq 100)); done
  path=$path/$(printf 'e%.0s' $(seq $(($1 - ${#path} - 1))))
  mkdir -p "$path"
  echo "$path"
}
long=$(deep 229)
run "$long" 2 --headless --cheques 1 --model RM70KF
expect "the working folder $long is 229 characters long, longer than the 228 the scanner's start allows"
[ -z "$(ls -A "$long")" ] || fail "left in the long folder: $(ls -A "$long")"
limit=120
run "$(deep 228)" 0 --headless --cheques 1 --model RM70KF
limit=10

# ---- folders that cannot be written, on file systems of their own (a private mount namespace; as root
# the permission bits would not stop the program)
if [ "${LUMIVEX_IN_NAMESPACE:-}" != 1 ]; then
  if [ "$(id -u)" -eq 0 ]; then ns=(unshare -m --propagation private); else ns=(unshare -rm --propagation private); fi
  if "${ns[@]}" true 2>/dev/null; then
    LUMIVEX_IN_NAMESPACE=1 "${ns[@]}" "$0" "$1" || exit 1
  else
    echo "no private mount namespace here: the folder cases are not run"
  fi
fi
# ---- a scanner start the API refuses (its configuration files cannot be written): every box is answered
# and printed, the refusal names the folder, and what the start made goes again
dir=$work/refused-start
mkdir -p "$dir/qv6cfg.tmp" "$dir/qv8cfg.tmp"
status=0
out=$(cd "$dir" && timeout 90 "$program" --headless --cheques 2 2>&1) || status=$?
echo "--- refused start: status $status"
echo "$out"
[ "$status" -eq 2 ] || fail "a refused start ended with status $status"
expect 'lumivex: box "Quit Lumivex?": Try Initializing scanner with local firmware?'
expect 'lumivex: box "CREATE": ZARNInit => -125.  Is the ZARN on and connected?'
expect "the scanner did not start (working folder $dir)"
[ "$(ls -A "$dir" | tr '\n' ' ')" = "qv6cfg.tmp qv8cfg.tmp " ] || fail "left behind: $(ls -A "$dir")"

# ---- a code-line log that cannot be opened: the images are counted on disk, front and rear, and the
# summary says why no code line was compared
dir=$work/no-log
mkdir -p "$dir/lumivex.mcr"
# Scanning runs, not refusals: no bound of their own beyond the program's.
limit=120
run "$dir" 1 --headless --cheques 2
expect "2 cheques fed, 0 documents logged, 2 front and 2 rear images written"
expect "the code-line log \"lumivex.mcr\" could not be written"
run "$dir" 1 --headless --cheques 2 --image-type graybw
expect "2 front and 0 rear images written"
limit=10

# ---- an images folder an earlier run filled: the next run says it writes over those files
dir=$work/again
mkdir "$dir"
limit=120
run "$dir" 0 --headless --cheques 1
! grep -q "already holds" <<<"$out" || fail "a first run spoke of earlier files"
grep -qx "lumivex: headless, simulated QV630 with 1 cheque" <<<"$out" || fail "no \"with 1 cheque\" line"
run "$dir" 0 --headless --cheques 1
expect "lumivex: Images/ already holds 2 files; this run writes its images from f0000001 on, over those of the same names"
limit=10

# ---- a stop during the start (the QV600's start takes a second or more): the summary of a run that
# scanned nothing, without a verdict of "OK", and the signal's status
dir=$work/stop-start
mkdir "$dir"
set -m
(cd "$dir" && exec "$program" --headless --cheques 5 --model QV600 >"$dir.out" 2>&1) &
pid=$!
set +m
for _ in $(seq 600); do grep -q "simulated QV600" "$dir.out" && break; sleep 0.01; done
kill -s INT "$pid"
status=0
wait "$pid" || status=$?
out=$(cat "$dir.out")
echo "--- SIGINT during the start: status $status"
echo "$out"
[ "$status" -eq 130 ] || fail "status $status after SIGINT during the start"
expect "lumivex: 0 cheques fed, 0 documents logged"
expect "lumivex: stopped by SIGINT after 0 documents"
! grep -q "^lumivex: OK" <<<"$out" || fail "a run stopped during the start said OK"

# ---- the device library missing beside the program: the start's box blames the scanner, as the API says,
# and the last line names the library and the folders it was looked for in (the program's first)
bare=$work/bare
mkdir -p "$bare/bin" "$bare/run"
cp "$program" "$bare/bin/lumivex"
status=0
out=$(cd "$bare/run" && timeout 60 "$bare/bin/lumivex" --headless --cheques 1 2>&1) || status=$?
echo "--- no device library beside the program: status $status"
echo "$out"
[ "$status" -eq 2 ] || fail "a start without the device library ended with status $status"
expect 'lumivex: box "CREATE": ZARNInit => -125.  Is the ZARN on and connected?'
last=$(tail -n 1 <<<"$out")
grep -qF "the device library Qv6Dll.dll could not be loaded" <<<"$last" || fail "last line: $last"
grep -qF "it was looked for in $bare/bin (the program's folder), $bare/run and" <<<"$last" || fail "last line: $last"
[ -z "$(ls -A "$bare/run")" ] || fail "left behind: $(ls -A "$bare/run")"

# ---- a file of the device library's name beside the program that is no device library (not a library
# at all, or a library without its exports): the last line names that file as one that does not load,
# rather than calling the library missing and asking for it there
for kind in "text file" library; do
  case $kind in
    "text file") echo "not a library" >"$bare/bin/Qv6Dll.dll" ;;
    library) cp "$(ldd "$program" | sed -n 's|.*=> \(/[^ ]*/libm\.so[^ ]*\) .*|\1|p' | head -n 1)" "$bare/bin/Qv6Dll.dll" ;;
  esac
  status=0
  out=$(cd "$bare/run" && timeout 60 "$bare/bin/lumivex" --headless --cheques 1 2>&1) || status=$?
  echo "--- a $kind named Qv6Dll.dll beside the program: status $status"
  echo "$out"
  [ "$status" -eq 2 ] || fail "a $kind named Qv6Dll.dll ended the start with status $status"
  last=$(tail -n 1 <<<"$out")
  grep -qF "the device library Qv6Dll.dll could not be loaded: $bare/bin/Qv6Dll.dll is not a loadable device library" <<<"$last" || fail "last line: $last"
  ! grep -qiE "missing|put Qv6Dll.dll beside the program" <<<"$last" || fail "last line: $last"
  [ -z "$(ls -A "$bare/run")" ] || fail "left behind: $(ls -A "$bare/run")"
done
rm "$bare/bin/Qv6Dll.dll"

# ---- a stop while the scan call waits for a document that is not coming (the feeder is empty after the
# stack, and these models wait 4 s for one): the program ends within a second, not when the wait runs out
for model in QV600 RM70KF; do
  dir=$work/stop-empty-$model
  mkdir "$dir"
  set -m
  (cd "$dir" && exec "$program" --headless --cheques 1 --model "$model" >"$dir.out" 2>&1) &
  pid=$!
  set +m
  for _ in $(seq 1200); do grep -q 'MICR Code Line' "$dir.out" && break; sleep 0.05; done
  grep -q 'MICR Code Line' "$dir.out" || { cat "$dir.out"; fail "$model: no document was scanned"; }
  # Well inside the next call's wait for a document.
  sleep 1
  kill -s INT "$pid"
  stopped=$(date +%s%N)
  status=0
  wait "$pid" || status=$?
  took=$((($(date +%s%N) - stopped) / 1000000))
  out=$(cat "$dir.out")
  echo "--- $model: SIGINT during the empty feeder's wait: status $status after $took ms"
  echo "$out"
  [ "$status" -eq 130 ] || fail "$model: status $status after SIGINT"
  expect "lumivex: 1 cheque fed, 1 document logged"
  expect "lumivex: stopped by SIGINT after 1 document"
  [ "$took" -le 1000 ] || fail "$model: the program ended $took ms after SIGINT"
done

# ---- stopping: progress a line at a time into a file, then the summary (no "OK" for a run cut short)
# and the signal's status. A stop ends the run after the current document, and after the next one where
# the scanner was already feeding it: every cheque fed is scanned, written and logged, and the feeder
# stops (the stack does not run through). The kinds of feeding: the first series (QV600), the QV62x
# (QV620) and the RM 70 feed a document only at the program's scan call; the QV630 feeds early only by its
# early scan, for a document its feed sensor shows (the simulated one shows none); the QV640 (as the QV840)
# leaves the scanner enabled for the next document when a document's scan call returns, so that a stop
# between two documents meets one already fed. Each stop comes at a point the program reports: once the
# loop has started (during the first document) or once `after` documents were logged. The signal goes out
# a polling step after that, and a document takes 30 ms in Release: the stack is large enough that the
# signal comes before it runs out (the simulator makes each cheque as it is fed; a run cut short is not
# judged on the cheques left).
while read -r model sig after; do
  dir=$work/stop-$model-$sig-$after
  mkdir "$dir"
  # Job control on while it starts: a background job of a script would otherwise ignore SIGINT.
  set -m
  (cd "$dir" && exec "$program" --headless --cheques 200 --model "$model" </dev/null >"$dir.out" 2>&1) &
  pid=$!
  set +m
  point=$([ "$after" -eq 0 ] && echo "the loop started" || echo "$after logged")
  for _ in $(seq 600); do
    if [ "$after" -eq 0 ]; then
      grep -q 'Scanning Started' "$dir.out" && break
    else
      [ "$(grep -c 'MICR Code Line' "$dir.out" || true)" -ge "$after" ] && break
    fi
    kill -0 "$pid" 2>/dev/null || { cat "$dir.out"; fail "$model: the program ended before $point"; }
    sleep 0.1
  done
  kill -s "$sig" "$pid"
  status=0
  wait "$pid" || status=$?
  out=$(cat "$dir.out")
  echo "--- $model, SIG$sig once $point: status $status"
  echo "$out"
  want=$((128 + $(kill -l "$sig")))
  [ "$status" -eq "$want" ] || fail "$model: status $status after SIG$sig, not $want"
  ! grep -q "^lumivex: OK" <<<"$out" || fail "$model: a run stopped by SIG$sig said OK"
  # Every fed cheque logged and its images written, each code line the simulator's.
  ! grep -q "MISMATCH" <<<"$out" || fail "$model: a stop lost or spoiled a document"
  fed=$(sed -n 's/^lumivex: \([0-9]*\) cheques\? fed, \([0-9]*\) documents\? logged.*/\1 \2/p' <<<"$out")
  read -r nfed nlogged <<<"$fed"
  [ "$nfed" -eq "$nlogged" ] || fail "$model: $nfed fed but $nlogged logged"
  [ "$nlogged" -ge "$after" ] || fail "$model: $nlogged logged, fewer than before the stop"
  [ "$nfed" -lt 200 ] || fail "$model: the stack ran through"
  expect "lumivex: stopped by SIG$sig after $nlogged document"
done <<'TABLE'
QV600 INT 0
QV620 TERM 1
RM70 INT 1
QV630 TERM 2
QV640 INT 0
QV640 TERM 1
TABLE
