# A player on raw sockets to the lobby at 127.0.0.1:12345 (or LOBBY_PORT) and the game server
# at 127.0.0.1:42069, run as a local account: sourced after common.sh (for fail and
# wait_for_text).
#   join NAME             joins as NAME and prints the lobby's first answer: the player list,
#                         or the error that refused the name
#   concede_to_bot NAME   joins as NAME, invites the bot, concedes once both are seated, and
#                         prints the lobby's line on the result
#   sees NAME TEXT        joins as NAME and waits until the lobby's messages hold TEXT
#   stays NAME FILE       joins as NAME and stays until FILE is there, for at most 10 seconds
set -euo pipefail

seen=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$seen"' EXIT

# A lobby message is its type byte and its JSON, in one write.
send() {  # fd type json
  printf "\\$(printf '%03o' "$2")%s" "$3" >&"$1"
}

join_lobby() {  # name
  exec 3<>"/dev/tcp/127.0.0.1/${LOBBY_PORT:-12345}"
  send 3 0 "{\"name\":\"$1\"}"
  timeout 20 cat <&3 >"$seen/lobby" &
}

join() {  # name
  join_lobby "$1"
  for _ in $(seq 50); do
    grep -aoE '\{"players":[^]]*\]|\{"message":"[^"]*"' "$seen/lobby" && return 0
    sleep 0.1
  done
  fail "the lobby did not answer $1's name: $(cat -v "$seen/lobby")"
}

sees() {  # name text
  join_lobby "$1"
  wait_for_text "$seen/lobby" "$2"
}

stays() {  # name file
  join_lobby "$1"
  for _ in $(seq 100); do
    [ -e "$2" ] && return 0
    sleep 0.1
  done
}

concede_to_bot() {  # name
  join_lobby "$1"
  wait_for_text "$seen/lobby" '{"from":"lobby","message":"Welcome'
  send 3 2 "{\"from\":\"$1\",\"to\":\"bot\"}"
  wait_for_text "$seen/lobby" '"accepter":"bot","game_id":"'
  local game
  game=$(grep -aoE '"game_id":"[^"]+"' "$seen/lobby" | head -n1 | cut -d'"' -f4)
  send 3 6 "{\"to\":\"\",\"game_id\":\"$game\"}"

  exec 4<>/dev/tcp/127.0.0.1/42069
  printf '%s:%s' "$game" "$1" >&4
  timeout 20 cat <&4 >"$seen/game" &
  # The names come once both players are seated, the bot as Player2; Player1 gives it the match.
  wait_for_text "$seen/game" '"FieldPath":"Names"'
  printf '{"FieldPath":"Winner","Value":"%s"}' "$(printf Player2 | base64)" >&4
  wait_for_text "$seen/lobby" "$1 conceded"
  grep -aoE "bot beat $1 [^\"]*" "$seen/lobby"
}

"$@"
