#!/usr/bin/env bash
# Runs a command under an X server of its own:
#   tests/support/with-xvfb.sh COMMAND [ARGS...]
# Xvfb chooses a free display itself and writes its number to a descriptor
# (-displayfd) once it listens, so two of these started at the same moment,
# in any processes, never share a display (xvfb-run -a looks for a free
# number first and takes it afterwards, which two can do at once). The
# command's exit status is this script's. The server ends with the command;
# should this script be killed, -terminate ends it when its last client goes.
set -u
screen=${CANTORELLO_XVFB_SCREEN:-1280x1024x24}

fifo_dir=$(mktemp -d "${TMPDIR:-/tmp}/with-xvfb.XXXXXX") || exit 1
fifo="$fifo_dir/display"
mkfifo "$fifo" || exit 1

Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -terminate 3>"$fifo" 2>"$fifo_dir/log" &
server=$!
cleanup() {
  kill "$server" 2>/dev/null
  wait "$server" 2>/dev/null
  rm -rf "$fifo_dir"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The number arrives when the server is ready; a server that dies first
# closes the pipe and gives nothing.
display=""
if ! read -r -t 30 display <"$fifo" || [ -z "$display" ]; then
  echo "with-xvfb: Xvfb did not start:" >&2
  cat "$fifo_dir/log" >&2
  exit 1
fi
DISPLAY=":$display" "$@"
