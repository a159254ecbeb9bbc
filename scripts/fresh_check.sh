#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (C) 2026 The dyndesk authors

# Tries the README's two commands as a new user would, on a new Debian 12 (bookworm) system: it
# builds a minimal root with debootstrap from the Debian archive that this machine's apt uses,
# clones this checkout's HEAD into it, and runs there, as root and with CI=true,
#   bash scripts/run.sh    until the built program has started (then it is stopped)
#   bash scripts/test.sh   the whole suite
# It prints how long each step took and where the log is, and fails when a step fails.
#   FOLDER  where the root and the log go (default: a new folder under /var/tmp); the root is
#           removed at the end, the log is kept
# Needs root (or sudo), about 6 GB of disk and the network. The root runs in a mount namespace of
# its own, with /proc, /sys, /dev and /dev/pts mounted for the tests' namespaces, Landlock and
# seccomp; the mounts are undone on exit, however the script ends.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
if [ "$(id -u)" -ne 0 ]; then
  exec sudo bash "$0" "$@"
fi

# How long the program must stay up under Xvfb to count as started, and how long the build of
# scripts/run.sh may take before that.
started_after=10
run_limit=3600

# The first archive that apt here reads bookworm from, in either source format.
debian_mirror() {
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -e "$f" ] || continue
    awk 'BEGIN { RS = ""; FS = "\n" }
      {
        uris = ""; ok = 0; enabled = 1
        for (i = 1; i <= NF; i++) {
          if ($i ~ /^URIs:/) { uris = $i; sub(/^URIs:[ \t]*/, "", uris) }
          if ($i ~ /^Suites:/ && (" " $i " ") ~ /[ \t]bookworm[ \t]/) ok = 1
          if ($i ~ /^Enabled:[ \t]*no/) enabled = 0
        }
        if (ok && enabled && uris != "") { split(uris, u, /[ \t]+/); print u[1] }
      }' "$f"
  done
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -e "$f" ] || continue
    sed -E -n 's/^deb[ \t]+(\[[^]]*\][ \t]+)?([^ \t]+)[ \t]+bookworm[ \t].*/\2/p' "$f"
  done
}

mirror=$(debian_mirror | head -n 1)
if [ -z "$mirror" ]; then
  echo "fresh_check: no bookworm archive in /etc/apt/sources.list or sources.list.d" >&2
  exit 1
fi
if ! command -v debootstrap >/dev/null; then
  DEBIAN_FRONTEND=noninteractive apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends debootstrap
fi

folder=${1:-$(mktemp -d /var/tmp/dyndesk-fresh.XXXXXX)}
mkdir -p "$folder"
folder=$(cd "$folder" && pwd)
root=$folder/root
log=$folder/fresh_check.log
: >"$log"
echo "fresh_check: $(git -C "$top" rev-parse --short HEAD) from $mirror; log: $log"

# Mounts under the root that are still there (the namespace's own go with it).
cleanup() {
  local m
  awk -v r="$root" '$5 == r || index($5, r "/") == 1 { print $5 }' /proc/self/mountinfo |
    sort -r | while read -r m; do umount -l "$m" 2>/dev/null || true; done
  if [ -d "$root" ] && ! grep -q " ${root}[ /]" /proc/self/mountinfo; then
    rm -rf --one-file-system "$root"
  fi
}
trap cleanup EXIT

elapsed() {
  local s=$1
  printf '%dm%02ds' $((s / 60)) $((s % 60))
}

step() {
  local name=$1 start rc=0
  shift
  echo "=== $name ===" >>"$log"
  start=$(date +%s)
  "$@" >>"$log" 2>&1 || rc=$?
  echo "fresh_check: $name: $(elapsed $(($(date +%s) - start))) ($([ $rc -eq 0 ] && echo ok || echo "failed, exit $rc"))"
  return $rc
}

# Runs a command in the root, in a mount namespace of its own with the mounts the tests need
# (/dev with its /dev/pts and /dev/shm).
in_root() {
  # shellcheck disable=SC2016 # expanded by the inner shell
  unshare --mount --propagation private -- bash -c '
    set -e
    root=$1
    shift
    mount -t proc proc "$root/proc"
    mount --rbind /sys "$root/sys"
    mount --rbind /dev "$root/dev"
    mount --make-rslave "$root/sys"
    mount --make-rslave "$root/dev"
    cp -L /etc/resolv.conf "$root/etc/resolv.conf"
    exec chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin \
      LANG=C.UTF-8 CI=true "$@"' in_root "$root" "$@"
}

# The process that runs the built program, if there is one.
program_pid() {
  local exe
  for exe in /proc/[0-9]*/exe; do
    if [ "$(readlink "$exe" 2>/dev/null)" = /root/dyndesk/build/default/app/dyndesk ]; then
      exe=${exe#/proc/}
      echo "${exe%/exe}"
      return
    fi
  done
}

# scripts/run.sh in its own process group: success once the built program has run for
# $started_after seconds; then the group is stopped.
run_until_started() {
  setsid bash scripts/run.sh &
  local pid=$! up=0 waited=0 p
  while kill -0 "$pid" 2>/dev/null && [ $waited -lt $run_limit ]; do
    p=$(program_pid)
    if [ -n "$p" ]; then
      up=$((up + 1))
      if [ $up -ge $started_after ]; then
        echo "dyndesk (pid $p) has run for ${started_after}s under Xvfb"
        kill -TERM -- "-$pid"
        wait "$pid" || true
        return 0
      fi
    fi
    sleep 1
    waited=$((waited + 1))
  done
  kill -TERM -- "-$pid" 2>/dev/null || true
  wait "$pid" || true
  echo "scripts/run.sh ended or timed out before the program was up"
  return 1
}

# The files that Debian's installer writes on every new system and debootstrap leaves out: the
# host's name and /etc/hosts, by which "localhost" is looked up.
installer_files() {
  echo debian >"$root/etc/hostname"
  printf '%s\n' '127.0.0.1	localhost' '127.0.1.1	debian' '' \
    '::1	localhost ip6-localhost ip6-loopback' 'ff02::1	ip6-allnodes' \
    'ff02::2	ip6-allrouters' >"$root/etc/hosts"
}

step "debootstrap bookworm" debootstrap --variant=minbase bookworm "$root" "$mirror"
installer_files
# shellcheck disable=SC2016 # expanded by the inner shell
step "clone $(git -C "$top" rev-parse --short HEAD)" bash -c '
  git clone -q --no-local --no-checkout "$1" "$2" &&
    git -C "$2" checkout -q --detach "$(git -C "$1" rev-parse HEAD)"' clone "$top" \
  "$root/root/dyndesk"
step "scripts/run.sh (until the program started)" in_root bash -c \
  "started_after=$started_after run_limit=$run_limit
   $(declare -f program_pid run_until_started)
   cd /root/dyndesk && run_until_started"
step "scripts/test.sh" in_root bash -c 'cd /root/dyndesk && bash scripts/test.sh'
echo "fresh_check: passed; log: $log"
