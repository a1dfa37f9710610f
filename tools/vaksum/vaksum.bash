# SPDX-License-Identifier: MIT OR Apache-2.0
# bash completion for vaksum: options, algorithm and flavour names, files.
# Needs nothing beyond bash itself.

_vaksum() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
    local IFS=$'\n'
    # "--option=value" arrives as three words: "--option", "=", "value".
    if [[ $cur == = ]]; then
        cur=
    elif [[ $prev == = ]] && ((COMP_CWORD >= 2)); then
        prev=${COMP_WORDS[COMP_CWORD - 2]}
    fi

    local i
    for ((i = 1; i < COMP_CWORD; i++)); do
        if [[ ${COMP_WORDS[i]} == -- ]]; then
            COMPREPLY=($(compgen -f -- "$cur"))
            return
        fi
    done

    case $prev in
    -a | --algorithm)
        COMPREPLY=($(compgen -W $'vak1280-512\nvak1280-768\nvak1280-1024\nvak1536-512\nvak1536-768\nvak1536-1024' -- "$cur"))
        return
        ;;
    --impl)
        # The names the program lists when given one it does not know.
        local names
        names=$("${COMP_WORDS[0]}" --impl=? 2>&1)
        if [[ $names == *"Valid arguments are: "* ]]; then
            names=${names#*Valid arguments are: }
            names=${names%%$'\n'*}
            names=${names//, /$'\n'}
        else
            names=auto
        fi
        COMPREPLY=($(compgen -W "$names" -- "$cur"))
        return
        ;;
    -j | --jobs | --bits)
        COMPREPLY=()
        return
        ;;
    esac

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W $'-a\n--algorithm=\n-b\n--binary\n-c\n--check\n--tag\n-t\n--text\n-z\n--zero\n--bits=\n-j\n--jobs=\n--impl=\n-v\n--verbose\n--self-test\n--ignore-missing\n--quiet\n--status\n--strict\n-w\n--warn\n--help\n--version' -- "$cur"))
        # An option that takes a value: no space after its "=".
        [[ ${#COMPREPLY[@]} == 1 && ${COMPREPLY[0]} == *= ]] && compopt -o nospace 2>/dev/null
        return
    fi
    COMPREPLY=($(compgen -f -- "$cur"))
}
complete -o filenames -o bashdefault -F _vaksum vaksum
