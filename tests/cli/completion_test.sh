#!/usr/bin/env bash
# The bash completion of marvolt-cli: it loads beside bash-completion, and
# completes commands, options, cable specs and file names as bash would call
# it, with the words split at ':' and '=' as bash splits them.
#   completion_test.sh COMPLETION-FILE BASH-COMPLETION-SCRIPT
set -u
completion=$1
framework=$2

if [[ ! -r $framework ]]; then
    echo "bash-completion is not installed ($framework is missing); make deps installs it"
    exit 1
fi
# shellcheck source=/dev/null
source "$framework"
# shellcheck source=/dev/null
source "$completion" || exit 1
registered=$(complete -p marvolt-cli 2>/dev/null)
function=$(sed -n 's/.*-F \([^ ]*\) .*/\1/p' <<<"$registered")
if [[ -z $function ]]; then
    echo "no completion function is registered for marvolt-cli: '$registered'"
    exit 1
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" || exit 1
mkdir sub
touch top.jed top.svf notes.txt OLD.JED OLD.SVF

# Calls the completion for LINE (the cursor at its end) and prints the
# replies sorted, one line.
complete_line()
{
    local line=$1 token
    local -a tokens
    COMP_LINE=$line
    COMP_POINT=${#line}
    COMP_WORDS=()
    read -ra tokens <<<"$line"
    for token in "${tokens[@]}"; do
        while [[ -n $token ]]; do
            [[ $token =~ ^([:=]+|[^:=]+)(.*)$ ]]
            COMP_WORDS+=("${BASH_REMATCH[1]}")
            token=${BASH_REMATCH[2]}
        done
    done
    [[ $line == *' ' ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    "$function" marvolt-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}" 2>/dev/null
    printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd' ' -
}

failures=0
check()
{
    local line=$1 expected=$2 got
    got=$(complete_line "$line")
    if [[ $got != "$expected" ]]; then
        printf 'for "%s"\n  expected: %s\n  got:      %s\n' "$line" "$expected" "$got"
        failures=$((failures + 1))
    fi
}

# Commands and their options.
check 'marvolt-cli ' 'blank-check cables convert detect erase play program read station verify'
check 'marvolt-cli pl' 'play'
check 'marvolt-cli --help-' '--help-all'
check 'marvolt-cli convert --' '--comments --fast --format --help --no-protect --output --usercode --verify --xsvf-repeat'
check 'marvolt-cli read --d' '--device'
check 'marvolt-cli detect --' '--cable --fast --help --ir-lengths --log --max-tck --pins --repeat --sim-dump --sim-load --trace --verbose'
check 'marvolt-cli program top.jed --user' '--usercode --usercode-serial'
check 'marvolt-cli station top.jed --cou' '--count --counter'
check 'marvolt-cli cables --' '--cable --help'
check 'marvolt-cli erase --device XC951' 'XC95108 XC95144 XC95144XL'
check 'marvolt-cli program top.jed --position a' 'auto'

# Cable specs; what bash shows after a ':' or '=' is what follows it.
check 'marvolt-cli play --cable ' 'ftdi ftdi:desc= ftdi:index= ftdi:serial= sim sim:'
check 'marvolt-cli play --cable ftdi:' 'desc= index= serial='
check 'marvolt-cli program top.jed --cable ftdi:' 'all desc= index= serial='
check 'marvolt-cli play --cable=ftdi:s' 'serial='
check 'marvolt-cli program --cable sim:XC952' 'XC95216 XC95288 XC95288XL'
check 'marvolt-cli cables --cable sim:XC9536/XC9572X' 'XC9536/XC9572XL'
check 'marvolt-cli detect --cable sim:XC9572XL,no' 'XC9572XL,nocable XC9572XL,nodevice XC9572XL,nosync'
check 'marvolt-cli detect --cable sim:XC9536/XC9572XL,s' 'XC9536/XC9572XL,silent='
check 'marvolt-cli station --cable sim:XC9572XL,boa' 'XC9572XL,boards='
check 'marvolt-cli detect --cable sim:XC9572XL[stuck=5,r' '5,rev='

# File names: the kind each argument takes, and directories to go on.
check 'marvolt-cli convert ' 'OLD.JED sub top.jed'
check 'marvolt-cli play ' 'OLD.SVF sub top.svf'
check 'marvolt-cli program ' 'sub top.jed top.svf'
check 'marvolt-cli station ' 'sub top.jed top.svf'
check 'marvolt-cli verify t' 'top.jed'
check 'marvolt-cli read -o ' 'OLD.JED sub top.jed'
check 'marvolt-cli play top.svf --trace n' 'notes.txt'
check 'marvolt-cli play top.svf --sim-dump ' 'OLD.JED sub top.jed'
check 'marvolt-cli play top.svf --sim-load 2=t' 'top.jed'

if ((failures > 0)); then
    echo "$failures completion(s) differ"
    exit 1
fi
echo "the completion of marvolt-cli completes as expected"
