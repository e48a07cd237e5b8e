# bash completion for zorvctl: its commands and options, the ports (COM1..COM4, auto, the
# detected devices, by-id names and USB identities) and serial numbers as zorvctl itself finds
# them, parameter files and records as files.

# The words zorvctl gives for "ports" or "serials", with --records DIR of the line passed on.
_zorvctl_ask() {
  local records=() i
  for ((i = 1; i < ${#COMP_WORDS[@]} - 1; i++)); do
    [[ ${COMP_WORDS[i]} == --records ]] && records=(--records "${COMP_WORDS[i + 1]}")
  done
  "${COMP_WORDS[0]}" "${records[@]}" __complete "$1" 2>/dev/null
}

_zorvctl() {
  local cur prev words cword
  if declare -F _init_completion >/dev/null; then
    # usb:0403:6001 and by-path names hold colons, which bash breaks words at.
    _init_completion -n : || return
  else
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD - 1]}
    words=("${COMP_WORDS[@]}")
    cword=$COMP_CWORD
  fi

  local commands="ports probe read write disconnect history diff restore"
  local command="" i
  for ((i = 1; i < cword; i++)); do
    case ${words[i]} in
      --records) ((i++)) ;;
      -*) ;;
      *)
        command=${words[i]}
        break
        ;;
    esac
  done

  local IFS=$'\n'
  case $prev in
    --port)
      COMPREPLY=($(compgen -W "$(_zorvctl_ask ports)" -- "$cur"))
      declare -F __ltrim_colon_completions >/dev/null && __ltrim_colon_completions "$cur"
      return
      ;;
    --records)
      COMPREPLY=($(compgen -d -- "$cur"))
      return
      ;;
    -o | --output | --reference | --with-curves)
      COMPREPLY=($(compgen -f -- "$cur"))
      return
      ;;
    --wait)
      return
      ;;
  esac
  unset IFS

  local options
  case $command in
    "") options="--help --version --quiet --records" ;;
    ports) options="--json --details --help" ;;
    probe) options="--port --wait --help" ;;
    read) options="--port --reference --output --json --help" ;;
    write) options="--port --with-curves --reference --dry-run --no-verify --help" ;;
    disconnect) options="--port --help" ;;
    history) options="--json --help" ;;
    diff) options="--json --help" ;;
    restore) options="--port --with-curves --reference --dry-run --no-verify --force --help" ;;
  esac
  if [[ $cur == -* || ($command != "" && $command != history && $command != diff && $command != write &&
    $command != restore) ]]; then
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
    return
  fi
  if [[ -z $command ]]; then
    COMPREPLY=($(compgen -W "$commands" -- "$cur"))
    return
  fi
  local IFS=$'\n'
  case $command in
    history) COMPREPLY=($(compgen -W "$(_zorvctl_ask serials)" -- "$cur")) ;;
    # Parameter files and records: JSON files, and folders to reach them.
    write | diff | restore) COMPREPLY=($(compgen -f -X '!*.json' -- "$cur") $(compgen -d -S / -- "$cur")) ;;
  esac
}
complete -F _zorvctl -o filenames zorvctl
