# Sourced by the server benches: one oxel_node HTTP server on a loopback
# port the kernel picks, and its memory figures from /proc.
#   start_server BUILD_DIR LOG_FILE [oxel_node options...]  sets $port and $pid
#   stop_server                                            orderly stop (SIGINT)
#   status_mib FIELD   a /proc/<pid>/status figure (VmRSS, VmHWM) in MiB
#   status_kib FIELD   the same in KiB
pid=
port=
start_server() {
  local build=$1 log=$2
  shift 2
  # Port 0: the kernel picks a free port, and the log names it.
  "$build/oxel_node" --server --server-host 127.0.0.1 --server-port 0 "$@" > "$log" 2>&1 &
  pid=$!
  port=
  for _ in $(seq 100); do
    port=$(sed -n 's/.*Server listen at 127\.0\.0\.1:\([0-9]*\) \.\.\..*/\1/p' "$log" | head -n 1)
    [ -n "$port" ] && curl -s -o /dev/null "http://127.0.0.1:$port/" && break
    sleep 0.1
  done
  kill -0 "$pid" && [ -n "$port" ] || { cat "$log"; exit 1; }
}
stop_server() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    kill -INT "$pid"
    wait "$pid" || true
  fi
}
status_kib() { awk -v field="^$1:" '$0 ~ field {print $2}' "/proc/$pid/status"; }
status_mib() { awk -v field="^$1:" '$0 ~ field {printf "%.1f MiB", $2 / 1024}' "/proc/$pid/status"; }
