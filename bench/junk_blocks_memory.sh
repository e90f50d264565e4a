#!/usr/bin/env bash
# Resident memory (VmRSS) of an oxel_node HTTP server that has the keys of
# some block sizes on disk and receives, for each of them, a block of a
# hundred bytes ({"tx_witness":[1,1,...]}) that cannot be valid. Such blocks
# must build no pool: the memory stays where it was when idle. Then, with
# BLOCKS given, one valid block per size (pools built and kept).
# Usage: bench/junk_blocks_memory.sh BUILD_DIR KEY_DIR SIZES [BLOCKS...]
#   e.g. bench/junk_blocks_memory.sh build /tmp/keys "1 2 4" block_1.json block_2.json
set -euo pipefail
build=$1
keys=$2
sizes=$3
shift 3
work=$(mktemp -d /tmp/oxel_junk_memory.XXXXXX)
trap 'rm -rf "$work"' EXIT
port=$((20000 + RANDOM % 20000))
"$build/oxel_node" --server --server-host 127.0.0.1 --server-port "$port" --key-dir "$keys" \
  > "$work/node.log" 2>&1 &
pid=$!
for _ in $(seq 100); do curl -s -o /dev/null "http://127.0.0.1:$port/" && break; sleep 0.1; done
resident() { awk '/VmRSS/ {printf "%.0f MiB", $2 / 1024}' "/proc/$pid/status"; }
pools() { curl -s "http://127.0.0.1:$port/" | grep -c "Block Size" || true; }
echo "idle: resident $(resident), pools $(pools)"
for n in $sizes; do
  block="{\"tx_witness\":[$(seq -s, 1 "$n" | sed 's/[0-9]\+/1/g')]}"
  answer=$(curl -s --max-time 600 --data-urlencode "block_json_str=$block" "http://127.0.0.1:$port/prove")
  echo "junk block of size $n (${#block} bytes): resident $(resident), pools $(pools), answer ${answer:0:110}"
done
for file in "$@"; do
  answer=$(curl -s --max-time 600 --data-urlencode "block_json_str@$file" "http://127.0.0.1:$port/prove")
  echo "valid block $(basename "$file"): resident $(resident), pools $(pools), answer ${answer:0:60}"
done
kill -INT "$pid"
wait "$pid" || true
