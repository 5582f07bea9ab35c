#!/usr/bin/env bash
# The demonstration program against models the API does not drive: each is refused at once, before any
# scanner start, with a message naming the models the API drives, and nothing is left in the folder.
set -euo pipefail
program=$1
run=$(mktemp -d)
trap 'rm -rf "$run"' EXIT
cd "$run"
for model in QV602 QV702 QV625 QV9120 KQV8 KWL602 KWL603; do
  status=0
  start=$(date +%s)
  out=$(timeout 60 "$program" --headless --model "$model" --cheques 2 2>&1) || status=$?
  echo "$out"
  test "$status" -eq 2
  # A start would take the API's two 15 s on-line waits; a refusal takes a fraction of a second, and the
  # bound leaves room for a machine running the suite at three times its cores.
  test $(($(date +%s) - start)) -le 14
  grep -q "does not drive the simulated $model" <<<"$out"
  grep -q "QV600, QV605, QV620, QV630, QV640, QV840, RM70, RM70KF" <<<"$out"
  ! grep -q "ZARNInit" <<<"$out"
  test -z "$(ls -A)"
done
