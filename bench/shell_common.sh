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
