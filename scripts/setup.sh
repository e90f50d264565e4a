#!/usr/bin/env bash
# Installs what the build needs (only what is missing), configures and builds.
# Usage: scripts/setup.sh [build-dir] [extra cmake arguments...]
# OXEL_BUILD_TARGETS, when set, names the only targets to build.
# OXEL_APT_LOCK_WAIT, when set, is how many seconds the set-up waits for
# another package manager's lock (default 900).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
shift || true

packages=(build-essential cmake pkg-config libgmp-dev libb2-dev nlohmann-json3-dev
          libcpp-httplib-dev libssl-dev libgtest-dev libgmock-dev libbenchmark-dev curl)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

# Runs apt-get with the given arguments. Another apt may hold the package
# manager's locks (on a freshly booted machine the system's own upgrade often
# does, or another set-up): then this waits and tries again, saying so, until
# OXEL_APT_LOCK_WAIT seconds have passed.
apt_get() {
  local wait_s=${OXEL_APT_LOCK_WAIT:-900} poll_s=${OXEL_APT_LOCK_POLL:-5}
  local deadline=$((SECONDS + wait_s)) out status
  out=$(mktemp)
  while true; do
    status=0
    $sudo_cmd env DEBIAN_FRONTEND=noninteractive apt-get "$@" 2>&1 | tee "$out" || status=$?
    if [ "$status" -eq 0 ]; then rm -f "$out"; return 0; fi
    if ! grep -qE 'Could not get lock|Unable to (acquire|lock)' "$out"; then
      rm -f "$out"; return "$status"
    fi
    if [ "$SECONDS" -ge "$deadline" ]; then
      echo "Another package manager still holds its lock after ${wait_s} s; giving up." >&2
      rm -f "$out"; return "$status"
    fi
    echo "Another package manager holds its lock (often the system's own upgrade);" \
         "waiting for it, $((deadline - SECONDS)) s left." >&2
    sleep "$poll_s"
  done
}

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  apt_get update -qq
  apt_get install -y -qq "${missing[@]}"
fi

jobs=$(nproc)
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release "$@"
if [ -n "${OXEL_BUILD_TARGETS:-}" ]; then
  # shellcheck disable=SC2086 # a list of target names
  cmake --build "$build" -j "$jobs" --target ${OXEL_BUILD_TARGETS}
else
  cmake --build "$build" -j "$jobs"
fi
