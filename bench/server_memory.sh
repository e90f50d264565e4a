#!/usr/bin/env bash
# Peak memory (VmHWM) of an oxel_node HTTP server under hostile request bodies:
# a chunked 2 GB body, a declared 2 GB body, N concurrent 16 MiB bodies whose
# JSON parses into the most memory per byte, and four rounds of four
# concurrent 16 MiB form bodies of empty parameters ("a=&" repeated), after
# each of which the resident memory (VmRSS) is shown: it must come back down.
# No keys are needed: the bodies are refused or fail before proving.
# Usage: bench/server_memory.sh [BUILD_DIR] [N]   (N concurrent bodies, default 8)
set -euo pipefail
build=${1:-build}
n=${2:-8}
work=$(mktemp -d /tmp/oxel_server_memory.XXXXXX)
trap 'rm -rf "$work"' EXIT
python3 - "$work" <<'PY'
import sys
cap = 16 << 20
prefix = "block_json_str=["
count = (cap - len(prefix) - 1) // 2
open(sys.argv[1] + "/array.body", "w").write(prefix + ",".join(["0"] * count) + "]")
open(sys.argv[1] + "/flood.body", "w").write("a=&" * (cap // 3))
PY
port=$((20000 + RANDOM % 20000))
"$build/oxel_node" --server --server-host 127.0.0.1 --server-port "$port" --key-dir "$work/keys" \
  > "$work/node.log" 2>&1 &
pid=$!
for _ in $(seq 100); do curl -s -o /dev/null "http://127.0.0.1:$port/" && break; sleep 0.1; done
peak() { awk '/VmHWM/ {print $2 / 1024 " MiB"}' "/proc/$pid/status"; }
resident() { awk '/VmRSS/ {print $2 / 1024 " MiB"}' "/proc/$pid/status"; }
echo "idle server: $(peak)"

head -c $((2 << 30)) /dev/zero | curl -s -o /dev/null -w 'chunked 2 GB body: %{http_code}' \
  -X POST -H 'Content-Type: application/x-www-form-urlencoded' -T - "http://127.0.0.1:$port/prove" || true
echo ", peak $(peak)"

python3 - "$port" <<'PY'
import socket, sys
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])))
s.sendall(b"POST /prove HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
          b"Content-Length: 2147483648\r\n\r\nblock_json_str=")
s.settimeout(10)
print("declared 2 GB body:", s.recv(200).split(b"\r\n")[0].decode(), end="")
PY
echo ", peak $(peak)"

for i in $(seq "$n"); do
  curl -s -o /dev/null -w '%{http_code}\n' --max-time 300 -H 'Content-Type: application/x-www-form-urlencoded' \
    --data-binary "@$work/array.body" "http://127.0.0.1:$port/prove" > "$work/code.$i" &
done
wait $(jobs -p | grep -v "^$pid\$")
echo "$n concurrent 16 MiB bodies: answers $(cat "$work"/code.* | sort | uniq -c | tr -s ' \n' ' '), peak $(peak)"
rm -f "$work"/code.*

echo "before the parameter floods: resident $(resident)"
for round in 1 2 3 4; do
  for i in 1 2 3 4; do
    curl -s -o /dev/null -w '%{http_code}\n' --max-time 300 -H 'Content-Type: application/x-www-form-urlencoded' \
      --data-binary "@$work/flood.body" "http://127.0.0.1:$port/prove" > "$work/code.$i" &
  done
  wait $(jobs -p | grep -v "^$pid\$")
  echo "flood round $round (4 x 16 MiB of empty parameters): answers $(cat "$work"/code.* | sort | uniq -c | tr -s ' \n' ' '), resident $(resident), peak $(peak)"
done
kill -INT "$pid"
wait "$pid" || true
