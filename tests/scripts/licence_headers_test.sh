#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (C) 2026 The dyndesk authors

# scripts/licence_headers.sh on a small tree of its own: --check names each file without its
# header and fails, --fix gives every one of them the two lines (after a "#!" line, in place of a
# lone licence line, keeping the mode and the rest of the file), leaves alone the files that need
# none, and a second --fix changes nothing. Argument: the script.
set -eu
script=$1
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
fail() {
    echo "FAIL: $1" >&2
    exit 1
}

mkdir -p "$tree/scripts" "$tree/app" "$tree/ci" "$tree/doc"
cp "$script" "$tree/scripts/licence_headers.sh"
printf '#include <string>\n' >"$tree/app/plain.cpp"
printf '// SPDX-License-Identifier: GPL-3.0-or-later\n// Copyright (C) 2025-2026 Someone\n#pragma once\n' >"$tree/app/done.h"
printf '#!/bin/sh\necho "#!"\n' >"$tree/ci/run"
chmod 755 "$tree/ci/run"
printf '# SPDX-License-Identifier: GPL-3.0-or-later\nadd_library(x x.cpp)\n' >"$tree/CMakeLists.txt"
printf '\n\nset(a 1)\n' >"$tree/doc/blank_start.cmake"
printf '#!not a script, not executable\n' >"$tree/doc/data"
printf 'text\n' >"$tree/doc/notes.md"
: >"$tree/app/empty.h"

if out=$(bash "$tree/scripts/licence_headers.sh" --check 2>&1); then fail "--check passed a tree without headers"; fi
for f in app/plain.cpp ci/run CMakeLists.txt doc/blank_start.cmake app/empty.h; do
    echo "$out" | grep -qx "no licence header: $f" || fail "--check did not name $f: $out"
done
for f in app/done.h doc/data doc/notes.md scripts/licence_headers.sh; do
    ! echo "$out" | grep -q "header: $f\$" || fail "--check named $f, which needs no header"
done

bash "$tree/scripts/licence_headers.sh" --fix >/dev/null
bash "$tree/scripts/licence_headers.sh" --check || fail "--check failed after --fix"

year=$(date -u +%Y)
expect() {
    printf '%b' "$2" | cmp -s - "$tree/$1" || { echo "got:" >&2; cat "$tree/$1" >&2; fail "$1 after --fix"; }
}
cpp="// SPDX-License-Identifier: GPL-3.0-or-later\n// Copyright (C) $year The dyndesk authors\n"
sh="# SPDX-License-Identifier: GPL-3.0-or-later\n# Copyright (C) $year The dyndesk authors\n"
expect app/plain.cpp "$cpp\n#include <string>\n"
expect app/empty.h "$cpp"
expect app/done.h '// SPDX-License-Identifier: GPL-3.0-or-later\n// Copyright (C) 2025-2026 Someone\n#pragma once\n'
expect ci/run "#!/bin/sh\n$sh\necho \"#!\"\n"
expect CMakeLists.txt "$sh\nadd_library(x x.cpp)\n"
expect doc/blank_start.cmake "$sh\n\nset(a 1)\n"
expect doc/data '#!not a script, not executable\n'
[ "$(stat -c %a "$tree/ci/run")" = 755 ] || fail "ci/run lost its mode"

before=$(cd "$tree" && find . -type f -exec sha256sum {} + | sort)
bash "$tree/scripts/licence_headers.sh" --fix >/dev/null
after=$(cd "$tree" && find . -type f -exec sha256sum {} + | sort)
[ "$before" = "$after" ] || fail "a second --fix changed the tree"
echo "licence headers: checked and fixed as expected"
