#!/usr/bin/env bash
# The packaged services under a real systemd, as on a shared host: systemd boots as PID 1 of
# namespaces of its own on a throwaway overlay of this machine's root (boot_systemd.sh), the
# packages are installed there, two local accounts made (ann, bob) and quarbel.target started.
# Then: the three services run, the lobby never lost its link; ann takes her name and bob, as
# his own account, is refused it; ann's match against the bot is rated (they are two accounts);
# the bot's account can open neither the link socket nor the database, in its sandbox or
# outside; SIGHUP stops nothing. The host's NATS leaf, off and down without a configuration,
# joins a hub of three servers started in the machine, as README says: it is started once it
# listens, another host's lobby that dials the hub sees this host's bot, and after the leaf is
# killed and restarted this host's player sees the other host's. An upgrade restarts them all;
# a bad flag leaves the lobby failed, not restarting, with the error in the journal at error
# level, and a broken configuration the leaf; a purge stops them and keeps the records and
# the host's password. Nothing on the machine changes, and nothing is left behind, whatever
# the outcome. Skipped where systemd cannot be booted so (not root, no overlay or cgroup2 file
# system, no nats-server).
#   systemd_test.sh PACKAGES_DIR
set -euo pipefail
here=$(dirname "$(readlink -f "$0")")
source "$here/common.sh"
packages=$(readlink -f "$1")

skip() {
  echo "SKIP: $*"
  exit 77
}
[ "$(id -u)" -eq 0 ] || skip "booting systemd in namespaces needs root"
[ -x /lib/systemd/systemd ] || skip "systemd is missing"
for tool in unshare nsenter setpriv pivot_root curl sqlite3 nats-server; do
  command -v $tool >/dev/null || skip "$tool is missing"
done
grep -qw overlay /proc/filesystems || skip "the kernel has no overlay file system"
cgroup_root=$(findmnt -n -t cgroup2 -o TARGET | head -n1)
[ -n "$cgroup_root" ] || skip "no cgroup2 hierarchy is mounted"

work=$(mktemp -d)
scratch=$work/root  # the mount point of the throwaway root, empty from out here
mkdir "$scratch"
# systemd's cgroups go under one of its own, made here and removed at the end.
cgroup=$cgroup_root$(sed -n 's/^0:://p' /proc/self/cgroup)/quarbel-systemd-test-$$
cgroup=${cgroup//\/\//\/}
launcher=
init=

cleanup() {
  trap - EXIT INT TERM
  # The kernel ends every process of a pid namespace with its PID 1, and the namespace's
  # mounts with its last process. PID 1 is the launcher's child, whether it became systemd
  # or not.
  if [ -n "$launcher" ]; then
    # shellcheck disable=SC2046 # one word per child
    kill -KILL $(cat "/proc/$launcher/task/$launcher/children" 2>/dev/null) "$launcher" \
      2>/dev/null || true
    wait "$launcher" 2>/dev/null || true
  fi
  # A cgroup whose last process has gone may stay busy for a moment while the kernel ends it.
  for _ in $(seq 50); do
    [ -d "$cgroup" ] || break
    find "$cgroup" -depth -type d -exec rmdir {} + 2>/dev/null || sleep 0.1
  done
  [ ! -e "$cgroup" ] || echo "left behind: $cgroup" >&2
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

mkdir "$cgroup" 2>/dev/null || skip "cannot make a cgroup for systemd under $cgroup_root"
(
  echo "$BASHPID" >"$cgroup/cgroup.procs"
  # Should this script be killed outright, its machine goes with it.
  exec setpriv --pdeathsig=KILL unshare --pid --mount --net --cgroup --uts --ipc --fork \
    --kill-child=SIGKILL "$here/boot_systemd.sh" "$scratch" "$packages"
) >"$work/boot.log" 2>&1 &
launcher=$!

# Runs a command on the booted machine, as root, with a clean environment.
box() {
  timeout 30 nsenter --target "$init" --mount --uts --ipc --net --pid --cgroup --root --wd \
    env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin:/usr/games LANG=C.UTF-8 SYSTEMD_COLORS=0 "$@"
}
# Runs lobby_player.sh on the booted machine as the local account USER, with the lobby at
# LOBBY_PORT if that is set.
player() {  # user args...
  local user=$1
  shift
  cat "$here/common.sh" "$here/lobby_player.sh" |
    box env LOBBY_PORT="${LOBBY_PORT:-12345}" setpriv --reuid="$user" --regid="$user" \
      --init-groups bash -s -- "$@"
}
# Runs an administrator's commands on the booted machine, in a root shell's PATH.
admin() {  # commands
  box env PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin sh -ec "$1"
}
journal() {  # unit
  box journalctl --no-pager -o cat -u "$1"
}
property() {  # unit property
  box systemctl show -P "$2" "$1"
}

for _ in $(seq 100); do
  init=$(cat "/proc/$launcher/task/$launcher/children" 2>/dev/null | tr -d ' ') || true
  [ -n "$init" ] && [ "$(cat "/proc/$init/comm" 2>/dev/null)" = systemd ] && break
  init=
  sleep 0.1
done
[ -n "$init" ] || skip "systemd did not start in namespaces: $(cat "$work/boot.log")"
state=
for _ in $(seq 100); do
  state=$(box systemctl is-system-running 2>/dev/null) || true
  [ "$state" = running ] || [ "$state" = degraded ] && break
  sleep 0.1
done
[ "$state" = running ] || [ "$state" = degraded ] ||
  skip "systemd did not finish booting ($state): $(cat "$work/boot.log")"

box sh -c 'dpkg -i /var/tmp/quarbel-packages/*.deb' >"$work/dpkg.log" 2>&1 || fail "dpkg -i failed: $(cat "$work/dpkg.log")"
for account in ann bob; do box useradd "$account" || fail "useradd $account failed"; done
box systemctl enable --now quarbel.target 2>&1 || fail "quarbel.target did not start"

services=(quarbel-game quarbel-lobby quarbel-bot)
for service in "${services[@]}"; do
  [ "$(property $service ActiveState)" = active ] ||
    fail "$service is not active: $(box systemctl status --no-pager $service)"
done
# Started together, the lobby comes after the game server is ready, and finds its link socket.
for _ in $(seq 50); do journal quarbel-lobby | grep -q "link up" && break; sleep 0.1; done
journal quarbel-lobby | grep -q "link up" || fail "the lobby's link is not up: $(journal quarbel-lobby)"
! journal quarbel-lobby | grep -q "link down" || fail "the lobby lost its link: $(journal quarbel-lobby)"

# Names belong to accounts: ann's is hers.
got=$(player ann join ann) || fail "ann could not join: $got"
[[ $got == '{"players":'* ]] || fail "ann was not let in: $got"
got=$(player ann concede_to_bot ann) || fail "ann's match did not end: $got"
[[ $got =~ ^"bot beat ann 0-0, ann conceded (bot "[0-9]+" +"[0-9]+", ann "[0-9]+" -"[0-9]+")"$ ]] ||
  fail "ann's match was not rated: $got"
got=$(player bob join ann) || fail "bob could not reach the lobby: $got"
[ "$got" = '{"message":"the name ann belongs to another account on this host"' ] ||
  fail "bob was not refused ann's name: $got"
# The operator's notes hold: an online backup has the match, and --top reads the services'
# database.
box sqlite3 /var/lib/quarbel/quarbel.db ".backup /root/quarbel-backup.db" || fail "no online backup"
got=$(box sqlite3 /root/quarbel-backup.db \
  "SELECT player1, player2, ending, rated FROM matches ORDER BY id DESC LIMIT 1")
[ "$got" = "ann|bot|concession|1" ] || fail "the backup holds: $got"
got=$(box quarbel-lobby --top --db /var/lib/quarbel/quarbel.db) || fail "--top failed: $got"
[[ $got == *"1. bot 1516, 1 win, 0 losses"* ]] || fail "--top printed: $got"

# The bot is a player of its own account, with no way to the servers' link or records.
bot_pid=$(property quarbel-bot MainPID)
bot_uid=$(box awk '/^Uid:/ { print $2 }' "/proc/$bot_pid/status")
lobby_uid=$(box awk '/^Uid:/ { print $2 }' "/proc/$(property quarbel-lobby MainPID)/status")
[ "$bot_uid" = "$(box id -u quarbel-bot)" ] || fail "the bot runs as uid $bot_uid"
[ "$bot_uid" != "$lobby_uid" ] || fail "the bot runs as the lobby's uid $lobby_uid"
box test -S /var/lib/quarbel/link.sock || fail "the link socket is not at /var/lib/quarbel/link.sock"
for view in "" "nsenter --target $bot_pid --mount"; do
  # shellcheck disable=SC2086 # the view's words
  as_bot=(box $view setpriv --reuid=quarbel-bot --regid=quarbel-bot --clear-groups)
  status=0
  "${as_bot[@]}" curl -sS --max-time 5 --unix-socket /var/lib/quarbel/link.sock http://link/ \
    2>/dev/null || status=$?
  # 7: could not connect. Any other status means the connection was made.
  [ "$status" -eq 7 ] || fail "the bot's account reached the link socket ${view:+in its sandbox }(curl $status)"
  ! "${as_bot[@]}" bash -c ': </var/lib/quarbel/quarbel.db' 2>/dev/null ||
    fail "the bot's account opened the database ${view:+in its sandbox}"
done
for service in quarbel-game quarbel-lobby; do
  ! journal $service | grep -q "link replaced\|link refused" ||
    fail "someone else spoke on the link: $(journal $service)"
done

# SIGHUP, from an administrator or a closed terminal, stops nothing.
declare -A pids
for service in "${services[@]}"; do pids[$service]=$(property $service MainPID); done
for service in "${services[@]}"; do box systemctl kill --signal=HUP $service; done
got=$(player bob join bob) || fail "bob could not join after SIGHUP: $got"
[[ $got == *'"bot"'* ]] || fail "bob did not see the bot after SIGHUP: $got"
for service in "${services[@]}"; do
  [ "$(property $service ActiveState)/$(property $service MainPID)/$(property $service NRestarts)" = \
    "active/${pids[$service]}/0" ] || fail "$service did not hold on through SIGHUP: $(journal $service)"
done

# The host's NATS leaf. Installed off, it stays down without a configuration, and does not
# fail.
leaf=quarbel-nats-leaf
[ "$(box systemctl is-enabled $leaf)" = disabled ] || fail "the leaf is enabled on install"
box systemctl start $leaf || fail "the leaf without a configuration failed: $(journal $leaf)"
got=$(property $leaf ActiveState)/$(property $leaf ConditionResult)
[ "$got" = inactive/no ] || fail "the leaf without a configuration is $got, not inactive/no"

# A hub of three servers, as its operator makes them, on an address of its own, 127.0.0.2:
# the other side of the network. It has a user for this host (tilde) and one for another
# (sdf).
admin 'install -d -m 0700 /root/hub
/usr/games/quarbel-network hub-config --dir /root/hub --address 127.0.0.2 tilde sdf'
for n in 1 2 3; do
  box systemd-run --quiet --unit=hub-$n nats-server -c /root/hub/hub-$n.conf ||
    fail "hub server $n did not start"
done
for port in 8222 8223 8224; do
  for _ in $(seq 100); do box curl -sf "http://127.0.0.1:$port/healthz" >/dev/null && break; sleep 0.1; done
  box curl -sf "http://127.0.0.1:$port/healthz" >/dev/null ||
    fail "the hub at $port is not healthy: $(box journalctl --no-pager -o cat -u hub-1 -u hub-2 -u hub-3)"
done

# The host joins as README says: its password from the hub, the leaf's configuration, the
# leaf in the place of Debian's own nats-server (running, as its package leaves it), and the
# lobby on the network through it.
box systemctl start nats-server || fail "Debian's nats-server did not start"
admin 'install -m 0600 /root/hub/tilde.password /etc/quarbel/tilde.password
/usr/games/quarbel-network leaf-config \
  --hub nats-leaf://127.0.0.2:7422,nats-leaf://127.0.0.2:7423,nats-leaf://127.0.0.2:7424 \
  --host-name tilde --password-file /etc/quarbel/tilde.password --out /etc/quarbel/nats-leaf.conf
systemctl disable --now nats-server
systemctl enable --now quarbel-nats-leaf' >"$work/admin.log" 2>&1 ||
  fail "the leaf did not start: $(cat "$work/admin.log") $(journal $leaf)"
# Started means ready: systemd tells of the start once the leaf listens for the host's
# servers.
[ "$(property $leaf ActiveState)/$(property $leaf SubState)" = active/running ] ||
  fail "the leaf is not running: $(journal $leaf)"
first=$(journal $leaf | grep -m1 -e "Listening for client connections" -e "Started $leaf") || true
[[ $first == *Listening* ]] || fail "the leaf was started before it listened: $(journal $leaf)"
admin 'mkdir -p /etc/systemd/system/quarbel-lobby.service.d
printf "[Service]\nLoadCredential=network:/etc/quarbel/tilde.password\n" \
  >/etc/systemd/system/quarbel-lobby.service.d/network.conf
sed -i "s|^QUARBEL_LOBBY_FLAGS=.*|QUARBEL_LOBBY_FLAGS=\"--network nats://127.0.0.1:4222 --host-name tilde --network-creds /run/credentials/quarbel-lobby.service/network\"|" \
  /etc/default/quarbel-lobby
systemctl daemon-reload
systemctl restart quarbel-lobby' || fail "the networked lobby did not start: $(journal quarbel-lobby)"

# Debian's own nats-server and the leaf take each other's place on 127.0.0.1:4222.
box systemctl start nats-server
[ "$(property $leaf ActiveState)/$(property nats-server ActiveState)" = inactive/active ] ||
  fail "the leaf runs beside Debian's nats-server: $(journal $leaf)"
box systemctl start $leaf
[ "$(property $leaf ActiveState)/$(property nats-server ActiveState)" = active/inactive ] ||
  fail "Debian's nats-server runs beside the leaf: $(journal $leaf)"

# A lobby of another host, sdf, dials the hub itself; its player sees this host's bot, whose
# lobby reaches the hub only through the leaf.
box systemd-run --quiet --unit=lobby-sdf --property=Type=notify quarbel-lobby --listen 127.0.0.1:12346 --db off \
  --network nats://127.0.0.2:4222 --host-name sdf --network-creds /root/hub/sdf.password ||
  fail "sdf's lobby did not start"
LOBBY_PORT=12346 player ann sees carl '"bot@tilde"' >/dev/null ||
  fail "sdf's player does not see tilde's bot: $(journal quarbel-lobby) $(journal $leaf)"

# A leaf that dies is restarted, and the lobby finds the network through it again: tilde's
# player sees sdf's.
leaf_pid=$(property $leaf MainPID)
box systemctl kill --signal=KILL $leaf
for _ in $(seq 50); do
  [ "$(property $leaf ActiveState)/$(property $leaf NRestarts)" = active/1 ] && break
  sleep 0.1
done
[ "$(property $leaf ActiveState)/$(property $leaf NRestarts)" = active/1 ] &&
  [ "$(property $leaf MainPID)" != "$leaf_pid" ] || fail "the killed leaf was not restarted: $(journal $leaf)"
LOBBY_PORT=12346 player ann stays dora /tmp/dora-may-go &
got=$(player bob sees bob '"dora@sdf"') ||
  fail "tilde's player does not see sdf's after the leaf's restart: $got $(journal quarbel-lobby)"
box touch /tmp/dora-may-go
wait $!
leaf_pid=$(property $leaf MainPID)

# An upgrade (the same package again) restarts what runs.
box sh -c 'dpkg -i /var/tmp/quarbel-packages/quarbel-server_*.deb' >"$work/dpkg.log" 2>&1 ||
  fail "the upgrade failed: $(cat "$work/dpkg.log")"
for service in "${services[@]}"; do
  [ "$(property $service ActiveState)" = active ] && [ "$(property $service MainPID)" != "${pids[$service]}" ] ||
    fail "$service was not restarted by the upgrade: $(journal $service)"
done
[ "$(property $leaf ActiveState)" = active ] && [ "$(property $leaf MainPID)" != "$leaf_pid" ] ||
  fail "the leaf was not restarted by the upgrade: $(journal $leaf)"

# A configuration that does not load is mended by no restart either: the leaf stays failed.
box sh -c 'echo "listen: 127.0.0.1:4222 {" >/etc/quarbel/nats-leaf.conf'
! box systemctl restart $leaf 2>/dev/null || fail "the leaf started with a broken configuration"
got=$(property $leaf ActiveState)/$(property $leaf SubState)/$(property $leaf NRestarts)
[ "$got" = failed/failed/0 ] || fail "the leaf with a broken configuration is $got, not failed/failed/0"

# A bad flag is an error, which no restart mends: the lobby stays failed.
box sh -c 'echo QUARBEL_LOBBY_FLAGS=--no-such-flag >/etc/default/quarbel-lobby'
! box systemctl restart quarbel-lobby 2>/dev/null || fail "the lobby started with a bad flag"
got=$(property quarbel-lobby ActiveState)/$(property quarbel-lobby SubState)/$(property quarbel-lobby NRestarts)
[ "$got" = failed/failed/0 ] || fail "the lobby with a bad flag is $got, not failed/failed/0"
box journalctl --no-pager -o cat -p err -u quarbel-lobby | grep -qF 'unknown argument "--no-such-flag"' ||
  fail "the bad flag is not in the journal as an error: $(journal quarbel-lobby)"

# Purge stops what runs and keeps the players' records.
box dpkg --purge quarbel-server >"$work/dpkg.log" 2>&1 || fail "purge failed: $(cat "$work/dpkg.log")"
for service in "${services[@]}"; do
  state=$(property $service ActiveState)
  [ "$state" = inactive ] || [ "$state" = failed ] || fail "$service is $state after the purge"
done
box test -s /var/lib/private/quarbel/quarbel.db || fail "the purge took the records"
box test -s /etc/quarbel/tilde.password || fail "the purge took the host's password"

echo "PASS: the services under systemd own names, rate a match, keep the bot out, hold through SIGHUP, restart on upgrade, stay failed on a bad flag, and stop on purge"
