#!/usr/bin/env bash
# What slow peers cost an oxel_node HTTP server and its other clients: N
# connections (default 1000) drip their requests, four in five a header line
# and one in five a body byte every 2 s, while a well-behaved client asks for
# the status page (GET /). Shows the time of that answer and the server's
# resident memory (VmRSS), threads and open files (/proc), idle and under the
# drips.
# No keys are needed.
# Usage: bench/slow_peers.sh [BUILD_DIR] [N]
set -euo pipefail
build=${1:-build}
n=${2:-1000}
work=$(mktemp -d "${TEST_TMPDIR:-${TMPDIR:-/tmp}}/oxel_slow_peers.XXXXXX")
. "$(dirname "$0")/loopback_server.sh"
drippers=
trap '[ -z "$drippers" ] || kill "$drippers" 2>/dev/null; stop_server; rm -rf "$work"' EXIT
start_server "$build" "$work/node.log" --key-dir "$work/keys"

figures() {
  echo "resident $(status_mib VmRSS), threads $(awk '/^Threads:/ {print $2}' "/proc/$pid/status")," \
    "open files $(ls "/proc/$pid/fd" | wc -l)"
}
get_status() { curl -s -o /dev/null -w '%{http_code} in %{time_total} s' --max-time 60 "http://127.0.0.1:$port/"; }
echo "idle server: GET / $(get_status), $(figures)"

# The drippers stop before the server's 30 s request deadline would cut them.
python3 - "$port" "$n" "$work/connected" <<'PY' &
import resource, socket, sys, time
port, n, ready = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
peers = []
for i in range(n):
    s = socket.create_connection(("127.0.0.1", port))
    if i % 5 == 4:
        s.sendall(b"POST /prove HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                  b"Content-Length: 100000\r\n\r\nblock_json_str=")
        peers.append((s, b"x"))
    else:
        s.sendall(b"GET / HTTP/1.1\r\nHost: x\r\n")
        peers.append((s, b"X-a: b\r\n"))
open(ready, "w").close()
end = time.time() + 24
while time.time() < end:
    time.sleep(2)
    held = []
    for s, drip in peers:
        try:
            s.sendall(drip)
            held.append((s, drip))
        except OSError:  # turned away or cut off by the server
            s.close()
    peers = held
    with open(ready + ".held", "w") as out:
        out.write(str(len(peers)))
PY
drippers=$!
for _ in $(seq 600); do [ -e "$work/connected" ] && break; sleep 0.1; done
[ -e "$work/connected" ] || { echo "the drippers did not connect"; exit 1; }
sleep 3  # a round of drips
held() { cat "$work/connected.held" 2>/dev/null || echo "?"; }
echo "$n dripping peers ($(held) held): GET / $(get_status), $(figures)"
sleep 5
echo "$n dripping peers ($(held) held), 8 s on: GET / $(get_status), $(figures)"
kill "$drippers" 2>/dev/null || true
wait "$drippers" 2>/dev/null || true
drippers=
sleep 1
echo "after the peers closed: GET / $(get_status), $(figures)"
stop_server
