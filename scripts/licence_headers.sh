#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (C) 2026 The dyndesk authors

# Every source, header, script and CMake file starts with the licence line and a copyright line
# (after the "#!" line of a script):
#   // SPDX-License-Identifier: GPL-3.0-or-later     (# in scripts and CMake files)
#   // Copyright (C) <year> <holder>
#   --check  lists the files without them and fails if there is one (the format test runs this)
#   --fix    puts them at the head of those files, with the year of today and our name
# Files are those git knows or would add (tracked, and untracked but not ignored); outside a git
# work tree, every file below the top folder except the build folders.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
spdx='SPDX-License-Identifier: GPL-3.0-or-later'
copyright_re='Copyright (\(C\) )?[0-9]{4}([-, ]+[0-9]{4})* [^ ].*'
holder="Copyright (C) $(date -u +%Y) The dyndesk authors"

usage() {
    echo "usage: $0 --check|--fix" >&2
    exit 2
}
[ $# -eq 1 ] || usage
case "$1" in --check | --fix) mode=$1 ;; *) usage ;; esac

list_files() {
    if git -C "$top" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
        git -C "$top" ls-files -z --cached --others --exclude-standard
    else
        (cd "$top" && find . \( -name .git -o -name 'build' -o -name 'build-*' \) -prune -o \
            -type f -print0 | sed -z 's|^\./||')
    fi
}

# The comment marker a file of this name takes, or nothing for a file that needs no header.
marker() {
    case "$1" in
        *.cpp | *.cc | *.h | *.hpp) echo '//' ;;
        *.sh | *.cmake | */CMakeLists.txt | CMakeLists.txt) echo '#' ;;
        *) if [ -x "$top/$1" ] && [ "$(head -c 2 "$top/$1")" = '#!' ]; then echo '#'; fi ;;
    esac
}

# The first two lines, or the two after a "#!" line, are the licence and the copyright lines.
has_header() {
    local file=$1 c=$2 first='' second='' third=''
    { IFS= read -r first; IFS= read -r second; IFS= read -r third; } <"$file" || true
    if [ "${first:0:2}" = '#!' ]; then first=$second second=$third; fi
    [ "$first" = "$c $spdx" ] && [[ $second =~ ^$c\ $copyright_re$ ]]
}

add_header() {
    local file=$1 c=$2 tmp shebang=0
    [ "$(head -c 2 "$file")" = '#!' ] && shebang=1
    tmp=$(mktemp)
    {
        [ "$shebang" = 0 ] || sed -n 1p "$file"
        printf '%s %s\n%s %s\n' "$c" "$spdx" "$c" "$holder"
        # A licence line already in place is replaced, not doubled; a blank line parts the header
        # from what follows.
        tail -n +$((shebang + 1)) "$file" | awk -v old="$c SPDX-License-Identifier:" '
            NR == 1 && index($0, old) == 1 { next }
            !started { started = 1; if ($0 != "") print "" }
            { print }'
    } >"$tmp"
    cat "$tmp" >"$file"  # keeps the file's mode
    rm -f "$tmp"
}

missing=0
while IFS= read -r -d '' file; do
    [ -f "$top/$file" ] || continue
    c=$(marker "$file")
    [ -n "$c" ] || continue
    has_header "$top/$file" "$c" && continue
    if [ "$mode" = --fix ]; then
        add_header "$top/$file" "$c"
        echo "header added: $file"
    else
        echo "no licence header: $file" >&2
        missing=$((missing + 1))
    fi
done < <(list_files)

if [ "$missing" -gt 0 ]; then
    echo "$missing file(s) do not start with \"<comment> $spdx\" and a copyright line;" \
        "run: bash scripts/licence_headers.sh --fix" >&2
    exit 1
fi
