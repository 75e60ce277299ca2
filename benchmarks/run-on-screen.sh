#!/usr/bin/env bash
# Runs an on-screen benchmark (first argument, then its own arguments) on an X screen with a
# window manager: the one DISPLAY names, or a virtual one started here (Xvfb and openbox,
# installed when missing) and stopped afterwards.
set -euo pipefail
bench=${1:?usage: run-on-screen.sh BENCHMARK [ARGUMENTS...]}
shift

if [ -z "${DISPLAY:-}" ]; then
  missing=()
  command -v Xvfb >/dev/null || missing+=(xvfb)
  command -v openbox >/dev/null || missing+=(openbox)
  command -v dbus-run-session >/dev/null || missing+=(dbus)
  if [ ${#missing[@]} -gt 0 ]; then
    sudo_cmd=(); [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  fi
  for n in $(seq 150 199); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
    # Tall enough for the panel's window with History's five cards in view.
    Xvfb ":$n" -screen 0 1600x1800x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb=$!
    trap 'kill "${wm:-}" "$xvfb" 2>/dev/null || true' EXIT
    for _ in $(seq 1 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
    export DISPLAY=":$n"
    openbox >/dev/null 2>&1 &
    wm=$!
    sleep 0.5
    break
  done
  [ -n "${DISPLAY:-}" ] || { echo "run-on-screen: no free display" >&2; exit 1; }
fi

# Without a session bus Qt's accessibility bridge waits for one at start-up.
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && command -v dbus-run-session >/dev/null; then
  dbus-run-session -- "$bench" "$@"
else
  "$bench" "$@"
fi
