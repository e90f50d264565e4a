# Sourced by the server benches: one oxel_node HTTP server on a random
# loopback port, and its memory figures from /proc.
#   start_server BUILD_DIR LOG_FILE [oxel_node options...]  sets $port and $pid
#   stop_server                                            orderly stop (SIGINT)
#   status_mib FIELD   a /proc/<pid>/status figure (VmRSS, VmHWM) in MiB
#   status_kib FIELD   the same in KiB
pid=
port=
start_server() {
  local build=$1 log=$2
  shift 2
  port=$((20000 + RANDOM % 20000))
  "$build/oxel_node" --server --server-host 127.0.0.1 --server-port "$port" "$@" > "$log" 2>&1 &
  pid=$!
  for _ in $(seq 100); do curl -s -o /dev/null "http://127.0.0.1:$port/" && break; sleep 0.1; done
  kill -0 "$pid" || { cat "$log"; exit 1; }
}
stop_server() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    kill -INT "$pid"
    wait "$pid" || true
  fi
}
status_kib() { awk -v field="^$1:" '$0 ~ field {print $2}' "/proc/$pid/status"; }
status_mib() { awk -v field="^$1:" '$0 ~ field {printf "%.1f MiB", $2 / 1024}' "/proc/$pid/status"; }
