#!/usr/bin/env bash
# The command lines of zorv9000, zorv-sim and (when given) zorvctl, run as processes with no
# display: exit codes, what goes to stdout and what to stderr.
#   tests/command_line.sh ZORV9000 ZORV_SIM VERSION [ZORVCTL]
set -u
tool=$1
sim=$2
version=$3
ctl=${4:-}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failed=0

# run NAME STATUS STDOUT_PATTERN STDERR_PATTERN COMMAND...: the patterns are extended regular
# expressions for the whole output, newlines included ('' = nothing at all).
run() {
  local name=$1 want_status=$2 want_out=$3 want_err=$4
  shift 4
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM HOME="$scratch" timeout 20 "$@" \
    >"$scratch/out" 2>"$scratch/err"
  local status=$?
  local out err
  out=$(<"$scratch/out")
  err=$(<"$scratch/err")
  if [ "$status" -ne "$want_status" ]; then
    echo "FAIL: $name: exit status $status, expected $want_status"
  elif ! [[ $out =~ ^${want_out}$ ]]; then
    echo "FAIL: $name: stdout was: $out"
  elif ! [[ $err =~ ^${want_err}$ ]]; then
    echo "FAIL: $name: stderr was: $err"
  else
    echo "PASS: $name"
    return
  fi
  failed=$((failed + 1))
}

any='(.|'$'\n'')*'
v=${version//./\\.}
run "zorv9000 --version" 0 "zorv9000 $v" '' "$tool" --version
run "zorv9000 --help" 0 "Service tool ${any}Usage: zorv9000 \[OPTIONS\]${any}--version${any}zorv5000\.bin${any}" '' \
  "$tool" --help
run "zorv9000 -h" 0 "Service tool ${any}" '' "$tool" -h
run "zorv9000 --bogus" 1 '' "[^"$'\n'"]*--bogus${any}--help${any}" "$tool" --bogus
run "zorv9000 with an argument" 1 '' "[^"$'\n'"]*extra${any}" "$tool" extra
run "zorv9000 without a display" 1 '' "zorv9000: no display [^"$'\n'"]*" "$tool"
run "zorv9000 on a display that is not there" 1 '' "zorv9000: cannot open the display[^"$'\n'"]*" \
  env DISPLAY=:4711 "$tool"
run "zorv-sim --version" 0 "zorv-sim $v" '' "$sim" --version
run "zorv-sim --help" 0 "Usage: ${any}--version${any}--write-ref <FILE>${any}" '' "$sim" --help
run "zorv-sim --bogus" 1 '' "zorv-sim: Unknown option 'bogus'\.${any}" "$sim" --bogus
if [ -n "$ctl" ]; then
  run "zorvctl --version" 0 "zorvctl $v" '' "$ctl" --version
  run "zorvctl --help" 0 "zorvctl: ${any}ports${any}probe${any}read${any}write${any}disconnect${any}Exit codes:${any}" '' \
    "$ctl" --help
  run "zorvctl write --help" 0 "${any}--dry-run${any}--no-verify${any}" '' "$ctl" write --help
  run "zorvctl --bogus" 1 '' "${any}--bogus${any}" "$ctl" --bogus
  run "zorvctl with no command" 1 '' "zorvctl: error: a command is required${any}zorvctl: see 'zorvctl --help'" "$ctl"
  nl=$'\n'
  run "zorvctl --bogus, in zorvctl's words" 1 '' \
    "zorvctl: error: The following argument was not expected: --bogus${nl}zorvctl: see 'zorvctl --help'" "$ctl" --bogus
  run "zorvctl write without its file" 1 '' \
    "zorvctl: error: FILE is required${nl}zorvctl: see 'zorvctl write --help'" "$ctl" write
  run "zorvctl history with no number" 1 '' \
    "zorvctl: error: history: x7 is no serial number \\(a whole number 0\\.\\.65535\\)" \
    "$ctl" history x7
  run "zorvctl --help points at the installed parameter file page" 0 \
    "${any}Exit codes:${any}See zorvctl\(1\) and /usr/share/doc/zorv9000/parameter-file\.md\.gz\." '' "$ctl" --help
  # A command's own help: what it takes, and where the exit codes are; not their table.
  for command in ports probe read write disconnect history diff restore; do
    help_tail="Exit codes, service records: zorvctl --help and zorvctl\(1\)\."
    [ "$command" = write ] || [ "$command" = restore ] &&
      help_tail="--port takes${any}The parameter file: /usr/share/doc/zorv9000/parameter-file\.md\.gz\.${nl}$help_tail"
    run "zorvctl $command --help" 0 "[^:]*${nl}Usage: zorvctl $command ${any}${help_tail}" '' "$ctl" "$command" --help
    if "$ctl" "$command" --help | grep -q "^Exit codes:"; then
      echo "FAIL: zorvctl $command --help shows the exit code table"
      failed=$((failed + 1))
    fi
  done
  run "zorvctl ports without a display" 0 "Serial ports of this machine:${any}COM4${any}" '' "$ctl" ports
fi

[ "$failed" -eq 0 ]
