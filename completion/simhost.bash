# Bash completion for simhost: the commands, each command's options, file names where an option
# takes a file, and the model's signal names for --signals, --include and --exclude. The names
# are read from the model's manifest (the --manifest given on the line, else NAME.json beside
# the --model libNAME.so, else the default model's), never by loading the model: completing a
# line runs no model code. Installed as share/bash-completion/completions/simhost.

# The manifest of the model a line names: $1 the simhost program, $2 --model, $3 --manifest.
_simhost_manifest()
{
    local prog=$1 model=$2 manifest=$3
    if [[ -n $manifest ]]; then
        printf '%s\n' "$manifest"
        return
    fi
    if [[ -z $model ]]; then
        # The default model, found relative to the program as simhost finds it.
        local bin
        bin=$(dirname -- "$(readlink -f -- "$prog" 2>/dev/null || printf '%s' "$prog")")
        for model in "$bin/../model/libpin_delay.so" "$bin/../lib/pin_delay/libpin_delay.so"; do
            [[ -f $model ]] && break
        done
    fi
    local stem=${model##*/}
    stem=${stem%%.*}
    [[ $stem == lib?* ]] && stem=${stem#lib}
    printf '%s\n' "$(dirname -- "$model")/$stem.json"
}

_simhost_signals()
{
    local file
    file=$(_simhost_manifest "$@")
    [[ -f $file && -r $file ]] || return
    python3 -c 'import json, sys
for s in json.load(open(sys.argv[1], encoding="utf-8")).get("signals", []):
    name = s.get("name") if isinstance(s, dict) else None
    if isinstance(name, str) and name.isidentifier():
        print(name)' "$file" 2>/dev/null
}

_simhost()
{
    local cur prev words cword
    _init_completion -n =: 2>/dev/null || {
        cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
        words=("${COMP_WORDS[@]}") cword=$COMP_CWORD
    }
    local command="" model="" manifest="" i
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
        run | info | eval) [[ -z $command ]] && command=${words[i]} ;;
        --model) model=${words[i + 1]} ;;
        --model=*) model=${words[i]#--model=} ;;
        --manifest) manifest=${words[i + 1]} ;;
        --manifest=*) manifest=${words[i]#--manifest=} ;;
        esac
    done
    local prog=${words[0]}
    [[ $prog == */* || -z $prog ]] || prog=$(type -P "$prog" || echo "$prog")

    case $prev in
    --model)
        COMPREPLY=($(compgen -f -X '!*.@(so|dll)' -- "$cur") $(compgen -d -- "$cur"))
        return ;;
    --manifest)
        COMPREPLY=($(compgen -f -X '!*.json' -- "$cur") $(compgen -d -- "$cur"))
        return ;;
    --stimulus)
        COMPREPLY=($(compgen -f -- "$cur") $(compgen -W '-' -- "$cur"))
        return ;;
    --vcd | --wave | --gtkw)
        COMPREPLY=($(compgen -f -- "$cur"))
        return ;;
    --signals | --include | --exclude)
        # A comma list for --signals: complete its last item.
        local head="" item=$cur
        if [[ $prev == --signals && $cur == *,* ]]; then
            head=${cur%,*}, item=${cur##*,}
        fi
        local -a names
        names=($(_simhost_signals "$prog" "$model" "$manifest"))
        COMPREPLY=($(compgen -P "$head" -W "${names[*]}" -- "$item"))
        [[ $prev == --signals ]] && compopt -o nospace 2>/dev/null
        return ;;
    --stop-time | --resolution)
        COMPREPLY=($(compgen -W '"1 fs" "1 ps" "1 ns" "1 us" "1 ms"' -- "$cur"))
        return ;;
    --stop-delta | --subprogram)
        return ;;
    esac

    if [[ -z $command ]]; then
        COMPREPLY=($(compgen -W "run info eval --help --version" -- "$cur"))
        return
    fi
    # The command's options as its --help lists them.
    if [[ $cur == -* || $command != eval ]]; then
        local opts
        opts=$("$prog" "$command" --help 2>/dev/null | grep -o -- '--[a-z][a-z-]*' | sort -u)
        COMPREPLY=($(compgen -W "$opts" -- "$cur"))
    fi
}
complete -F _simhost simhost
