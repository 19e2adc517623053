# bash completion for vallix
_vallix() {
    local cur prev words cword
    _init_completion || return
    local commands="encrypt decrypt list test sfx html help"
    if [[ $cword -eq 1 ]]; then
        COMPREPLY=($(compgen -W "$commands --help --version" -- "$cur"))
        return
    fi
    case $prev in
        --password-file) _filedir; return ;;
        -C | --directory) _filedir -d; return ;;
        -o | --output) _filedir; return ;;
        --page) _filedir html; return ;;
        --overwrite) COMPREPLY=($(compgen -W "ask replace skip rename" -- "$cur")); return ;;
        --target) COMPREPLY=($(compgen -W "windows linux" -- "$cur")); return ;;
        --password-fd | --password-env) return ;;
    esac
    local common="--password-file --password-fd --password-env -q --quiet -v --verbose -h --help"
    local options
    case ${words[1]} in
        encrypt) options="-o --output --overwrite -f --force --allow-empty-password --generate-password -L --follow-links $common" ;;
        sfx) options="-o --output --target --overwrite -f --force --allow-empty-password --generate-password -L --follow-links $common" ;;
        html) options="-o --output --page --overwrite -f --force --allow-empty-password --generate-password -L --follow-links $common" ;;
        decrypt) options="-C --directory --no-zone-mark --overwrite -f --force $common" ;;
        list) options="--json $common" ;;
        test) options="$common" ;;
        help) COMPREPLY=($(compgen -W "$commands" -- "$cur")); return ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
    elif [[ ${words[1]} == encrypt || ${words[1]} == sfx || ${words[1]} == html ]]; then
        _filedir
    else
        _filedir '@(vxar|exe|run|html)'
    fi
} && complete -F _vallix vallix
