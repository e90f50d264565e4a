#!/usr/bin/env bash
# Sets up, builds and runs every test through ctest.
# Usage: scripts/test.sh            (Release build in ./build)
#        scripts/test.sh --sanitize (Debug build with ASan and UBSan in ./build-sanitize)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
if [ "${1:-}" = "--sanitize" ]; then
  build=$here/build-sanitize
  "$here/scripts/setup.sh" "$build" -DCMAKE_BUILD_TYPE=Debug -DOXEL_SANITIZE=ON -DOXEL_BUILD_BENCHMARKS=OFF
else
  build=$here/build
  "$here/scripts/setup.sh" "$build"
fi
cd "$build"
# Many test programs run at once: OpenMP threads that spin while they wait
# would starve each other.
export OMP_WAIT_POLICY=PASSIVE
ctest --output-on-failure -j "$(nproc)" --timeout 900
if [ "${1:-}" != "--sanitize" ]; then
  # The field and curve tests once more on the portable Montgomery arithmetic
  # (the build above uses the mulx/adx one); only the field library is built.
  portable=$here/build-portable
  cmake -S "$here" -B "$portable" -DCMAKE_BUILD_TYPE=Release -DOXEL_BUILD_BENCHMARKS=OFF \
    -DCMAKE_CXX_FLAGS=-DLIBFF_PORTABLE_MONTGOMERY
  cmake --build "$portable" -j "$(nproc)" --target test_curve
  "$portable/test_curve" --gtest_brief=1
fi
