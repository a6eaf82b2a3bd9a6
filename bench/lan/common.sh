# Shared by the LAN load scripts: one wrk run with perf stat on the server's processes (load_run),
# nginx as the anchor (start_nginx) and the LAN server started over a data folder (start_lan_serve).
#
# load_run NAME URL CONNECTIONS SECONDS PIDS [wrk header args...]
# Prints: NAME C req/s p50_ms p99_ms cpu_us_per_request context_switches_per_request
to_ms() {  # wrk latency text (e.g. 35.00us, 1.20ms, 2.00s) to milliseconds
  awk -v v="$1" 'BEGIN { n = v + 0; if (v ~ /us$/) n /= 1000; else if (v ~ /ms$/) n = n; else if (v ~ /s$/) n *= 1000; printf "%.3f", n }'
}
load_run() {
  local name="$1" url="$2" c="$3" secs="$4" pids="$5"
  shift 5
  local t=$((c < 4 ? c : 4)) out perf_out
  out=$(mktemp) perf_out=$(mktemp)
  if command -v perf >/dev/null; then
    perf stat -x, -e task-clock,context-switches -p "$pids" -o "$perf_out" -- sleep "$((secs + 1))" &
    local perf_pid=$!
  fi
  sleep 0.5
  timeout $((secs + 30)) wrk -t"$t" -c"$c" -d"${secs}s" --timeout 5s --latency "$@" "$url" >"$out" || true
  [[ -n "${perf_pid:-}" ]] && wait "$perf_pid" 2>/dev/null || true
  local rps p50 p99 reqs errors cpu_ms cs
  rps=$(awk '/Requests\/sec/ { print $2 }' "$out")
  p50=$(to_ms "$(awk '$1 == "50%" { print $2 }' "$out")")
  p99=$(to_ms "$(awk '$1 == "99%" { print $2 }' "$out")")
  reqs=$(awk '/requests in/ { print $1 }' "$out")
  errors=$(awk '/Socket errors|Non-2xx/ { printf "%s ", $0 }' "$out")
  cpu_ms=$(awk -F, '$3 == "task-clock" { print $1 }' "$perf_out" 2>/dev/null)
  cs=$(awk -F, '$3 == "context-switches" { print $1 }' "$perf_out" 2>/dev/null)
  # perf counts one second more than wrk runs: the rate is taken over wrk's requests plus the
  # idle second (which costs nothing measurable).
  awk -v n="$name" -v c="$c" -v rps="$rps" -v p50="$p50" -v p99="$p99" -v reqs="${reqs:-0}" -v cpu="${cpu_ms:-0}" \
      -v cs="${cs:-0}" -v err="$errors" 'BEGIN {
    cpu_req = reqs > 0 ? cpu * 1000 / reqs : 0; cs_req = reqs > 0 ? cs / reqs : 0
    printf "%-8s %4d conns  %9.0f req/s  p50 %7.3f ms  p99 %7.3f ms  cpu %6.1f us/req  cs %5.2f/req  %s\n", n, c, rps, p50, p99, cpu_req, cs_req, err }'
  rm -f "$out" "$perf_out"
}
free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
}

# The anchor: nginx from Debian ($NGINX; 4 workers, reuseport, TLS 1.2/1.3 with a fresh P-256
# certificate like the server's, keep-alive) serving $DIR/root; $1 is the server's location line.
# Sets NGINX_PORT and NGINX_PID (the caller's clean-up stops it).
start_nginx() {
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 1 -subj /CN=127.0.0.1 \
    -keyout "$DIR/key.pem" -out "$DIR/cert.pem" 2>/dev/null
  NGINX_PORT=$(free_port)
  cat >"$DIR/nginx.conf" <<CONF
worker_processes 4;
pid $DIR/nginx.pid;
error_log $DIR/error.log;
daemon off;
events { worker_connections 4096; }
http {
  access_log off;
  client_body_temp_path $DIR/tmp;
  keepalive_requests 10000000;
  keepalive_timeout 60s;
  server {
    listen 127.0.0.1:$NGINX_PORT ssl reuseport;
    ssl_certificate $DIR/cert.pem;
    ssl_certificate_key $DIR/key.pem;
    ssl_protocols TLSv1.2 TLSv1.3;
    root $DIR/root;
    $1
  }
}
CONF
  "$NGINX" -c "$DIR/nginx.conf" -p "$DIR" &
  NGINX_PID=$!
  for _ in $(seq 50); do [[ -s "$DIR/nginx.pid" ]] && break; sleep 0.1; done
  sleep 0.3
}

# The LAN server ($SERVE, bench/lan/lan_serve.cpp) on a free port over the data folder $1, the
# further arguments passed on (--tablets N). It is READY once its start has added what the file
# lacks (indexes, kept sums); a port taken meanwhile by another program: another one. Its input
# stays open on descriptor 3 and its output goes to $DIR/serve.out. Sets PORT, SERVE_PID and TOKEN
# (the caller's clean-up stops it).
start_lan_serve() {
  local data="$1"
  shift
  exec 3<> <(:)
  for _ in 1 2 3; do
    PORT=$(free_port)
    "$SERVE" "$PORT" --data "$data" "$@" <&3 >"$DIR/serve.out" 2>&1 &
    SERVE_PID=$!
    for _ in $(seq 1200); do
      grep -q READY "$DIR/serve.out" 2>/dev/null && break
      kill -0 "$SERVE_PID" 2>/dev/null || break
      sleep 0.1
    done
    grep -q READY "$DIR/serve.out" && break
  done
  read -r _ _ TOKEN < <(grep READY "$DIR/serve.out")
}
