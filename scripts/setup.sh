#!/usr/bin/env bash
# Installs what the build needs (only what is missing), configures and builds.
# Usage: scripts/setup.sh [build-dir] [extra cmake arguments...]
# OXEL_BUILD_TARGETS, when set, names the only targets to build.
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
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq "${missing[@]}"
fi

jobs=$(nproc)
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release "$@"
if [ -n "${OXEL_BUILD_TARGETS:-}" ]; then
  # shellcheck disable=SC2086 # a list of target names
  cmake --build "$build" -j "$jobs" --target ${OXEL_BUILD_TARGETS}
else
  cmake --build "$build" -j "$jobs"
fi
