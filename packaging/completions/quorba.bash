# bash completion for quorba: its options, and after --sync, --watch or --check
# the names of the definitions in the application folder the line names.
_quorba() {
    local cur prev words cword
    _init_completion || return

    case $prev in
    --app-dir)
        _filedir -d
        return
        ;;
    --level)
        COMPREPLY=($(compgen -W '0 1 2 3' -- "$cur"))
        return
        ;;
    --set | --debounce | --debounce-max | --poll | --jobs | -j | --timeout | --walkers | --launcher)
        return
        ;;
    --report-json)
        _filedir
        return
        ;;
    --color)
        COMPREPLY=($(compgen -W 'auto always never' -- "$cur"))
        return
        ;;
    esac

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '--sync --watch --check --list --where --app-dir --level --dry-run --set --no-wait --strict --explain --forget-failures --jobs --timeout --walkers --launcher --debounce --debounce-max --poll --report-json --color --help --version' -- "$cur"))
        return
    fi

    local i appdir=() mode=
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
        --sync | --watch | --check) mode=${words[i]} ;;
        --app-dir) appdir=(--app-dir "${words[i + 1]}") ;;
        esac
    done
    [[ -n $mode ]] || return
    local names
    names=$(quorba --list "${appdir[@]}" 2>/dev/null | sed 's/\.quorba\.ini$//I')
    local IFS=$'\n'
    COMPREPLY=($(compgen -W "$names" -- "$cur"))
}
complete -F _quorba quorba
