# Shared by the *_vs_shell.sh scripts (sourced, not run): statements timed in the sqlite3 shell on
# the file "$DB".

# shell_ms ARGS...: the median of 9 runs of `sqlite3 -json "$DB" ARGS...` (process start included,
# output to /dev/null), in ms with SHELL_MS_DECIMALS decimals (default 1).
shell_ms() {
  local t=()
  for _ in $(seq 9); do
    local s e
    s=$(date +%s%N); sqlite3 -json "$DB" "$@" > /dev/null; e=$(date +%s%N)
    t+=($(( (e - s) / 1000 )))
  done
  printf '%s\n' "${t[@]}" | sort -n | sed -n 5p | awk -v f="%.${SHELL_MS_DECIMALS:-1}f ms\n" '{printf f, $1 / 1000}'
}

# statement_ms SQL REPS: the median over ROUNDS of the wall time in ms (3 decimals) of one run of
# SQL in the shell, JSON to /dev/null: each round times one session that runs it REPS times, less
# a session that only opens the file, divided by REPS (the shell prepares the statement anew
# each time).
session_ns() {  # $1: statement or empty, $2: repetitions
  local s e
  s=$(date +%s%N)
  { printf '.mode json\n.output /dev/null\n'; [ -z "$1" ] || for _ in $(seq "$2"); do printf '%s;\n' "$1"; done; } |
    sqlite3 "$DB"
  e=$(date +%s%N)
  echo $((e - s))
}
statement_ms() {
  local sql="$1" reps="$2"
  for _ in $(seq "$ROUNDS"); do
    local open run
    open=$(session_ns "" 0)
    run=$(session_ns "$sql" "$reps")
    echo "$(( (run - open) / reps ))"
  done | sort -n | awk '{t[NR] = $1} END {printf "%.3f ms\n", t[int((NR + 1) / 2)] / 1e6}'
}
