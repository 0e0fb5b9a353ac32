# Helpers for the packaging tests, which are bash scripts: source this file.

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Runs the calling script again in a network namespace of its own, with only a loopback, so
# the fixed ports are its own. Where namespaces are refused, it stays on the host's network
# (ctest then keeps it apart from other tests by the quarbel_ports lock).
#   in_private_network "$0" "$@"
in_private_network() {
  if [ -n "${QUARBEL_PRIVATE_NETWORK:-}" ]; then
    ip link set lo up
    return
  fi
  export QUARBEL_PRIVATE_NETWORK=1
  for unshare in "unshare -n" "unshare -rn"; do
    if $unshare true 2>/dev/null; then
      exec $unshare bash "$@"
    fi
  done
  echo "no network namespace: running on the host's network" >&2
}

# Waits until something listens on 127.0.0.1:PORT, for at most 5 seconds.
wait_for_port() {
  for _ in $(seq 50); do
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
    sleep 0.1
  done
  fail "nothing listens on port $1"
}

# Waits until FILE holds TEXT, for at most 5 seconds.
wait_for_text() {  # file text
  for _ in $(seq 50); do
    grep -qaF -- "$2" "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  fail "$1 does not show $2; it holds: $(tr -d '\0' <"$1" 2>/dev/null)"
}
