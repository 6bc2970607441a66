#!/bin/bash
# Runs the credential tests against a real gnome-keyring on a private session bus.
# Usage: with_keyring.sh TEST-BINARY [--no-login]
# With --no-login the keyring starts without its login collection (nobody unlocked it).
set -euo pipefail
binary=$1
mode=${2:-}
home=$(mktemp -d "${TMPDIR:-/tmp}/zolt-keyring-XXXXXX")
trap 'rm -rf "$home"' EXIT
export HOME=$home XDG_DATA_HOME=$home/data XDG_RUNTIME_DIR=$home ZOLT_TEST_REQUIRE_SECRET_SERVICE=1
unset DBUS_SESSION_BUS_ADDRESS
if [ "$mode" = --no-login ]; then
  export ZOLT_TEST_KEYRING_WITHOUT_LOGIN=1
  exec dbus-run-session -- bash -c '
    gnome-keyring-daemon --start --components=secrets >/dev/null
    exec "$0" --gtest_filter="*KeyringWithoutLogin*"' "$binary" 2> >(grep -v "fd limit" >&2)
fi
exec dbus-run-session -- bash -c '
  printf test | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  exec "$0" --gtest_filter="*SecretService*"' "$binary" 2> >(grep -v "fd limit" >&2)
