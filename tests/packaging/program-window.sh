# Sourced by the release checks inside their display: starts the installed
# program and sets `pid` and `w` (its window), or ends the shell when no
# window appears within 30 seconds.
start_program_window() {
  korvexline-desktop & pid=$!
  for i in $(seq 1 60); do
    w=$(xdotool search --onlyvisible --class Korvexline-desktop 2>/dev/null | head -n 1)
    [ -n "$w" ] && break; sleep 0.5
  done
  [ -n "$w" ] || { echo "no window" >&2; kill $pid; exit 1; }
}
