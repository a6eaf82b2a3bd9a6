# Shared by the benchmarks that run the desktop window under Xvfb (sourced, not run): a display
# of their own, and the wait for the login page's panel on the screen.

# start_xvfb FIRST SCREEN: starts Xvfb on a display picked among FIRST..FIRST+19 as SCREEN
# (e.g. 1280x800x24), exports DISPLAY and sets XVFB_PID; an EXIT trap ends it (a script that sets
# its own EXIT trap kills "$XVFB_PID" there).
start_xvfb() {
  local disp=":$(($1 + RANDOM % 20))"
  Xvfb "$disp" -screen 0 "$2" >/dev/null 2>&1 &
  XVFB_PID=$!
  trap 'kill $XVFB_PID 2>/dev/null || true' EXIT
  sleep 1
  export DISPLAY="$disp"
}

# wait_for_login_paint T0: polls the screen (xwd + ImageMagick, about 80 ms per poll) until the
# login page's panel shows: its user icon (and, on a first start, the heading) in the page's
# header-text colour #bdd8b3 in the band 225-285 px below the top of the window (the window opens
# 1024x550 at the top left; the logo above it and the background hold none of that colour there),
# at least 300 pixels of it. Fails once 10 s have passed since T0 (date +%s%N).
wait_for_login_paint() {
  local t0=$1 g
  while :; do
    g=$(xwd -root -silent 2>/dev/null | convert xwd:- -crop 1024x60+0+225 -fuzz 5% -fill white -opaque '#bdd8b3' \
          -fill black +opaque white -format '%[fx:mean*61440]' info: 2>/dev/null || true)
    if [[ -n "$g" ]] && awk "BEGIN{exit !($g >= 300)}"; then return 0; fi
    if (( ($(date +%s%N) - t0) > 10000000000 )); then return 1; fi
  done
}
