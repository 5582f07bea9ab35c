#!/usr/bin/env bash
# The install as a bank's own program meets it: `cmake --install` into a staged prefix, then the README's
# example program built with `pkg-config --cflags --libs qv6dll` and run against the installed library,
# and the installed lumivex run in a fresh folder.
#   run_installed_client.sh BUILD-DIR SOURCE-DIR C-COMPILER [EXTRA-FLAGS]
set -euo pipefail
build=$1 source=$2 cc=$3 extra=${4:-}
command -v pkg-config >/dev/null || { echo "pkg-config is not installed"; exit 77; }
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$stage/usr" >"$stage/install.log" || { cat "$stage/install.log"; fail "install"; }
lib=$stage/usr/lib
for f in "$lib/libQv6Dll.so" "$lib/libQv6Dll.so.1" "$stage/usr/include/qv6dll.h" "$lib/pkgconfig/qv6dll.pc" \
  "$stage/usr/bin/lumivex"; do
  [ -e "$f" ] || fail "$f was not installed"
done
[ "$(readlink "$lib/libQv6Dll.so")" = libQv6Dll.so.1 ] || fail "the development link does not name the soname"
readelf -d "$lib/libQv6Dll.so.1" | grep -q 'Library soname: \[libQv6Dll.so.1\]' || fail "no soname"
# The version script: the C interface and nothing else.
exported=$(nm -D --defined-only "$lib/libQv6Dll.so.1" | awk '$2 ~ /^[TDBRVW]$/ {print $3}' | sort)
[ "$(wc -l <<<"$exported")" -eq 40 ] || fail "$(wc -l <<<"$exported") exports, not 40"
! grep -qv '^Q' <<<"$exported" || fail "exports beyond the C interface: $(grep -v '^Q' <<<"$exported" | head -3)"

# The README shows the example program as it is.
example=$source/devicelib/core/examples/qv6_status.c
shown=$(sed -n '/^#include <qv6dll.h>/,/^}/p' "$example")
[[ $(cat "$source/README.md") == *"$shown"* ]] || fail "the README does not show $example"
export PKG_CONFIG_PATH=$lib/pkgconfig
flags=$(pkg-config --cflags --libs qv6dll)
[[ $flags == *"-I$stage/usr/include"* && $flags == *"-L$lib"* && $flags == *-lQv6Dll* ]] || fail "pkg-config: $flags"
# shellcheck disable=SC2086
"$cc" $extra -o "$stage/qv6_status" "$example" $flags
readelf -d "$stage/qv6_status" | grep -q 'Shared library: \[libQv6Dll.so.1\]' || fail "not linked by soname"
out=$(LD_LIBRARY_PATH=$lib "$stage/qv6_status")
echo "$out"
grep -q '^Qv6Dll Rev\. [0-9.]*$' <<<"$out" || fail "no release line"
grep -q '^QV6GetStatus(1): last error -5$' <<<"$out" || fail "no last error -5"

# The installed program finds its libraries and the device library beside itself.
mkdir "$stage/run"
out=$(cd "$stage/run" && timeout 120 \
  "$stage/usr/bin/lumivex" --headless --cheques 2)
echo "$out"
grep -q '^lumivex: OK$' <<<"$out" || fail "the installed lumivex did not scan its stack"
