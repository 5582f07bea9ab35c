#!/usr/bin/env bash
# The demonstration program as a new user meets it: each bad option, --help, a working folder that cannot
# be written (read-only, read-only with a writable drivers/, full, nearly full) and a stop by SIGINT or
# SIGTERM. Each refusal names what is wrong, exits non-zero within seconds and leaves nothing behind.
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

  # Room for the program's first files but not for the scanner's: a refusal that names the folder and
  # takes back what it made.
  # And room for a few cheques only: the scan stops with the disk's error and the summary says the disk
  # is full. A 200k disk holds about 20 cheques, which a sanitizer build on a loaded machine takes up to
  # two seconds each to scan: the bound tells an end from a hang, not a fast machine from a slow one.
  for size in 8k 48k 200k; do
    tight=$work/tight-$size
    mkdir "$tight"
    mount -t tmpfs -o size=$size tmpfs "$tight"
    status=0
    out=$(cd "$tight" && timeout 180 "$program" --headless --cheques 100 2>&1) || status=$?
    echo "--- $size: status $status"
    echo "$out"
    [ "$status" -ne 0 ] || fail "a $size disk ended with status 0"
    [ "$status" -ne 124 ] || fail "a $size disk did not end within 180 s"
    [ "$status" -lt 128 ] || fail "a $size disk ended by a signal"
    expect "$tight"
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
TABLE
run "$empty" 0 --help
for option in --headless --x11 --cheques --model --image-type --interactive "1 to 100000" "Exit status"; do
  expect "$option"
done
[ -z "$(ls -A "$empty")" ] || fail "--help left $(ls -A "$empty")"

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

# ---- stopping: progress a line at a time into a file, then the summary and a non-zero status
for sig in INT TERM; do
  dir=$work/stop-$sig
  mkdir "$dir"
  set -m
  (cd "$dir" && exec "$program" --headless --cheques 200 >"$dir.out" 2>&1) &
  pid=$!
  set +m
  for _ in $(seq 600); do
    [ "$(grep -c 'MICR Code Line' "$dir.out" || true)" -ge 2 ] && break
    sleep 0.1
  done
  [ "$(grep -c 'MICR Code Line' "$dir.out" || true)" -ge 2 ] || { cat "$dir.out"; fail "no progress line reached the file"; }
  kill -s "$sig" "$pid"
  status=0
  wait "$pid" || status=$?
  out=$(cat "$dir.out")
  echo "--- SIG$sig: status $status"
  echo "$out"
  case $sig in INT) [ "$status" -eq 130 ] || fail "status $status after SIGINT" ;; TERM) [ "$status" -eq 143 ] || fail "status $status after SIGTERM" ;; esac
  expect "lumivex: stopped by SIG$sig after"
  expect "cheques fed"
  # Stopped between documents: each fed cheque was logged.
  fed=$(sed -n 's/^lumivex: \([0-9]*\) cheques fed, \([0-9]*\) documents logged.*/\1 \2/p' <<<"$out")
  read -r nfed nlogged <<<"$fed"
  [ "$nfed" -lt 200 ] || fail "the stack ran through"
  [ "$nfed" -eq "$nlogged" ] || fail "$nfed fed but $nlogged logged"
done
