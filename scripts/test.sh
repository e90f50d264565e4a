#!/usr/bin/env bash
# Sets up, builds and runs every test through ctest.
# Usage: scripts/test.sh                   (Release build in ./build)
#        scripts/test.sh --sanitize        (Debug build with ASan and UBSan in ./build-sanitize)
#        scripts/test.sh --sanitize-server (the same build, only the programs where threads and
#                                           sockets meet: the server, its reader and workers, the
#                                           pools, the front ends and the utilities)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
mode=${1:-}
case "$mode" in
  "") ;;
  --sanitize | --sanitize-server) ;;
  *) echo "usage: scripts/test.sh [--sanitize | --sanitize-server]" >&2; exit 2 ;;
esac
# Many test programs run at once: OpenMP threads that spin while they wait
# would starve each other.
export OMP_WAIT_POLICY=PASSIVE

if [ "$mode" = "--sanitize-server" ]; then
  build=$here/build-sanitize
  OXEL_BUILD_TARGETS="test_service test_utils oxel_node oxel_blockgen" \
    "$here/scripts/setup.sh" "$build" -DCMAKE_BUILD_TYPE=Debug -DOXEL_SANITIZE=ON -DOXEL_BUILD_BENCHMARKS=OFF
  cd "$build"
  # The tests that generate keys or prove with the real circuit are the
  # engine's and the circuit's work, which --sanitize covers: under the
  # sanitizers each takes minutes.
  heavy=(
    'EndToEnd\.' 'BlockPrecheck'
    'PoolTest\.(JunkBlocksBuildNoPoolForSizesWithKeys|BlockThatCannotBeValidIsRefusedBeforeKeyGeneration)$'
    'ProcessTest\.(LocalRun|ExitStatuses|KeyGenerationIsExclusive|StopSignalEndsAKeyGeneration|BlockWithAWrongRootAfter)'
    'ProcessTest\.(BlocksThatCannotBeValidMakeNoKeyAndNoPool|FifoInPlaceOfTheProvingKeyEndsTheProgram)$'
  )
  ctest --output-on-failure -j "$(nproc)" --timeout 900 -L '^(service|utils)$' -E "$(IFS='|'; echo "${heavy[*]}")"
  exit 0
fi

if [ "$mode" = "--sanitize" ]; then
  build=$here/build-sanitize
  "$here/scripts/setup.sh" "$build" -DCMAKE_BUILD_TYPE=Debug -DOXEL_SANITIZE=ON -DOXEL_BUILD_BENCHMARKS=OFF
else
  build=$here/build
  "$here/scripts/setup.sh" "$build"
fi
cd "$build"
ctest --output-on-failure -j "$(nproc)" --timeout 900
if [ "$mode" != "--sanitize" ]; then
  # The field and curve tests once more on the portable Montgomery arithmetic
  # (the build above uses the mulx/adx one); only the field library is built.
  portable=$here/build-portable
  cmake -S "$here" -B "$portable" -DCMAKE_BUILD_TYPE=Release -DOXEL_BUILD_BENCHMARKS=OFF \
    -DCMAKE_CXX_FLAGS=-DLIBFF_PORTABLE_MONTGOMERY
  cmake --build "$portable" -j "$(nproc)" --target test_curve
  "$portable/test_curve" --gtest_brief=1
fi
