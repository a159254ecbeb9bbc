#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (C) 2026 The dyndesk authors

# Reads the installed executable with readelf and checks the exploit mitigations that the build
# turns on: a position-independent executable (ELF type DYN), full RELRO (a GNU_RELRO segment and
# BIND_NOW), a stack that is not executable, the stack protector (an import of __stack_chk_fail)
# and, where the build fortifies, at least one fortified C library call (an import of a __*_chk
# other than __stack_chk_fail). Every fault found is listed before the test fails.
# Arguments: readelf, the executable, then "fortify" when the build fortifies or "plain".
set -eu
readelf=$1 exe=$2 fortify=$3
[ -f "$exe" ] || { echo "FAIL: no executable at $exe" >&2; exit 1; }

faults=0
fault() {
    echo "FAIL: $exe: $1" >&2
    faults=$((faults + 1))
}

header=$(LC_ALL=C "$readelf" --file-header --wide "$exe")
dynamic=$(LC_ALL=C "$readelf" --dynamic --wide "$exe")
segments=$(LC_ALL=C "$readelf" --program-headers --wide "$exe")
sections=$(LC_ALL=C "$readelf" --section-headers --wide "$exe")
imports=$(LC_ALL=C "$readelf" --dyn-syms --wide "$exe" | awk '$7 == "UND" { sub(/@.*/, "", $8); print $8 }')

echo "$header" | grep -Eq '^ *Type: +DYN ' || fault "not a position-independent executable (ELF type is not DYN)"
echo "$segments" | grep -Eq '^ *GNU_RELRO ' || fault "no GNU_RELRO segment (link with -z relro)"
echo "$dynamic" | grep -Eq '\(FLAGS\) .*BIND_NOW|\(FLAGS_1\) .*NOW' ||
    fault "no BIND_NOW: the relocation table stays writable (link with -z now)"
stack=$(echo "$segments" | awk '$1 == "GNU_STACK" { print $(NF - 1) }')
case "$stack" in
    "") fault "no GNU_STACK segment: the stack is executable" ;;
    *E*) fault "the stack is executable (GNU_STACK flags $stack)" ;;
esac
echo "$imports" | grep -qx '__stack_chk_fail' ||
    fault "no __stack_chk_fail import (compile with -fstack-protector-strong)"
if [ "$fortify" = fortify ]; then
    fortified=$(echo "$imports" | grep -E '^__.+_chk$' | grep -vx '__stack_chk_fail' || true)
    [ -n "$fortified" ] || fault "no fortified call imported (__*_chk; compile with -D_FORTIFY_SOURCE=2)"
fi
# The install strips the program: no debug information and no symbol table beyond the dynamic one.
echo "$sections" | grep -Eq ' \.(debug_[a-z_]+|symtab) ' &&
    fault "not stripped: debug information or a symbol table (install with --strip)"

[ "$faults" -eq 0 ] || exit 1
echo "hardened and stripped: DYN, GNU_RELRO, BIND_NOW, stack RW, __stack_chk_fail$(
    [ "$fortify" = fortify ] && printf '%s\n' "$fortified" | sed 's/^/, /' | tr -d '\n')"
