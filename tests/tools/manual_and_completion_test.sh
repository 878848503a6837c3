#!/usr/bin/env bash
# The manual page and the shell completions made at build time, checked
# against the tool they describe: the page renders without a warning and
# names every command and option `kblink help` lists, and the completions
# offer them.
#
#   manual_and_completion_test.sh KBLINK MANUAL_PAGE BASH_COMPLETION ZSH_COMPLETION SCRATCH
set -euo pipefail
kblink=$(realpath "$1") page=$(realpath "$2") bash_completion=$(realpath "$3") zsh_completion=$(realpath "$4")
scratch=$5
rm -rf "$scratch" && mkdir -p "$scratch"
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

# The commands as the tool's own help lists them, an independent reading of
# the declarations the generator used.
mapfile -t commands < <("$kblink" help | awk '/^Subcommands:/ {on = 1; next} on && NF {print $1} on && !NF {exit}')
((${#commands[@]} >= 6)) || fail "kblink help lists ${#commands[*]} commands: ${commands[*]}"

# ---------------------------------------------------------------- the manual page
warnings=$(groff -man -ww -z "$page" 2>&1) || fail "groff refused the page"
[[ -z $warnings ]] || fail "groff warns: $warnings"
MANWIDTH=100 man -l "$page" 2>"$scratch/man.err" | sed 's/.\x08//g' >"$scratch/kblink.txt"
[[ ! -s $scratch/man.err ]] || fail "man: $(cat "$scratch/man.err")"
for section in NAME SYNOPSIS DESCRIPTION COMMANDS ENVIRONMENT "EXIT STATUS"; do
    grep -q "^$section" "$scratch/kblink.txt" || fail "the page has no $section section"
done
for command in "${commands[@]}"; do
    grep -q "^   kblink $command " "$scratch/kblink.txt" || fail "the page has no section for $command"
    # Every option of the command's help is on the page.
    while read -r option; do
        grep -q -- "$option" "$scratch/kblink.txt" || fail "the page lacks $option of $command"
    done < <("$kblink" "$command" --help | grep -o -- ' --[a-z-]*' | sort -u)
done
grep -q -- "--key KEY" "$scratch/kblink.txt" || fail "the page shows no value for --key"

# ---------------------------------------------------------------- bash
complete_bash() {  # the words offered after "$@", the last one being completed
    bash --norc --noprofile -c '
        source "$1"; shift
        COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
        _kblink
        ((${#COMPREPLY[@]} == 0)) || printf "%s\n" "${COMPREPLY[@]}"' complete "$bash_completion" kblink "$@" | sort | tr '\n' ' '
}
expect_bash() {  # EXPECTED WORDS...
    local expected=$1; shift
    local got; got=$(cd "$scratch" && complete_bash "$@")
    [[ $got == "$expected" ]] || fail "bash after 'kblink $*': '$got', expected '$expected'"
}
: >"$scratch/record.json"
expect_bash "$(printf '%s\n' "${commands[@]}" -h --help --version | sort | tr '\n' ' ')" ""
expect_bash "decode " de
expect_bash "from-raw " fr
expect_bash "--key --keys " decode --ke
expect_bash "--json " machine --j
expect_bash "capture " help ca
expect_bash "record.json " capture -o rec
expect_bash "record.json " from-raw rec
expect_bash "" link --code ""            # a code is no file
expect_bash "--param --product-number --product-text --product-version " link --p

# ---------------------------------------------------------------- zsh
if command -v zsh >/dev/null; then
    zsh -n "$zsh_completion" || fail "zsh cannot read the completion"
    # The completion system's functions stand in as recorders of what they are given.
    offered=$(zsh -f -c '
        _describe() { print -l -- "${(@P)${@[-1]}}" }
        _arguments() { print -l -- "$@" }
        words=(kblink "") CURRENT=2
        source "$1"
        words=(kblink decode --) CURRENT=3
        _kblink' complete "$zsh_completion")
    for command in "${commands[@]}"; do
        grep -q "^$command:" <<<"$offered" || fail "zsh does not offer $command"
    done
    grep -q '^--keys\[a key file: .*\]:FILE:_files$' <<<"$offered" || fail "zsh does not complete a file after decode --keys"
    grep -q '^--json\[print JSON instead of a table\]$' <<<"$offered" || fail "zsh gives decode --json a value"
else
    echo "zsh is not installed: its completion is not checked"
fi

((failures == 0)) || exit 1
echo "the manual page and the completions cover ${#commands[@]} commands"
