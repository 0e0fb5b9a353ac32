#!/usr/bin/env bash
# The systemd services of the packages pass `systemd-analyze verify` (which also checks that
# each ExecStart program exists, so it runs on a root where the packages are unpacked beside
# the host's own units and a shell), link the lobby to the game server, run the leaf's
# nats-server where Debian's package has it, and keep their sandbox:
# `systemd-analyze security` rates each one's exposure at most 2 on its scale of 10 (20 of 100
# to --threshold).
#   units_test.sh PACKAGES_DIR
set -euo pipefail
source "$(dirname "$0")/common.sh"

command -v systemd-analyze >/dev/null || { echo "SKIP: systemd-analyze (systemd) is missing"; exit 77; }
dpkg-query -W -f='${Status}' nats-server 2>/dev/null | grep -q "install ok installed" ||
  { echo "SKIP: nats-server is not installed"; exit 77; }
unit_dir=$(pkg-config --variable=systemdsystemunitdir systemd)
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/$unit_dir"
cp -a "$unit_dir/." "$root/$unit_dir/"
for deb in "$1"/*.deb; do dpkg-deb -x "$deb" "$root"; done
# The leaf's unit runs nats-server through a shell, which verify checks; nats-server is where
# the package that the server package recommends puts it.
mkdir -p "$root/bin"
cp /bin/sh "$root/bin/sh"
leaf_programs=$(grep -oE '/usr/s?bin/[a-z-]+' "$root/$unit_dir/quarbel-nats-leaf.service" | sort -u)
[ -n "$leaf_programs" ] || fail "the leaf's unit names no program in /usr"
for program in $leaf_programs; do
  [ "$(dpkg-query -S "$program" 2>/dev/null)" = "nats-server: $program" ] ||
    fail "the leaf runs $program, which nats-server does not hold"
done

found=$(cd "$root/$unit_dir" && echo quarbel*.service quarbel*.target)
[ "$found" = "quarbel-bot.service quarbel-game.service quarbel-lobby.service quarbel-nats-leaf.service quarbel.target" ] ||
  fail "the packages hold the units: $found"
units=()
for unit in "$root/$unit_dir"/quarbel-*.service; do units+=("$unit_dir/$(basename "$unit")"); done

# The lobby and the game server are linked: both are given the same --link socket, in the
# state directory they share.
link_of() {  # service
  sed -nE 's/^ExecStart=.* --link ([^ ]+) .*/\1/p' "$root/$unit_dir/$1.service"
}
lobby_link=$(link_of quarbel-lobby)
[ "$lobby_link" = "%S/quarbel/link.sock" ] || fail "quarbel-lobby's link is '$lobby_link'"
[ "$(link_of quarbel-game)" = "$lobby_link" ] || fail "quarbel-game's link is '$(link_of quarbel-game)'"
# ... and share one database of match records there.
db_of() {  # service
  sed -nE 's/^ExecStart=.* --db ([^ ]+) .*/\1/p' "$root/$unit_dir/$1.service"
}
for service in quarbel-lobby quarbel-game; do
  [ "$(db_of $service)" = "%S/quarbel/quarbel.db" ] || fail "$service's database is '$(db_of $service)'"
done

# verify says what it finds and still exits 0 for a setting it ignores: any word from it fails.
report=$(MANPATH=$root/usr/share/man systemd-analyze verify --root="$root" "${units[@]}" \
  "$unit_dir/quarbel.target" 2>&1) ||
  fail "systemd-analyze verify: $report"
[ -z "$report" ] || fail "systemd-analyze verify: $report"

for unit in "${units[@]}"; do
  systemd-analyze security --offline=yes --root="$root" --threshold=20 "$unit" >"$root/security" 2>&1 ||
    fail "$(basename "$unit") is exposed: $(tail -n 20 "$root/security")"
done
echo "PASS: ${#units[@]} services verified"
