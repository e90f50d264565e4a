#!/usr/bin/env bash
# Sets up, builds and runs the prover's main job: generates a sample block of
# 8 transactions and proves it locally, verifying the proof. The first run
# generates the 8-slot key pair into ./keys (a few minutes, a ~360 MB proving
# key); later runs load it.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$here/build
"$here/scripts/setup.sh" "$build"

work=$build/run
mkdir -p "$work"
"$build/oxel_blockgen" --slots 8 --seed 1 --out "$work/block_8.json" --expected "$work/block_8.expected.json"
"$build/oxel_node" --local --local-fpath "$work/block_8.json" --init-key --verify --key-dir "$here/keys" \
  | tee "$work/prove.log"
grep -q "Proof verified succeed" "$work/prove.log"
