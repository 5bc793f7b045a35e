#!/usr/bin/env bash
# Loads fwunpack's bash completion in a bash of its own and asks what it
# offers for a few command lines; each command's options are checked
# against the ones its --help names, so the two cannot drift apart.
#   bash completion-test.sh COMPLETION FWUNPACK
set -euo pipefail
completion=$(realpath "$1") tool=$(realpath "$2")
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir -p images.d out
touch a.pkg b.pkg 'with space.pkg' images.d/inner.bin

# shellcheck source=/dev/null
source "$completion"
[ "$(complete -p fwunpack)" = "complete -o filenames -F _fwunpack fwunpack" ] ||
    fail "complete -p fwunpack: $(complete -p fwunpack 2>&1)"

# What the completion offers for the words of a command line (the last one
# being completed), one per line, sorted.
offered() {
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _fwunpack
    printf '%s\n' "${COMPREPLY[@]}" | sort
}

expect() {
    local want=$1
    shift
    local got
    got=$(offered "$@")
    [ "$got" = "$(printf '%s\n' $want | sort)" ] || fail "fwunpack ${*:2}: offered [$(echo $got)], not [$want]"
}

expect "info" fwunpack in
expect "decode" fwunpack de
expect "hex2bin help" fwunpack h
expect "info decode hex2bin crc unpack repack pack help --help --version" fwunpack ""
expect "crc" fwunpack help cr
expect "--status --strict --start" fwunpack crc --st
expect "--identity-table" fwunpack pack --id
expect "" fwunpack pack x.bin --seed ""
expect "a.pkg" fwunpack decode a
got=$(offered fwunpack info "")
for want in a.pkg b.pkg "with space.pkg" images.d out; do
    grep -qxF "$want" <<<"$got" || fail "fwunpack info: no $want among [$(echo $got)]"
done
expect "images.d out" fwunpack decode a.pkg -d ""
expect "images.d out" fwunpack unpack a.pkg -o ""
expect "images.d out" fwunpack repack ""
expect "images.d/inner.bin" fwunpack pack images.d/
expect "" fwunpack bogus ""

# Every option a command's help names is offered, and --help, and nothing else.
for command in info decode hex2bin crc unpack repack pack; do
    named=$("$tool" "$command" --help | grep -oE '(^|[ [,|(])--?[a-z][a-z-]*' | grep -oE -- '--?[a-z][a-z-]*'; echo --help)
    named=$(sort -u <<<"$named")
    got=$(offered fwunpack "$command" -)
    [ "$got" = "$named" ] || fail "$command: completion offers [$(echo $got)], its help names [$(echo $named)]"
done

[ "$failures" -eq 0 ] || exit 1
echo "completion: all offered as expected"
