# Bash completion of vemra: its subcommands, the kinds, each subcommand's
# options, the code pages and then files. What it offers is read from the
# help texts that the build put above (_vemra_help, _vemra_code_pages), so it
# knows every option that vemra knows and runs no program while one types.

# _vemra_items HELP SECTION: the entries of one section of a help text
# ("Options:", "Positionals:", "Subcommands:"), one a line as NAMES<tab>TYPE:
# "-j,--jobs<tab>UINT:POSITIVE", "kind<tab>TEXT:{experiment,environment} REQUIRED".
_vemra_items() {
  awk -v section="$2" '
    $0 == section { inside = 1; next }
    inside && !/^ / { inside = 0 }
    inside && /^  [^ ]/ {  # not a description continued on a line of its own
      entry = substr($0, 3)
      sub(/  .*/, "", entry)  # the description, after a run of spaces
      names = entry
      sub(/ .*/, "", names)
      type = substr(entry, length(names) + 2)
      print names "\t" type
    }' <<<"$1"
}

# _vemra_words ITEMS: each name of each entry, one a line.
_vemra_words() { cut -f1 <<<"$1" | tr ',' '\n'; }

_vemra() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local help subcommand="" first i word options positionals entry type
  COMPREPLY=()
  for ((i = 1; i < COMP_CWORD; i++)); do
    if [[ ${COMP_WORDS[i]} != -* ]]; then
      subcommand=${COMP_WORDS[i]} first=$((i + 1))
      break
    fi
  done
  if [[ -z $subcommand ]]; then
    help=${_vemra_help[-]}
    if [[ $cur == -* ]]; then
      COMPREPLY=($(compgen -W "$(_vemra_words "$(_vemra_items "$help" Options:)")" -- "$cur"))
    else
      COMPREPLY=($(compgen -W "$(_vemra_words "$(_vemra_items "$help" Subcommands:)")" -- "$cur"))
    fi
    return 0
  fi
  [[ -n ${_vemra_help[$subcommand]+set} ]] || return 0
  help=${_vemra_help[$subcommand]}
  options=$(_vemra_items "$help" Options:)
  if [[ $cur == -?* ]]; then
    COMPREPLY=($(compgen -W "$(_vemra_words "$options")" -- "$cur"))
    return 0
  fi
  # The entry that the word being completed fills: an option's value, or
  # the next positional argument.
  entry=""
  local count=0 skip=""
  for ((i = first; i <= COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    if [[ -n $skip ]]; then
      [[ $i -eq $COMP_CWORD ]] && entry=$skip
      skip=""
    elif [[ $i -eq $COMP_CWORD ]]; then
      positionals=$(_vemra_items "$help" Positionals:)
      entry=$(sed -n "$((count + 1))p" <<<"$positionals")
      # Past the last one: more of it, when it takes several ("files TEXT ...").
      [[ -z $entry ]] && entry=$(tail -n 1 <<<"$positionals" | grep -F ' ...')
    elif [[ $word == -?* && $word != *=* ]]; then
      type=$(awk -F'\t' -v word="$word" '
        { n = split($1, names, ","); for (k = 1; k <= n; k++) if (names[k] == word) print $2 }' \
        <<<"$options")
      [[ -n $type ]] && skip=$word$'\t'$type
    elif [[ $word != -?* ]]; then
      count=$((count + 1))
    fi
  done
  [[ -z $entry ]] && return 0
  type=$(cut -f2 <<<"$entry")
  if [[ $entry == --code-page$'\t'* ]]; then
    COMPREPLY=($(compgen -W "$_vemra_code_pages" -- "$cur"))
  elif [[ $type =~ \{([^}]*)\} ]]; then
    COMPREPLY=($(compgen -W "${BASH_REMATCH[1]//,/ }" -- "$cur"))
  elif [[ $type == TEXT* ]]; then
    compopt -o filenames 2>/dev/null
    COMPREPLY=($(compgen -f -- "$cur"))
  fi
  return 0
}
complete -F _vemra vemra
