#!/usr/bin/env bash
# Peak memory (VmHWM) of an oxel_node HTTP server under hostile request bodies.
# First what parsing a block costs: a valid 64-slot block (a form body of
# about 2 MB, made by oxel_blockgen), then a 15 MiB body of the same block
# with a member "zz":[{},{},...] filling the rest (the most memory per byte
# when every value was built; now refused at the bound of values), then one
# with "zz":"xxx..." (within the bound: read as the plain block); each with
# the peak it added and that peak divided by the body's size. Then bodies
# refused for one 15 MiB token the JSON lexer would hold whole (a string
# ending in a control byte, a number that overflows, a number ending in
# "e", a string or blanks followed by a refused literal), one at a time and four at once, each measured from a peak reset to
# the resident memory (and the string body read as the plain block again,
# so measured). Then bodies refused after a long stretch the lexer would
# quote (raw line breaks; a string, 8 KiB of blanks and a refused literal; a
# string and a byte the parser refuses: "]", ":", "}}" or ",]", or a
# literal refused after the next member; a long key
# and a refused literal; blanks broken by line breaks and a refused
# literal), each one at a time and four at once. Then bodies refused after
# a long run of brackets, commas and literals with no string or number in
# it, the JSON text given as it is after "block_json_str=" (no byte of it
# needs an escape): "[" up to 15 MiB then "x", or cut there;
# "[true,true,...x"; "[{},{},...x"; {"a": then "[" ... "x"; each one at a
# time and four at once. Every body and every four at once are timed:
# from the request's start to its answer (the last of the four).
# Then a chunked 2 GB body (refused at its head), a declared
# 2 GB body, N concurrent 16 MiB bodies of the same worst shape, and four
# rounds of four concurrent 16 MiB form bodies of empty parameters ("a=&"
# repeated), after each of which the resident memory (VmRSS) is shown: it
# must come back down.
# No keys are needed: without a key for its size a block is refused just
# after it is parsed, and the other bodies are refused or fail before proving.
# Usage: bench/server_memory.sh [BUILD_DIR] [N] [REPEAT]   (N concurrent
# bodies, default 8; REPEAT bodies of each shape one after another at the
# end, default 70, 0 for none)
set -euo pipefail
build=${1:-build}
n=${2:-8}
work=$(mktemp -d "${TEST_TMPDIR:-${TMPDIR:-/tmp}}/oxel_server_memory.XXXXXX")
. "$(dirname "$0")/loopback_server.sh"
trap 'stop_server; rm -rf "$work"' EXIT
"$build/oxel_blockgen" --slots 64 --seed 1 --out "$work/block.json" > /dev/null
python3 - "$work" <<'PY'
import json, sys, urllib.parse
work = sys.argv[1]
cap = 16 << 20
text = open(work + "/block.json").read()
open(work + "/block.body", "w").write("block_json_str=" + urllib.parse.quote_plus(text, safe=""))
# The block, compact, with "zz":[{},{},...] up to 15 MiB: a form body needs
# no escapes for these bytes, so each empty object costs 3 bytes.
compact = json.dumps(json.loads(text), separators=(",", ":"))
assert not any(c in compact for c in "&+%")
size = 15 << 20
head = "block_json_str=" + compact[:-1] + ',"zz":['
count = (size - len(head) - 2) // 3
body = head + "{}," * (count - 1) + "{}]}"
open(work + "/padded.body", "w").write(body + " " * (size - len(body)))
head = "block_json_str=" + compact[:-1] + ',"zz":"'
open(work + "/string.body", "w").write(head + "x" * (size - len(head) - 2) + '"}')
# Refused tokens: a string ending in a control byte (%01 in the form body),
# a number too large for a double, a number whose exponent has no digits.
open(work + "/control.body", "w").write(head + "x" * (size - len(head) - 6) + '%01"}')
# A well-formed string, then a refused literal: the lexer quotes both.
open(work + "/literal.body", "w").write(head + "x" * (size - len(head) - 4) + '",x}')
head = "block_json_str=" + compact[:-1] + ',"zz":1'
open(work + "/overflow.body", "w").write(head + "7" * (size - len(head) - 1) + "}")
open(work + "/exponent.body", "w").write(head + "7" * (size - len(head) - 2) + "e}")
# Blanks ("+" in a form body), then a refused literal: the lexer quotes them.
open(work + "/blanks.body", "w").write(head + "," + "+" * (size - len(head) - 3) + "x}")
# A refusal after a long stretch the lexer keeps for its error text: raw line
# breaks; a string, 8 KiB of blanks ("+"), then a literal refused; a string,
# then a byte the parser refuses; a long key, then a literal refused; blanks
# broken by line breaks, then a literal refused.
open(work + "/lines.body", "w").write("block_json_str=" + "\n" * (size - 16) + "x")
head = "block_json_str=" + compact[:-1] + ',"zz":"'
open(work + "/farblanks.body", "w").write(head + "x" * (size - len(head) - 8195) + '"' + "+" * 8192 + "x}")
for name, tail in [("bracket", '"]'), ("colon", '":'), ("braces", '"}}'), ("comma", '",]')]:
    open(work + "/" + name + ".body", "w").write(head + "x" * (size - len(head) - len(tail)) + tail)
open(work + "/later.body", "w").write(head + "x" * (size - len(head) - 10) + '","y":1+x}')
head = "block_json_str=" + compact[:-1] + ',"'
open(work + "/key.body", "w").write(head + "k" * (size - len(head) - 4) + '"+x}')
head = "block_json_str=" + compact[:-1] + ',"zz":1,'
line = "+" * 1000 + "%0A"
open(work + "/brokenblanks.body", "w").write(head + line * ((size - len(head) - 2) // len(line)) + "x}")
# Runs of brackets, commas and literals with no string or number in them,
# then a refusal: "[" repeated then "x", or cut; "[true,true,...x";
# "[{},{},...x"; {"a": then "[" repeated then "x".
head = "block_json_str="
open(work + "/opens.body", "w").write(head + "[" * (size - len(head) - 1) + "x")
open(work + "/cutopens.body", "w").write(head + "[" * (size - len(head)))
open(work + "/trues.body", "w").write(head + "[" + "true," * ((size - len(head) - 2) // 5) + "x")
open(work + "/empties.body", "w").write(head + "[" + "{}," * ((size - len(head) - 2) // 3) + "x")
head = 'block_json_str={"a":'
open(work + "/member.body", "w").write(head + "[" * (size - len(head) - 1) + "x")
prefix = "block_json_str=["
count = (cap - len(prefix) - 1) // 2
open(work + "/array.body", "w").write(prefix + ",".join(["0"] * count) + "]")
open(work + "/flood.body", "w").write("a=&" * (cap // 3))
PY
start_server "$build" "$work/node.log" --key-dir "$work/keys"
peak() { status_mib VmHWM; }
resident() { status_mib VmRSS; }
echo "idle server: resident $(resident), peak $(peak)"

peak_kib() { status_kib VmHWM; }
# One body; its answer and the time from the request's start to it, the
# resident memory once it is answered and freed, and the peak it added over
# its size.
parse_cost() {
  local before bytes answer
  before=$(peak_kib)
  bytes=$(stat -c %s "$2")
  answer=$(curl -s -o /dev/null -w '%{http_code} %{time_total}' --max-time 300 \
    -H 'Content-Type: application/x-www-form-urlencoded' --data-binary "@$2" "http://127.0.0.1:$port/prove")
  sleep 1  # the parsed block is freed and the allocator trimmed just after the answer
  awk -v name="$1" -v code="${answer% *}" -v seconds="${answer#* }" -v bytes="$bytes" -v before="$before" \
    -v after="$(peak_kib)" -v resident="$(resident)" 'BEGIN {
      printf "%s (%.2f MiB body): %s in %.2f s, resident after %s, peak +%.1f MiB = %.1f times the body\n",
        name, bytes / 1048576, code, seconds, resident, (after - before) / 1024, (after - before) * 1024 / bytes }'
}
# Seconds since the epoch, to the millisecond.
now() { date +%s.%3N; }
parse_cost "valid 64-slot block" "$work/block.body"
parse_cost "the block with \"zz\":[{},...]" "$work/padded.body"
parse_cost "the block with \"zz\":\"xxx...\"" "$work/string.body"

# The peak from here on: from the resident memory when it is reset.
reset_peak() { echo 5 > "/proc/$pid/clear_refs"; }
reset_peak; parse_cost "the block with \"zz\":\"xxx...\" again" "$work/string.body"
reset_peak; parse_cost "the block with \"zz\":\"xxx...%01\"" "$work/control.body"
reset_peak; parse_cost "the block with \"zz\":1777...7 (overflows)" "$work/overflow.body"
reset_peak; parse_cost "the block with \"zz\":1777...7e" "$work/exponent.body"
reset_peak; parse_cost "the block with \"zz\":\"xxx...\",x" "$work/literal.body"
reset_peak; parse_cost "the block with \"zz\":1,     ...x" "$work/blanks.body"
reset_peak; parse_cost "15 MiB of raw line breaks, then x" "$work/lines.body"
reset_peak; parse_cost "the block with \"zz\":\"xxx...\", 8 KiB of blanks, x" "$work/farblanks.body"
reset_peak; parse_cost "the block with \"zz\":\"xxx...\"]" "$work/bracket.body"
reset_peak; parse_cost "the block with \"zz\":\"xxx...\":" "$work/colon.body"
reset_peak; parse_cost "the block with \"zz\":\"xxx...\"}}" "$work/braces.body"
reset_peak; parse_cost "the block with \"zz\":\"xxx...\",]" "$work/comma.body"
reset_peak; parse_cost "the block with \"zz\":\"xxx...\",\"y\":1 x" "$work/later.body"
reset_peak; parse_cost "the block with a key \"kkk...\" x" "$work/key.body"
reset_peak; parse_cost "the block with \"zz\":1, blanks broken by line breaks, x" "$work/brokenblanks.body"
reset_peak; parse_cost "[[[... (\"[\" up to 15 MiB), x" "$work/opens.body"
reset_peak; parse_cost "[[[... (\"[\" up to 15 MiB), cut" "$work/cutopens.body"
reset_peak; parse_cost "[true,true,... x" "$work/trues.body"
reset_peak; parse_cost "[{},{},... x" "$work/empties.body"
reset_peak; parse_cost "{\"a\":[[[... x" "$work/member.body"
# Each of those four at once.
for body in lines farblanks bracket colon braces comma later key brokenblanks opens cutopens trues empties member; do
  reset_peak
  before=$(peak_kib)
  started=$(now)
  for i in 1 2 3 4; do
    curl -s -o /dev/null -w '%{http_code}\n' --max-time 300 -H 'Content-Type: application/x-www-form-urlencoded' \
      --data-binary "@$work/$body.body" "http://127.0.0.1:$port/prove" > "$work/code.$i" &
  done
  wait $(jobs -p | grep -v "^$pid\$")
  ended=$(now)
  sleep 1
  awk -v name="$body" -v before="$before" -v after="$(peak_kib)" -v bytes="$(stat -c %s "$work/$body.body")" \
    -v codes="$(cat "$work"/code.* | sort | uniq -c | tr -s ' \n' ' ')" -v resident="$(resident)" \
    -v seconds="$(awk -v a="$started" -v b="$ended" 'BEGIN {print b - a}')" 'BEGIN {
      printf "four %s bodies at once: answers%sin %.2f s, resident after %s, peak +%.1f MiB = %.1f times one body\n",
        name, codes, seconds, resident, (after - before) / 1024, (after - before) * 1024 / bytes }'
  rm -f "$work"/code.*
done
reset_peak
before=$(peak_kib)
started=$(now)
i=0
for body in control overflow exponent control; do
  i=$((i + 1))
  curl -s -o /dev/null -w '%{http_code}\n' --max-time 300 -H 'Content-Type: application/x-www-form-urlencoded' \
    --data-binary "@$work/$body.body" "http://127.0.0.1:$port/prove" > "$work/code.$i" &
done
wait $(jobs -p | grep -v "^$pid\$")
ended=$(now)
sleep 1
awk -v before="$before" -v after="$(peak_kib)" -v bytes="$(stat -c %s "$work/control.body")" \
  -v codes="$(cat "$work"/code.* | sort | uniq -c | tr -s ' \n' ' ')" -v resident="$(resident)" \
  -v seconds="$(awk -v a="$started" -v b="$ended" 'BEGIN {print b - a}')" 'BEGIN {
    printf "four refused-token bodies at once (string, number, number, string): answers%sin %.2f s, resident after %s, peak +%.1f MiB = %.1f times one body\n",
      codes, seconds, resident, (after - before) / 1024, (after - before) * 1024 / bytes }'
rm -f "$work"/code.*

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

# What refused bodies leave behind: every body above and three more (a
# 15 MiB string, then "]" or ":1"; 15 MiB of line breaks, then the valid
# block), of each shape 70 (or the third argument; none for 0) one after
# another, each on a connection of its own. The resident memory before the
# shape's first body, after its 12th and after its last: it must come back
# to within 64 MiB of the figure before.
python3 - "$work" <<'PY'
import json, sys
work = sys.argv[1]
size = 15 << 20
head = 'block_json_str={"zz":"'
open(work + "/bracket.body", "w").write(head + "x" * (size - len(head) - 2) + '"]')
open(work + "/key.body", "w").write(head + "x" * (size - len(head) - 3) + '":1')
compact = json.dumps(json.loads(open(work + "/block.json").read()), separators=(",", ":"))
open(work + "/breaks.body", "w").write("block_json_str=" + "\n" * (size - 15 - len(compact)) + compact)
PY
repeat=${3:-70}
[ "$repeat" -gt 0 ] && for file in "$work"/*.body; do
  shape=$(basename "$file" .body)
  after12=
  before=$(resident)
  for i in $(seq "$repeat"); do
    curl -s -o /dev/null -w '%{http_code}\n' --max-time 300 -H 'Content-Type: application/x-www-form-urlencoded' \
      --data-binary "@$file" "http://127.0.0.1:$port/prove" >> "$work/code.$shape"
    if [ "$i" -eq 12 ]; then
      sleep 1
      after12=$(resident)
    fi
  done
  sleep 1
  echo "$repeat $shape bodies ($(awk -v b="$(stat -c %s "$file")" 'BEGIN {printf "%.2f MiB", b / 1048576}') each), one after another:" \
    "answers $(sort "$work/code.$shape" | uniq -c | tr -s ' \n' ' '), resident before $before, after 12 ${after12:-?}, after $repeat $(resident)"
  rm -f "$work/code.$shape"
done
stop_server
