#!/usr/bin/env bash
# lintian finds no error and no warning in the packages and their -dbgsym packages, and none
# of its hardening tags, which are only information; the overrides shipped with the packages
# say why each exception applies.
#   lintian_test.sh PACKAGES_DIR
set -euo pipefail
source "$(dirname "$0")/common.sh"

command -v lintian >/dev/null || { echo "SKIP: lintian is missing"; exit 77; }
# lintian leaves its ELF caches in $TMPDIR; they go with a folder of the test's own.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
status=0
report=$(TMPDIR=$scratch lintian --display-info --fail-on error,warning "$1"/*.deb "$1"/*.ddeb 2>&1) || status=$?
# As root lintian only says that it would rather not be.
grep -v "running with root" <<<"$report" || true
[ "$status" -eq 0 ] || fail "lintian reports errors or warnings"
! grep -q " hardening-" <<<"$report" || fail "the programs are not built with Debian's hardening flags"
