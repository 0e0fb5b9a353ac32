#!/usr/bin/env bash
# Makes the Debian packages of a build into OUT, as `cpack` in the build directory would.
#   build_packages.sh BUILD_DIR OUT
set -euo pipefail
source "$(dirname "$0")/common.sh"
build=$1 out=$2

command -v dpkg-shlibdeps >/dev/null || { echo "SKIP: dpkg-shlibdeps (dpkg-dev) is missing"; exit 77; }
rm -rf "$out"
cpack --config "$build/CPackConfig.cmake" -B "$out" >"$out.log" 2>&1 ||
  fail "cpack failed: $(cat "$out.log")"
for package in quarbel quarbel-server; do
  compgen -G "$out/${package}_*.deb" >/dev/null || fail "cpack made no $package package"
done
