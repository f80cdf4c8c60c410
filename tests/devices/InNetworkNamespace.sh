#!/bin/sh
# Runs a command inside a network namespace made for it, whose loopback carries multicast, so
# that mDNS announcements and queries reach no other host and the host's own network is left as
# it is. Exits 77 (the test is skipped) with the reason where no such namespace can be had.
if [ "$#" -eq 0 ]; then
  echo "usage: $0 command [args...]" >&2
  exit 2
fi
if ! command -v unshare >/dev/null 2>&1 || ! command -v ip >/dev/null 2>&1; then
  echo "SKIPPED: unshare or ip is not installed, so no network namespace can be made" >&2
  exit 77
fi
if ! unshare --net true 2>/dev/null; then
  echo "SKIPPED: a network namespace cannot be made here (it needs root or user namespaces)" >&2
  exit 77
fi
exec unshare --net sh -c '
  if ! ip link set lo up || ! ip link set lo multicast on ||
     ! ip route add 224.0.0.0/4 dev lo; then
    echo "SKIPPED: multicast cannot be switched on in the namespace" >&2
    exit 77
  fi
  HAVRELO_TEST_NETWORK_NAMESPACE=1 exec "$@"' sh "$@"
