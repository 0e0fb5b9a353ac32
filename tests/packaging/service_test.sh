#!/usr/bin/env bash
# The servers and the bot as systemd runs them. Their standard error is the journal's stream,
# named by JOURNAL_STREAM: each line carries a priority prefix and no time of its own, and a
# bad flag is an error there (exit status 2, which the units do not restart on). SIGHUP,
# from a closed terminal or an administrator's `kill -HUP`, never stops one: after it, a new
# player sees the bot in the lobby, and two players get their match.
#   service_test.sh LOBBY GAME BOT
set -euo pipefail
source "$(dirname "$0")/common.sh"
in_private_network "$0" "$@"
lobby=$1 game=$2 bot=$3

dir=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$dir"
}
trap cleanup EXIT

start() {  # name binary args...
  : >"$dir/$1.log"
  JOURNAL_STREAM=$(stat -c %d:%i "$dir/$1.log") "${@:2}" 2>>"$dir/$1.log" </dev/null &
  pids+=($!)
}

# Joins the lobby as NAME and waits until its messages show the bot.
see_bot_in_lobby() {  # name
  exec 3<>/dev/tcp/127.0.0.1/12345
  printf '\0{"name":"%s"}' "$1" >&3
  timeout 10 cat <&3 >"$dir/$1.seen" &
  wait_for_text "$dir/$1.seen" '"bot"'
  exec 3>&-
}

start lobby "$lobby"
wait_for_port 12345
start game "$game"
wait_for_port 42069
start bot "$bot"
see_bot_in_lobby ann

kill -HUP "${pids[@]}"
sleep 0.5
names=(lobby game bot)
for i in "${!pids[@]}"; do
  kill -0 "${pids[$i]}" 2>/dev/null ||
    fail "the ${names[$i]} died of SIGHUP; its log: $(cat "$dir/${names[$i]}.log")"
done

see_bot_in_lobby bob
exec 4<>/dev/tcp/127.0.0.1/42069 5<>/dev/tcp/127.0.0.1/42069
printf 'g1:carl' >&4
printf 'g1:dora' >&5
timeout 10 cat <&4 >"$dir/carl.seen" &
timeout 10 cat <&5 >"$dir/dora.seen" &
wait_for_text "$dir/carl.seen" '{'
wait_for_text "$dir/dora.seen" '{'
for name in "${names[@]}"; do
  [ -s "$dir/$name.log" ] || fail "the $name logged nothing"
  if grep -avE '^<[0-7]>level=[a-z]+ msg=' "$dir/$name.log" || grep -aq 'time=' "$dir/$name.log"; then
    fail "the $name's lines are not the journal's: $(cat "$dir/$name.log")"
  fi
done
# binary|flags|what the journal files
usage_errors=(
  "$lobby|--no-such-flag|unknown argument \"--no-such-flag\""
  "$game|--no-such-flag|unknown argument \"--no-such-flag\""
  "$bot|--no-such-flag|unknown argument \"--no-such-flag\""
  "$lobby|--house-name bot|--house-name and --house-account go together"
)
for case in "${usage_errors[@]}"; do
  IFS='|' read -r binary flags expected <<<"$case"
  name=$(basename "$binary")
  status=0
  # shellcheck disable=SC2086 # the flags' words
  start usage "$binary" $flags
  wait "${pids[-1]}" || status=$?
  [ "$status" -eq 2 ] || fail "$name $flags exited with $status, not 2"
  [ "$(cat "$dir/usage.log")" = "<3>$name: $expected; try --help" ] ||
    fail "$name $flags reads: $(cat "$dir/usage.log")"
done
echo "PASS: lobby, game server and bot log for the journal, serve on after SIGHUP, and refuse a bad flag as an error"
