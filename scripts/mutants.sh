#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (C) 2026 The dyndesk authors

# Puts the small faults of tests/mutants.txt into the code one at a time, rebuilds, runs the test
# suite and tells for each whether a test caught it ("killed", with the tests that failed) or not
# ("SURVIVED"). The mutants go into a scratch copy of the sources under build/mutants/src, never
# into the tree you work in; the copy is brought back in line with the tree at the start of every
# run, so a run that was killed leaves nothing behind that the next run would build on.
#
#   scripts/mutants.sh [--check] [--first] [--list FILE] [NAME...]
#     --check   only tell which entries are STALE; builds nothing
#     --first   stop each mutant's test run at the first failing test (faster; names one killer)
#     --list    another list of mutants (default tests/mutants.txt)
#     NAME...   run only these mutants of the list
#
# Exits non-zero when an entry is STALE (its text is not in its file exactly once), when a mutant
# does not build, or when a mutant that is not marked equivalent survives.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

list=tests/mutants.txt
first=()
only=()
check_only=false
while [ $# -gt 0 ]; do
  case "$1" in
    --check) check_only=true ;;
    --first) first=(--stop-on-failure) ;;
    --list)
      list=$2
      shift
      ;;
    -h | --help)
      # The comment block under the licence lines, without its "#" marks.
      sed -n '4,/^[^#]/{/^#/s/^# \{0,1\}//p}' "$0"
      exit 0
      ;;
    *) only+=("$1") ;;
  esac
  shift
done

work=$root/build/mutants
scratch=$work/src
bin=$work/build
logs=$work/logs
mkdir -p "$scratch" "$bin" "$logs"
# The clang-tidy and clang-format checks judge the style of the code, not what it does.
not_behaviour='^(clang_tidy_check|clang_format_check)$'
export QT_QPA_PLATFORM=offscreen

# --- the scratch copy: every file of the tree that git would see, copied when it differs --------
# A copied file gets the time of the copy, so the incremental build takes it up; a file that the
# tree no longer has goes from the copy too.
sync_scratch() {
  local f
  local -A tracked=()
  while IFS= read -r -d '' f; do
    [ -f "$f" ] || continue
    tracked[$f]=1
    if ! cmp -s "$f" "$scratch/$f"; then
      mkdir -p "$scratch/$(dirname "$f")"
      cp "$f" "$scratch/$f"
    fi
  done < <(git ls-files -z --cached --others --exclude-standard)
  while IFS= read -r -d '' f; do
    f=${f#"$scratch"/}
    [ -n "${tracked[$f]:-}" ] || rm -f "$scratch/$f"
  done < <(find "$scratch" -type f -print0)
}

# --- the list ------------------------------------------------------------------------------------
# Entries of "key: value" lines, each entry opened by its "name:" line; "#" starts a comment line.
# "from" is the exact text (to the end of its line), "to" its replacement, "sees" what a user or a
# server would see go wrong, "equivalent" (optional) why no behaviour changes. A line "| text"
# continues the key above it on a new line, for a text of more than one line.
names=() files=() froms=() tos=() sees=() equivs=()
read_list() {
  local line key value n=-1 last=''
  while IFS= read -r line || [ -n "$line" ]; do
    case "$line" in '' | '#'*) continue ;; esac
    if [[ $line == '|'* ]]; then
      value=${line#|}
      value=${value# }
      case "$last" in
        from) froms[n]+=$'\n'$value ;;
        to) tos[n]+=$'\n'$value ;;
        *)
          echo "$list: a continued line after no \"from\" or \"to\": $line" >&2
          exit 2
          ;;
      esac
      continue
    fi
    key=${line%%:*}
    last=$key
    value=${line#*:}
    value=${value# }
    case "$key" in
      name)
        n=$((n + 1))
        names[n]=$value files[n]='' froms[n]='' tos[n]='' sees[n]='' equivs[n]=''
        ;;
      file) files[n]=$value ;;
      from) froms[n]=$value ;;
      to) tos[n]=$value ;;
      sees) sees[n]=$value ;;
      equivalent) equivs[n]=$value ;;
      *)
        echo "$list: a line that is no entry's key: $line" >&2
        exit 2
        ;;
    esac
  done <"$list"
}

# The content of a file, to its last byte (command substitution would drop final line breaks).
content_of() {
  local c
  c=$(
    cat "$1"
    printf x
  )
  printf '%s' "${c%x}"
}

occurrences() {
  local hay=$1 needle=$2 n=0
  while [[ $hay == *"$needle"* ]]; do
    hay=${hay#*"$needle"}
    n=$((n + 1))
  done
  echo "$n"
}

wanted() {
  [ ${#only[@]} -eq 0 ] && return 0
  local o
  for o in "${only[@]}"; do [ "$o" = "$1" ] && return 0; done
  return 1
}

# --- one mutant ----------------------------------------------------------------------------------
mutated=''
restore() {
  # Back to the text it had before the mutant, with a new time so that the next build takes it
  # up. (Not from the tree: that may have changed since the run began.)
  if [ -n "$mutated" ]; then
    cp "$work/unmutated" "$scratch/$mutated"
    mutated=''
  fi
}
trap restore EXIT
trap 'restore; exit 130' INT TERM HUP

build() {
  cmake --build "$bin" --parallel 2 >"$1" 2>&1
}

# Runs the suite; prints the names of the tests that failed, one a line.
run_tests() {
  rm -f "$bin/Testing/Temporary/LastTestsFailed.log"
  ctest --test-dir "$bin" --parallel 2 --output-on-failure -E "$not_behaviour" "${first[@]}" >>"$1" 2>&1 || true
  if [ -f "$bin/Testing/Temporary/LastTestsFailed.log" ]; then
    cut -d: -f2- "$bin/Testing/Temporary/LastTestsFailed.log"
  fi
  return 0
}

# --- the run -------------------------------------------------------------------------------------
read_list
sync_scratch
if [ ! -f "$bin/CMakeCache.txt" ]; then
  cmake -S "$scratch" -B "$bin" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DDYNDESK_TESTS=ON \
    -DDYNDESK_CLANG_TIDY=OFF >"$logs/configure.log" 2>&1
fi

status=0
stale=()
for i in "${!names[@]}"; do
  wanted "${names[i]}" || continue
  f=${files[i]}
  if [ -z "$f" ] || [ ! -f "$scratch/$f" ] || [ -z "${froms[i]}" ]; then
    count=0
  else
    count=$(occurrences "$(content_of "$scratch/$f")" "${froms[i]}")
  fi
  if [ "$count" -ne 1 ]; then
    echo "STALE     ${names[i]}: the text is in ${f:-?} $count times, not once: ${froms[i]}"
    stale+=("$i")
    status=1
  fi
done

$check_only && exit "$status"

echo "baseline: building and testing the unchanged code"
if ! build "$logs/baseline.log"; then
  echo "the unchanged code does not build; see $logs/baseline.log" >&2
  exit 2
fi
failed=$(run_tests "$logs/baseline.log")
if [ -n "$failed" ]; then
  echo "the unchanged code fails tests ($(echo "$failed" | paste -sd' ')); see $logs/baseline.log" >&2
  exit 2
fi

report=$work/report.txt
: >"$report"
for i in "${!names[@]}"; do
  wanted "${names[i]}" || continue
  [[ " ${stale[*]} " == *" $i "* ]] && continue
  name=${names[i]} f=${files[i]}
  log=$logs/$name.log
  start=$SECONDS
  content=$(content_of "$scratch/$f")
  cp "$scratch/$f" "$work/unmutated"
  mutated=$f
  printf '%s' "${content%%"${froms[i]}"*}${tos[i]}${content#*"${froms[i]}"}" >"$scratch/$f"
  if ! build "$log"; then
    line="NOBUILD   $name (see $log)"
    status=1
  else
    failed=$(run_tests "$log" | paste -sd' ')
    if [ -n "$failed" ]; then
      line="killed    $name by $failed"
      [ -n "${equivs[i]}" ] && line="$line (marked equivalent: it is not)" && status=1
    elif [ -n "${equivs[i]}" ]; then
      line="equivalent $name: ${equivs[i]}"
    else
      line="SURVIVED  $name: ${sees[i]}"
      status=1
    fi
  fi
  restore
  line="$line [$((SECONDS - start)) s]"
  echo "$line"
  echo "$line" >>"$report"
done
# The last mutant's file is restored; build it back so that the copy matches the tree again.
build "$logs/final.log" || true
echo "report: $report"
exit "$status"
