#!/usr/bin/env bash
# The install as a bank's own program meets it, in two parts:
#  - the README's install lines as written: its `./build.sh install PREFIX` is a Release build installed
#    under PREFIX; this test makes the device library's part of that build (the same options, read from
#    build.sh, in a folder of its own in the build tree: the program's part would double the time), installs
#    its `library` and `development` components into a staged prefix outside pkg-config's and the loader's
#    search paths, and runs the README's lines after the install there, unchanged (a plain `cc`);
#  - the whole install of this build (every component): the installed lumivex runs in a fresh folder, and
#    an uninstall by install_manifest.txt leaves nothing behind.
#   run_installed_client.sh BUILD-DIR SOURCE-DIR CMAKE-GENERATOR
set -euo pipefail
build=$1 source=$2 generator=$3
command -v pkg-config >/dev/null || { echo "pkg-config is not installed"; exit 77; }
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# ---- the device library's Release build, with build.sh's options and compiler cache
RELEASE_BUILD=()
eval "$(grep '^RELEASE_BUILD=(' "$source/build.sh")"
[ "${#RELEASE_BUILD[@]}" -gt 0 ] || fail "build.sh names no RELEASE_BUILD options"
launcher=()
if command -v ccache >/dev/null && [ -z "${CCACHE_DISABLE:-}" ]; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR=$source CCACHE_NOHASHDIR=1
fi
release=$build/install-release
start=$SECONDS
cmake -S "$source" -B "$release" -G "$generator" "${launcher[@]}" "${RELEASE_BUILD[@]}" >"$stage/configure.log" ||
  { cat "$stage/configure.log"; fail "configure the Release build"; }
cmake --build "$release" -j "$(nproc)" --target Qv6Dll >"$stage/build.log" || { cat "$stage/build.log"; fail "build"; }
echo "the device library's Release build took $((SECONDS - start)) s"

prefix=$stage/usr
for component in library development; do
  cmake --install "$release" --prefix "$prefix" --component "$component" >"$stage/install.log" ||
    { cat "$stage/install.log"; fail "install $component"; }
done
lib=$prefix/lib
for f in "$lib/libQv6Dll.so" "$lib/libQv6Dll.so.1" "$prefix/include/qv6dll.h" "$lib/pkgconfig/qv6dll.pc"; do
  [ -e "$f" ] || fail "$f was not installed"
done
[ "$(readlink "$lib/libQv6Dll.so")" = libQv6Dll.so.1 ] || fail "the development link does not name the soname"
readelf -d "$lib/libQv6Dll.so.1" | grep -q 'Library soname: \[libQv6Dll.so.1\]' || fail "no soname"
# The version script: the C interface and nothing else.
exported=$(nm -D --defined-only "$lib/libQv6Dll.so.1" | awk '$2 ~ /^[TDBRVW]$/ {print $3}' | sort)
[ "$(wc -l <<<"$exported")" -eq 40 ] || fail "$(wc -l <<<"$exported") exports, not 40"
! grep -qv '^Q' <<<"$exported" || fail "exports beyond the C interface: $(grep -v '^Q' <<<"$exported" | head -3)"

# ---- the README shows the example program as it is, and its lines run as written
example=$source/devicelib/core/examples/qv6_status.c
shown=$(sed -n '/^#include <qv6dll.h>/,/^}/p' "$example")
[[ $(cat "$source/README.md") == *"$shown"* ]] || fail "the README does not show $example"
readme=$(sed -n '/^## Installing/,/^## /p' "$source/README.md" | sed -n '/^```sh$/,/^```$/p' | sed '1d;$d')
readme_prefix=$(sed -n 's/^\.\/build\.sh install \([^ ]*\)$/\1/p' <<<"$readme")
[ -n "$readme_prefix" ] || fail "the README's install lines do not start with ./build.sh install PREFIX"
lines=$(grep -v '^\./build\.sh install ' <<<"$readme")
grep -q '^cc .*\$(pkg-config --cflags --libs qv6dll)' <<<"$lines" || fail "the README's install lines build no client"
mkdir "$stage/client"
cp "$example" "$stage/client/"
# Only the prefix changes: the staged one stands for the README's.
lines=${lines//"$readme_prefix"/"$prefix"}
out=$(cd "$stage/client" && env -u PKG_CONFIG_PATH -u LD_LIBRARY_PATH bash -euc "$lines" 2>&1) ||
  fail "the README's lines failed: $out"
echo "$out"
readelf -d "$stage/client/qv6_status" | grep -q 'Shared library: \[libQv6Dll.so.1\]' || fail "not linked by soname"
grep -q '^Qv6Dll Rev\. [0-9.]*$' <<<"$out" || fail "no release line"
grep -q '^QV6GetStatus(1): last error -5$' <<<"$out" || fail "no last error -5"

# The two components' manifests list every file they installed.
for component in library development; do xargs rm -f <"$release/install_manifest_$component.txt"; done
left=$(find "$prefix" ! -type d)
[ -z "$left" ] || fail "an uninstall by the components' manifests leaves $left"

# ---- the whole install of this build: the installed program finds its libraries and the device library
# beside itself
full=$stage/full
cmake --install "$build" --prefix "$full" >"$stage/install.log" || { cat "$stage/install.log"; fail "install"; }
for f in "$full/bin/lumivex" "$full/bin/Qv6Dll.dll" "$full/lib/libQv6Dll.so.1" "$full/lib/pkgconfig/qv6dll.pc"; do
  [ -e "$f" ] || fail "$f was not installed"
done
mkdir "$stage/run"
out=$(cd "$stage/run" && timeout 120 "$full/bin/lumivex" --headless --cheques 2)
echo "$out"
grep -q '^lumivex: OK$' <<<"$out" || fail "the installed lumivex did not scan its stack"

# Uninstalling by the manifest removes every file and link the install made.
manifest=$build/install_manifest.txt
for f in "$full/bin/Qv6Dll.dll" "$full/lib/pkgconfig/qv6dll.pc" "$full/bin/lumivex" "$full/lib/libQv6Dll.so"; do
  grep -qxF "$f" "$manifest" || fail "$f is not in install_manifest.txt"
done
xargs rm -f <"$manifest"
left=$(find "$full" ! -type d)
[ -z "$left" ] || fail "an uninstall by the manifest leaves $left"
