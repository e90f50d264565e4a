#!/usr/bin/env bash
# Sets up, builds and runs the prover's main job.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$here/build
"$here/scripts/setup.sh" "$build"
"$build/oxel_node" --help || [ $? -eq 255 ]
