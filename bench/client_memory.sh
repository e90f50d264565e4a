#!/usr/bin/env bash
# Memory and time of an oxel_node job client (--client, 8-slot pool loaded)
# under hostile job lists: a fake node server on a loopback port the kernel
# picks answers /get_jobs with 60 MiB of [{},{},...], of [{},{},... then x,
# of [true,true,...] and of [1,1,...], one answer at a time, and with valid
# empty lists before, between and after them. For each answer: the client's
# peak over its resident memory just before (VmHWM after a reset through
# /proc/PID/clear_refs), the time from the answer to the client's next poll
# (--cycle-wait 50 ms of it), and its resident memory (VmRSS) at that poll;
# then its resident memory after a few more empty lists, beside the figure
# before the first answer.
# The pool needs the 8-slot key: KEY_DIR if given (it must hold the pair),
# else one generated into the bench's temporary folder (a local proof of an
# 8-slot block with --init-key; its time is printed).
# Usage: bench/client_memory.sh [BUILD_DIR] [KEY_DIR]
set -euo pipefail
build=${1:-build}
keys=${2:-}
work=$(mktemp -d "${TEST_TMPDIR:-${TMPDIR:-/tmp}}/oxel_client_memory.XXXXXX")
client=
node=
stop() {
  for p in $client $node; do
    if kill -0 "$p" 2>/dev/null; then
      kill -INT "$p"
      wait "$p" || true
    fi
  done
}
trap 'stop; rm -rf "$work"' EXIT

if [ -z "$keys" ]; then
  keys="$work/keys"
  "$build/oxel_blockgen" --slots 8 --seed 1 --out "$work/block.json" > /dev/null
  start=$(date +%s.%N)
  "$build/oxel_node" --local --local-fpath "$work/block.json" --key-dir "$keys" --init-key \
    > "$work/keygen.log" 2>&1 || { cat "$work/keygen.log"; exit 1; }
  awk -v s="$start" -v e="$(date +%s.%N)" 'BEGIN {printf "8-slot key generated (and one block proved) in %.1f s\n", e - s}'
fi

python3 - "$work" <<'PY'
import sys
work = sys.argv[1]
size = 60 << 20
def fill(name, head, item, tail):
    count = (size - len(head) - len(tail) + 1) // (len(item) + 1)
    with open(work + "/" + name + ".answer", "w") as out:
        out.write(head + ",".join([item] * count) + tail)
fill("1-empty-jobs", "[", "{}", "]")
fill("2-empty-jobs-then-x", "[", "{}", ",x")
fill("3-trues", "[", "true", "]")
fill("4-ones", "[", "1", "]")
PY

# The fake node server: answers "[]" until the client's pid is known and
# three polls went by, then each answer file in turn, each followed by "[]",
# and "[]" to five more polls; it measures the client at each poll and ends
# by itself (within 10 minutes at most).
cat > "$work/node.py" <<'PY'
import glob, http.server, os, sys, time
work = sys.argv[1]
answers = sorted(glob.glob(work + "/*.answer"))
deadline = time.monotonic() + 600
def status(pid, field):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0
mib = lambda kib: "%.1f MiB" % (kib / 1024)
labels = {"1-empty-jobs": "[{},{},...]", "2-empty-jobs-then-x": "[{},{},... x", "3-trues": "[true,true,...]",
          "4-ones": "[1,1,...]"}
class State:
    pid = None
    polls = 0
    plan = []       # what each poll from now on is answered with: a file or None
    sent = None     # the answer file in flight, when it went, the resident memory before
    idle = None
    done = False
state = State()
class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def log_message(self, *args):
        pass
    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        self.rfile.read(length)
        body = b"{}"
        if self.path == "/get_jobs":
            body = self.poll()
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(body)
        self.close_connection = True
    def poll(self):
        now = time.monotonic()
        if state.pid is None and os.path.exists(work + "/client.pid"):
            state.pid = int(open(work + "/client.pid").read())
        if state.pid is None:
            return b"[]"
        state.polls += 1
        if state.sent is not None:
            name, at, before = state.sent
            peak = status(state.pid, "VmHWM")
            print("60 MiB of %-16s peak +%10s over %s, next poll after %6.2f s, resident after %s" % (
                labels[os.path.basename(name)[:-7]], mib(peak - before), mib(before), now - at,
                mib(status(state.pid, "VmRSS"))), flush=True)
            state.sent = None
        if state.polls == 3:
            state.idle = status(state.pid, "VmRSS")
            state.plan = [item for a in answers for item in (a, None)] + [None] * 5
        if state.polls < 3:
            return b"[]"
        if not state.plan:
            print("after the four answers and five empty lists: resident %s (%s before the first)" % (
                mib(status(state.pid, "VmRSS")), mib(state.idle)), flush=True)
            state.done = True
            return b"[]"
        item = state.plan.pop(0)
        if item is None:
            return b"[]"
        with open(item, "rb") as f:
            body = f.read()
        before = status(state.pid, "VmRSS")
        with open("/proc/%d/clear_refs" % state.pid, "w") as f:
            f.write("5")
        state.sent = (item, time.monotonic(), before)
        return body
server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
server.timeout = 1
open(work + "/port.tmp", "w").write(str(server.server_address[1]))
os.rename(work + "/port.tmp", work + "/port")
while not state.done and time.monotonic() < deadline:
    if state.pid is not None and not os.path.exists("/proc/%d" % state.pid):
        print("the client ended", flush=True)
        break
    server.handle_request()
if not state.done:
    print("the client stopped polling before every answer was measured", flush=True)
PY
python3 "$work/node.py" "$work" &
node=$!
for _ in $(seq 100); do
  [ -f "$work/port" ] && break
  sleep 0.1
done
port=$(cat "$work/port")

# (A client that reads every element warns of each: millions of lines,
# written as always but not kept.)
"$build/oxel_node" --client -b 8 --key-dir "$keys" --url "http://127.0.0.1:$port" --cycle-wait 50 \
  --log-color false > >(grep --line-buffered -v ' skipped: ' > "$work/client.log") 2>&1 &
client=$!
echo "$client" > "$work/client.pid"
wait "$node" || true
node=
stop
echo "the client's errors:"
grep -E "ERROR" "$work/client.log" | sed 's/^.*ERROR/ERROR/; s/127\.0\.0\.1:[0-9]*/127.0.0.1:PORT/' | cut -c1-150 |
  sort | uniq -c || true
