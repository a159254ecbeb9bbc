#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (C) 2026 The dyndesk authors

# Every shell script of the tree passes shellcheck: the scripts of scripts/ and .ci/ and the
# tests' .sh files, found when the test runs, so that a new script is checked without a word.
# Arguments: shellcheck, then the source folder.
set -eu
shellcheck=$1
cd "$2"
# find fails when a shellcheck run over its files fails.
find scripts .ci tests -type f \( -path 'scripts/*' -o -path '.ci/*' -o -name '*.sh' \) \
    -exec "$shellcheck" --external-sources {} +
echo "shellcheck: no finding"
