#!/usr/bin/env bash
# SIGTERM and SIGINT to the real zorv9000 in the middle of a paced "Write with calib." against
# zorv-sim, under Xvfb, driven with xdotool: the exit code, the bytes sent end at a chunk boundary,
# the port can be opened again at once by an unprivileged process, and the settings file is as
# after a Close. Then the same signals to zorv-sim: its exit code, and its link gone.
# Usage: test_termination.sh ZORV9000 ZORV-SIM
set -uo pipefail
tool_built=$1
sim=$2
run=$(mktemp -d /tmp/zorv-termination.XXXXXX)
failures=0
pids=()

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
cleanup() {
  for pid in "${pids[@]}"; do kill -KILL "$pid" 2>/dev/null; done
  [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$run"
}
trap cleanup EXIT

for needed in Xvfb xdotool setpriv; do
  command -v "$needed" >/dev/null || { echo "SKIP: $needed missing"; exit 77; }
done
# Xvfb picks a free display itself and names it on fd 3.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$run/display" >"$run/xvfb.log" 2>&1 &
xvfb=$!
for _ in $(seq 100); do [ -s "$run/display" ] && break; sleep 0.05; done
export DISPLAY=:$(head -n 1 "$run/display")
for _ in $(seq 100); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.05; done
export QT_QPA_PLATFORM=xcb
# libxkbcommon-x11 strndup()s the keymap's names past their end, inside the X connection's set-up;
# the sanitizer build's strict string checks would stop the tool there, before any code of ours.
[ -n "${ASAN_OPTIONS:-}" ] && export ASAN_OPTIONS=${ASAN_OPTIONS//strict_string_checks=1/strict_string_checks=0}
# The program looks for zorv5000.bin beside itself.
mkdir -p "$run/bin"
cp "$tool_built" "$run/bin/zorv9000"
tool=$run/bin/zorv9000

# Prints the tool's bytes after the last open of the port, as hex, one per line.
last_session() {
  awk '/port opened by the tool/ { n = 0; delete b } / tool> / { b[n++] = $4 } END { for (i = 0; i < n; ++i) print b[i] }' "$1"
}

# Background jobs of a script start with SIGINT ignored; the programs must get it as a user would.
launch=(env --default-signal=INT,TERM,HUP)

for signal in TERM INT; do
  number=$(kill -l "$signal")
  echo "== window, SIG$signal during a paced write with curves"
  rm -rf "$run/config" "$run/data" "$run/tty" "$run"/*.log
  mkdir -p "$run/config" "$run/data"
  "${launch[@]}" "$sim" --pace --link "$run/tty" --write-ref "$run/bin/zorv5000.bin" --trace >"$run/sim.log" 2>&1 &
  sim_pid=$!
  pids+=("$sim_pid")
  for _ in $(seq 100); do [ -e "$run/tty" ] && break; sleep 0.05; done
  device=$(readlink "$run/tty")
  [ "$(id -u)" -eq 0 ] && chmod o+rw "$device"  # so that "nobody" may try it afterwards
  # "COM 4" names the instrument; the stored 7 is shown as COM 4 and saved as 3, with CR LF kept.
  printf '[DEVICES]\r\nCOM4=%s\r\n[PORT]\r\nCOM=7\r\n' "$run/tty" >"$run/config/zorv9000.ini"
  XDG_CONFIG_HOME=$run/config XDG_DATA_HOME=$run/data "${launch[@]}" "$tool" >"$run/tool.log" 2>&1 &
  tool_pid=$!
  pids+=("$tool_pid")
  # Under ThreadSanitizer, beside five other such tests, the window has taken over 20 s to show.
  window=$(timeout 60 xdotool search --sync --onlyvisible --name '^ZORV 9000$' | head -n 1)
  [ -n "$window" ] || { fail "no window"; cat "$run/tool.log" >&2; continue; }
  sleep 0.5
  xdotool mousemove --window "$window" 68 364 click 1  # Connect: finds the instrument and reads it
  for _ in $(seq 200); do grep -q 'tool>  63' "$run/sim.log" && break; sleep 0.05; done
  sleep 1
  xdotool mousemove --window "$window" 372 364 click 1  # Write with calib.
  # Into the curves: 200 bytes of the other commands come first.
  for _ in $(seq 400); do [ "$(last_session "$run/sim.log" | wc -l)" -gt 400 ] && break; sleep 0.05; done
  kill -s "$signal" "$tool_pid"
  timeout 10 tail --pid="$tool_pid" -f /dev/null
  wait "$tool_pid"
  code=$?
  [ "$code" -eq $((128 + number)) ] || fail "SIG$signal: zorv9000 exited with $code, not $((128 + number))"

  # Only the trace lines printed so far count: wait until the instrument has seen the close.
  for _ in $(seq 100); do tail -n 1 "$run/sim.log" | grep -q 'port closed' && break; sleep 0.05; done
  mapfile -t bytes < <(last_session "$run/sim.log")
  sent=${#bytes[@]}
  [ "${bytes[0]:-}" = 57 ] || fail "SIG$signal: the last session is no write (starts with ${bytes[0]:-nothing})"
  [ "${bytes[200]:-}" = 42 ] || fail "SIG$signal: no curves command at byte 200"
  curves=$((sent - 201))
  echo "curves bytes sent: $curves"
  if [ "$curves" -le 0 ] || [ "$curves" -ge 7680 ] || [ $((curves % 32)) -ne 0 ]; then
    fail "SIG$signal: $curves curves bytes sent: not a whole number of 32-byte chunks within the block"
  fi
  tail -n 1 "$run/sim.log" | grep -q 'port closed by the tool' || fail "SIG$signal: the port was not closed"

  # At once, by anyone allowed to: the exclusive flag and the lock went with the tool's own close.
  if [ "$(id -u)" -eq 0 ]; then
    setpriv --reuid=65534 --regid=65534 --clear-groups sh -c 'exec 3<>"$1"' sh "$device" ||
      fail "SIG$signal: an unprivileged process cannot open $device"
  else
    sh -c 'exec 3<>"$1"' sh "$device" || fail "SIG$signal: $device cannot be opened again"
  fi

  expected=$(printf '[DEVICES]\r\nCOM4=%s\r\n[PORT]\r\nCOM=3\r\n' "$run/tty" | od -An -c)
  actual=$(od -An -c "$run/config/zorv9000.ini")
  [ "$expected" = "$actual" ] || fail "SIG$signal: settings file is not as after a Close:$actual"
  [ -s "$run/tool.log" ] && { echo "zorv9000 said:"; cat "$run/tool.log"; }
  # The service record of the stopped write is written before the program ends, beside the read's.
  records=("$run"/data/zorv9000/instruments/*/*_write_*.json)
  if [ ! -f "${records[0]}" ]; then
    fail "SIG$signal: no record of the stopped write"
  elif ! grep -q '"result": *"stopped"' "${records[0]}"; then
    fail "SIG$signal: the write's record does not say it was stopped"
  fi

  echo "== zorv-sim, SIG$signal"
  kill -s "$signal" "$sim_pid"
  timeout 10 tail --pid="$sim_pid" -f /dev/null
  wait "$sim_pid"
  code=$?
  [ "$code" -eq $((128 + number)) ] || fail "SIG$signal: zorv-sim exited with $code, not $((128 + number))"
  [ -e "$run/tty" ] || [ -L "$run/tty" ] && fail "SIG$signal: zorv-sim left its link"
done

echo "== zorv-sim, SIGHUP"
rm -f "$run/tty"
"${launch[@]}" "$sim" --link "$run/tty" >"$run/sim.log" 2>&1 &
sim_pid=$!
pids+=("$sim_pid")
for _ in $(seq 100); do [ -e "$run/tty" ] && break; sleep 0.05; done
kill -s HUP "$sim_pid"
wait "$sim_pid"
code=$?
[ "$code" -eq $((128 + $(kill -l HUP))) ] || fail "SIGHUP: zorv-sim exited with $code"
[ -L "$run/tty" ] && fail "SIGHUP: zorv-sim left its link"

[ "$failures" -eq 0 ] && echo "all passed"
exit $((failures > 0))
