#!/usr/bin/env bash
# The install as a bank's own program meets it: `cmake --install` into a staged prefix outside
# pkg-config's and the loader's search paths, then the README's example program built and run by the
# README's own lines against the installed library, the installed lumivex run in a fresh folder, and an
# uninstall by install_manifest.txt that leaves nothing behind.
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
flags=$(PKG_CONFIG_PATH=$lib/pkgconfig pkg-config --cflags --libs qv6dll)
[[ $flags == *"-I$stage/usr/include"* && $flags == *"-L$lib"* && $flags == *-lQv6Dll* ]] || fail "pkg-config: $flags"

# The README's lines after its install, for its prefix, as a user types them in a folder with the example
# (the compiler as configured, with the build's sanitizer flags).
readme=$(sed -n '/^## Installing/,/^## /p' "$source/README.md" | sed -n '/^```sh$/,/^```$/p' | sed '1d;$d')
grep -q 'pkg-config --cflags --libs qv6dll' <<<"$readme" || fail "the README's install lines build no client"
prefix=$(sed -n 's/^cmake --install build --prefix \(.*\)$/\1/p' <<<"$readme")
[ -n "$prefix" ] || fail "the README's install lines name no prefix"
mkdir "$stage/client"
cp "$example" "$stage/client/"
lines=$(grep -v '^cmake --install' <<<"$readme" | sed "s#$prefix#$stage/usr#g; s#^cc #\"\$cc\" \$extra #")
out=$(cd "$stage/client" && env -u PKG_CONFIG_PATH -u LD_LIBRARY_PATH cc="$cc" extra="$extra" bash -euc "$lines" 2>&1) ||
  fail "the README's lines failed: $out"
echo "$out"
readelf -d "$stage/client/qv6_status" | grep -q 'Shared library: \[libQv6Dll.so.1\]' || fail "not linked by soname"
grep -q '^Qv6Dll Rev\. [0-9.]*$' <<<"$out" || fail "no release line"
grep -q '^QV6GetStatus(1): last error -5$' <<<"$out" || fail "no last error -5"

# The installed program finds its libraries and the device library beside itself.
mkdir "$stage/run"
out=$(cd "$stage/run" && timeout 120 \
  "$stage/usr/bin/lumivex" --headless --cheques 2)
echo "$out"
grep -q '^lumivex: OK$' <<<"$out" || fail "the installed lumivex did not scan its stack"

# Uninstalling by the manifest removes every file and link the install made.
manifest=$build/install_manifest.txt
for f in "$stage/usr/bin/Qv6Dll.dll" "$lib/pkgconfig/qv6dll.pc" "$stage/usr/bin/lumivex" "$lib/libQv6Dll.so"; do
  grep -qxF "$f" "$manifest" || fail "$f is not in install_manifest.txt"
done
xargs rm -f <"$manifest"
left=$(find "$stage/usr" ! -type d)
[ -z "$left" ] || fail "an uninstall by the manifest leaves $left"
