#!/usr/bin/env bash
# Resident memory (VmRSS) of an oxel_node HTTP server that has the keys of
# some block sizes on disk and receives, for each of them, a block of a
# hundred bytes ({"tx_witness":[1,1,...]}) that cannot be valid. Such blocks
# must build no pool: the memory stays where it was when idle. Then each of
# BLOCKS, block files of those sizes: one that cannot be valid (made by
# oxel_blockgen --invalid) builds no pool either; a valid one builds its
# pool, which is kept.
# Usage: bench/junk_blocks_memory.sh BUILD_DIR KEY_DIR SIZES [BLOCKS...]
#   e.g. bench/junk_blocks_memory.sh build /tmp/keys "1 2 4" block_1.json block_2.json
set -euo pipefail
build=$1
keys=$2
sizes=$3
shift 3
work=$(mktemp -d "${TEST_TMPDIR:-${TMPDIR:-/tmp}}/oxel_junk_memory.XXXXXX")
. "$(dirname "$0")/loopback_server.sh"
trap 'stop_server; rm -rf "$work"' EXIT
start_server "$build" "$work/node.log" --key-dir "$keys"
resident() { status_mib VmRSS; }
pools() { curl -s "http://127.0.0.1:$port/" | grep -c "Block Size" || true; }
echo "idle: resident $(resident), pools $(pools)"
for n in $sizes; do
  block="{\"tx_witness\":[$(seq -s, 1 "$n" | sed 's/[0-9]\+/1/g')]}"
  answer=$(curl -s --max-time 600 --data-urlencode "block_json_str=$block" "http://127.0.0.1:$port/prove")
  echo "junk block of size $n (${#block} bytes): resident $(resident), pools $(pools), answer ${answer:0:110}"
done
for file in "$@"; do
  answer=$(curl -s --max-time 600 --data-urlencode "block_json_str@$file" "http://127.0.0.1:$port/prove")
  echo "block $(basename "$file"): resident $(resident), pools $(pools), answer ${answer:0:60}"
done
stop_server
