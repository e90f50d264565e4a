#!/usr/bin/env bash
# What unfinished request heads cost an oxel_node HTTP server: N connections
# (default 4000) each send about 60 KiB of a request head (header lines of
# 1 KiB), one after another, and hold it unfinished. Shows the server's resident memory (VmRSS,
# and its peak VmHWM) while they are held, how many the head budget turned
# away (503), and the resident memory 1, 5 and 10 s after the peers left.
# No keys are needed; the open-file limit is raised for the connections.
# Usage: bench/pending_heads.sh [BUILD_DIR] [N] [HEAD_KIB]
set -euo pipefail
build=${1:-build}
n=${2:-4000}
kib=${3:-60}
ulimit -n "$(ulimit -Hn)"
work=$(mktemp -d "${TEST_TMPDIR:-${TMPDIR:-/tmp}}/oxel_pending_heads.XXXXXX")
. "$(dirname "$0")/loopback_server.sh"
peers=
trap '[ -z "$peers" ] || kill "$peers" 2>/dev/null; stop_server; rm -rf "$work"' EXIT
start_server "$build" "$work/node.log" --key-dir "$work/keys"

figures() { echo "resident $(status_mib VmRSS) (peak $(status_mib VmHWM))"; }
get_status() { curl -s -o /dev/null -w '%{http_code} in %{time_total} s' --max-time 60 "http://127.0.0.1:$port/"; }
echo "idle server: GET / $(get_status), $(figures)"

# The peers leave (SIGTERM) well before the server's 30 s request deadline.
python3 - "$port" "$n" "$kib" "$work/held" <<'PY' &
import resource, select, signal, socket, sys, time
port, n, kib, ready = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
line = b"X-Filler: " + b"f" * 1012 + b"\r\n"  # 1 KiB
head = b"GET / HTTP/1.1\r\nHost: x\r\n" + line * (kib - 1)
peers = []
sent_whole = 0
for i in range(n):
    s = socket.create_connection(("127.0.0.1", port))
    s.settimeout(5)
    try:
        s.sendall(head)
        sent_whole += 1
    except OSError:  # turned away
        pass
    peers.append(s)
time.sleep(2)  # the server reads what it holds
refused = 0
for p in peers:
    poller = select.poll()
    poller.register(p, select.POLLIN)
    if poller.poll(0):
        try:
            refused += p.recv(64).startswith(b"HTTP/1.1 503 ")
        except OSError:
            refused += 1
with open(ready, "w") as out:
    out.write("%d sent whole, %d answered 503" % (sent_whole, refused))
time.sleep(60)
PY
peers=$!
for _ in $(seq 600); do [ -e "$work/held" ] && break; sleep 0.1; done
[ -e "$work/held" ] || { echo "the peers did not send their heads"; exit 1; }
sleep 2
echo "$n peers with ${kib} KiB heads ($(cat "$work/held")): GET / $(get_status), $(figures)"
kill "$peers" 2>/dev/null || true
wait "$peers" 2>/dev/null || true
peers=
for t in 1 5 10; do
  sleep $((t == 1 ? 1 : t == 5 ? 4 : 5))
  echo "${t} s after the peers left: GET / $(get_status), $(figures)"
done
stop_server
