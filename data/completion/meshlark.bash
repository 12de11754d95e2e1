# SPDX-License-Identifier: MIT
# bash completion for meshlark: model files (.obj, .stl, .ply, each also
# .gz, in any case) and folders anywhere on the line; --help and --version
# as well only where they would be the sole argument, since anywhere else
# they are file names.

_meshlark() {
  local cur=${COMP_WORDS[COMP_CWORD]} name
  local -a folders files
  COMPREPLY=()
  if ((COMP_CWORD == 1 && ${#COMP_WORDS[@]} == 2)) && [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W '--help --version' -- "$cur")
  fi
  # compgen's lines are read as lines: names with blanks or glob
  # characters stay whole.
  mapfile -t folders < <(compgen -d -- "$cur")
  mapfile -t files < <(compgen -f -- "$cur")
  for name in "${files[@]}"; do
    [[ -d $name ]] && continue
    case ${name,,} in
      *.obj | *.obj.gz | *.stl | *.stl.gz | *.ply | *.ply.gz) COMPREPLY+=("$name") ;;
    esac
  done
  COMPREPLY+=("${folders[@]}")
}
complete -o filenames -F _meshlark meshlark
