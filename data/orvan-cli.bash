# bash completion for orvan-cli                                  -*- shell-script -*-
# Commands, options, the parameters of set and get with the words their values take,
# and file names where a command takes a file.

_orvan_cli_files()
{
    # One name a line, read as it is: names with blanks or glob characters come back
    # whole and are never expanded. Directories get their slash.
    compopt -o filenames 2>/dev/null
    local name
    while IFS= read -r name; do
        COMPREPLY+=("$name")
    done < <(compgen -f -- "$1")
}

_orvan_cli_parameters()
{
    local name band
    for name in gain mute lp.frequency lp.family lp.slope lp hp.frequency hp.family \
        hp.slope hp subsonic delay phase bass.frequency bass.gain treble.frequency \
        treble.gain; do
        printf '%s\n' "$name"
    done
    for name in frequency gain q; do
        for band in 1 2 3 4 5 6 7 8; do
            printf 'eq.%s.%s\n' "$band" "$name"
        done
    done
    for band in 1 2 3 4 5 6 7 8; do
        printf 'eq.%s\n' "$band"
    done
    printf '%s\n' eq.bypass eq.flat
}

# What get can show: every parameter but those the amplifier does not keep.
_orvan_cli_kept_parameters()
{
    _orvan_cli_parameters | grep -vxE 'mute|eq\.bypass|eq\.flat'
}

# The words a value of parameter $1 takes; nothing for numbers.
_orvan_cli_values()
{
    case $1 in
        *.family) echo "butterworth linkwitz-riley bessel" ;;
        *.slope) echo "6 12 18 24" ;;
        eq.flat) echo "on" ;;
        mute | lp | hp | subsonic | eq.[1-8] | eq.bypass) echo "on off" ;;
    esac
}

_orvan_cli()
{
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=${COMP_WORDS[COMP_CWORD - 1]}
    local commands="scan dump apply store reset link slot show response get set diff fit-eq import-filters align measure"
    local globals="--simulate --sim-state --virtual-time --trace --sim-faults --sim-car --yes --help --version"
    COMPREPLY=()

    case $prev in
        --sim-state | --trace | --csv | --svg | --png | --out | --sim-car | --calibration)
            _orvan_cli_files "$cur"
            return
            ;;
        --target)
            COMPREPLY=($(compgen -W "flat" -- "$cur"))
            _orvan_cli_files "$cur"
            return
            ;;
        --unit)
            COMPREPLY=($(compgen -W "cm in" -- "$cur"))
            return
            ;;
        --audio)
            COMPREPLY=($(compgen -W "sim pipewire" -- "$cur"))
            return
            ;;
        --simulate)
            COMPREPLY=($(compgen -W "demo" -- "$cur"))
            return
            ;;
        --sim-faults | --address | --channel | --points | --range | --tilt | --bass-shelf | \
            --max-boost | --max-cut | --bands | --distances | --playback | --capture | --loopback | \
            --sweep-seconds | --level | --position)
            # Numbers, lists and port names ("node:port"; pw-link -io lists them) are typed.
            return
            ;;
    esac

    # The command and the words after it, options and their values left out.
    local i word command="" args=()
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        case $word in
            --simulate | --sim-state | --trace | --sim-faults | --address | --channel | --points | \
                --csv | --svg | --png | --out | --target | --unit | --range | --tilt | --bass-shelf | \
                --max-boost | --max-cut | --bands | --distances | --sim-car | --audio | --playback | \
                --capture | --loopback | --sweep-seconds | --level | --calibration | --position)
                ((i++))
                continue
                ;;
            -[0-9]* | -.[0-9]*) ;; # a negative value, not an option
            -*) continue ;;
        esac
        if [[ -z $command ]]; then
            command=$word
        else
            args+=("$word")
        fi
    done

    if [[ $cur == -* ]]; then
        local own=""
        case $command in
            scan | show | get | diff) own="--json" ;;
            set) own="--store --verify" ;;
            dump) own="--partial" ;;
            apply | store | reset | link) own="--verify" ;;
            slot) [[ ${args[0]-} == read ]] && own="--verify" ;;
            response) own="--address --channel --points --csv --svg --png" ;;
            fit-eq)
                own="--address --channel --range --target --tilt --bass-shelf --max-boost"
                own+=" --max-cut --bands --keep-bands --min-spacing --treble-average --set-gain"
                own+=" --shelves"
                own+=" --out --json"
                ;;
            import-filters) own="--address --channel --out --json" ;;
            align) own="--address --distances --unit --from-measurements --crossover --sum --out --json" ;;
            measure)
                own="--address --channel --audio --playback --capture --loopback --sweep-seconds"
                own+=" --level --calibration --position --out --json"
                ;;
        esac
        COMPREPLY=($(compgen -W "$own $globals" -- "$cur"))
        return
    fi

    local count=${#args[@]}
    case $command in
        "")
            COMPREPLY=($(compgen -W "$commands" -- "$cur"))
            ;;
        dump | apply | show | response | align)
            ((count == 0)) && _orvan_cli_files "$cur"
            ;;
        fit-eq | import-filters)
            # SETTINGS, then the measurement or the filter settings.
            ((count < 2)) && _orvan_cli_files "$cur"
            ;;
        slot)
            if ((count == 0)); then
                COMPREPLY=($(compgen -W "save read" -- "$cur"))
            elif ((count == 1)); then
                COMPREPLY=($(compgen -W "1 2 3 4" -- "$cur"))
            fi
            ;;
        diff)
            if ((count < 2)); then
                COMPREPLY=($(compgen -W "amps" -- "$cur"))
                _orvan_cli_files "$cur"
            fi
            ;;
        get)
            ((count == 2)) && COMPREPLY=($(compgen -W "$(_orvan_cli_kept_parameters)" -- "$cur"))
            ;;
        set)
            # ADDRESS CHANNEL, then PARAMETER VALUE pairs.
            if ((count >= 2 && (count - 2) % 2 == 0)); then
                COMPREPLY=($(compgen -W "$(_orvan_cli_parameters)" -- "$cur"))
            elif ((count >= 3)); then
                COMPREPLY=($(compgen -W "$(_orvan_cli_values "${args[count - 1]}")" -- "$cur"))
            fi
            ;;
    esac
}

complete -F _orvan_cli orvan-cli
