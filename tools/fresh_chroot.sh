#!/usr/bin/env bash
# The README's two commands on a fresh Debian system, as a new user runs
# them: a chroot of RELEASE made by debootstrap (minbase, with only make, git
# and ca-certificates added), the tree's last commit cloned into /root, and
# there, as root, `make run` at a terminal (a tmux pane on this side, which
# types Enter and the eight keys; exit code 0 and the result file checked),
# then `make test`. Each command installs what it lacks itself. Then the
# Debian packages, built from a clean clone of the same commit with
# `apt-get build-dep ./` and `dpkg-buildpackage -us -uc`, checked as make
# package-check checks them (lintian, autopkgtest, tests/package/).
#
#     tools/fresh_chroot.sh RELEASE [DIR]      as root; DIR: build/chroot-RELEASE
#
# MIRROR is the Debian mirror (http://deb.debian.org/debian). The mirror
# reached here is a dated snapshot, whose unstable Release files are past
# their Valid-Until: the chroot's apt does not check that date. The chroot's
# /proc, /sys and /dev (with /dev/pts, and the loop devices and /dev/fuse the
# result-file tests mount with) are those of this system, unmounted again on
# every way out; the chroot is removed when all of it has passed.
set -euo pipefail
# The whole script is read before it runs (a checkout that changes under a
# running step does not change the step).
{

release=${1:?usage: $0 RELEASE [DIR]}
tree=$(cd "$(dirname "$0")/.." && pwd)
dir=$(realpath -m "${2:-$tree/build/chroot-$release}")
mirror=${MIRROR:-http://deb.debian.org/debian}
log=$dir.log
socket=progonka-chroot-$release-$$
[ "$(id -u)" -eq 0 ] || { echo "$0: needs root (debootstrap, chroot, mount)" >&2; exit 1; }

# Every process whose root is the chroot ended, every mount inside it
# unmounted (the deepest first), its tmux server on this side ended.
# Until none is left: a process may fork while the others are ended.
chroot_processes() {
  local entry root
  for entry in /proc/[0-9]*; do
    root=$(readlink "$entry/root" 2>/dev/null) || continue
    if [ "$root" = "$dir" ] || [ "${root#"$dir"/}" != "$root" ]; then
      echo "${entry#/proc/}"
    fi
  done
}
chroot_mounts() {
  awk -v d="$dir" '$5 == d || index($5, d "/") == 1 { print $5 }' /proc/self/mountinfo | sort -r
}
release_chroot() {
  tmux -L "$socket" kill-server 2>/dev/null || true
  local pids mounts mount
  for _ in 1 2 3 4 5 6 7 8 9 10; do
    pids=$(chroot_processes)
    # shellcheck disable=SC2086  # one word a process
    [ -z "$pids" ] || { kill -KILL $pids 2>/dev/null || true; sleep 0.2; }
    mounts=$(chroot_mounts)
    for mount in $mounts; do
      umount "$mount" 2>/dev/null || umount -l "$mount" 2>/dev/null || true
    done
    [ -n "$pids$mounts" ] || return 0
  done
  echo "$0: left in $dir: processes $(chroot_processes), mounts $(chroot_mounts)" >&2
}
trap release_chroot EXIT
trap 'exit 130' INT TERM HUP

# A long command runs in the background while the script waits for it: a
# signal to the script then ends the wait at once, and the exit's cleanup ends
# the command with everything else in the chroot.
waited() {
  "$@" &
  wait $!
}

start=$SECONDS
lap() { echo "=== $release: $1 in $((SECONDS - lap_start)) s"; lap_start=$SECONDS; }
lap_start=$SECONDS

# A leftover of an earlier run goes first; --one-file-system never descends
# into a mount that could not be undone.
if [ -e "$dir" ]; then
  release_chroot
  rm -rf --one-file-system "$dir"
fi
mkdir -p "$(dirname "$dir")"
if ! waited debootstrap --variant=minbase --include=make,git,ca-certificates "$release" "$dir" \
  "$mirror" >"$log" 2>&1; then
  tail -n 30 "$log"
  exit 1
fi
lap "debootstrap"
echo 'Acquire::Check-Valid-Until "false";' >"$dir/etc/apt/apt.conf.d/50dated-snapshot"

mount -t proc proc "$dir/proc"
mount -t sysfs sysfs "$dir/sys"
mount --rbind /dev "$dir/dev"
mount --make-rslave "$dir/dev"
git clone -q "$tree" "$dir/root/progonka"
echo "=== $release: $(git -C "$dir/root/progonka" log -1 --format='%h %s')"

# make run at a terminal of 80 x 25: the screen read back until it shows
# the check (then Enter) and each of the last eight lines of the listing (then
# a key). The pane's output, the installs' and the build's too, goes to the
# log.
status=$dir/root/run.status
run_log=$dir.run.log
LC_ALL=C.UTF-8 tmux -L "$socket" -f /dev/null new-session -d -s run -x 80 -y 25 \
  "chroot $dir /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM=\$TERM ${JOBS:+JOBS=$JOBS} \
     PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
     sh -c 'cd /root/progonka && make run; echo \$? >/root/run.status'"
tmux -L "$socket" pipe-pane -t run "cat >>$run_log"
wait_screen() {  # TEXT SECONDS: until the pane shows TEXT; not once make run has ended
  local deadline=$((SECONDS + $2))
  until tmux -L "$socket" capture-pane -p -t run 2>/dev/null | grep -qF -- "$1"; do
    if [ -e "$status" ] || [ $SECONDS -ge $deadline ]; then
      echo "=== $release: make run: no \"$1\" on the screen"
      cat "$run_log"
      return 1
    fi
    sleep 0.2
  done
}
# The installs and the build come first.
wait_screen " 3.58491284613159E+0009" 1800
tmux -L "$socket" send-keys -t run Enter
for line in 23 24 25 26 27 28 29 30; do
  wait_screen "x$line->" 60
  tmux -L "$socket" send-keys -t run -l k
done
for _ in $(seq 300); do [ -e "$status" ] && break; sleep 0.2; done
code=$(cat "$status" 2>/dev/null || echo none)
tr -d '\r' <"$run_log" | grep -a '^===' || true  # what it installed
if [ "$code" != 0 ] || ! cmp "$dir/root/progonka/build/result.txt" "$tree/tests/data/result.txt"; then
  echo "=== $release: make run FAILED: exit code $code (the result file compared above)"
  cat "$run_log"
  exit 1
fi
lap "make run at a terminal (exit code 0, the result file exact)"

# A command in the chroot with root's plain environment, as a login gives it.
in_chroot() {
  waited chroot "$dir" /usr/bin/env -i HOME=/root LANG=C.UTF-8 ${JOBS:+JOBS=$JOBS} \
    DEBIAN_FRONTEND=noninteractive PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    "$@" </dev/null
}
in_chroot sh -c 'cd /root/progonka && make test'
lap "make test"

# The Debian packages built as Debian builds them, in a clean clone of the
# same commit: the build's dependencies installed from debian/control, then
# dpkg-buildpackage. With nocheck, since the suite has just passed in this
# chroot (make test) and dh_auto_test would run it again; parallel as the
# cores given to this script. While it builds, lintian, devscripts
# (hardening-check) and autopkgtest are installed beside it; then the checks
# of make package-check run on the packages written beside the clone:
# lintian, autopkgtest with the null runner, and
# tests/package/check_package.py (hardening-check: PIE, stack protector,
# RELRO, BIND_NOW; the -dbgsym package; installed, run, removed).
git clone -q "$dir/root/progonka" "$dir/root/package/progonka"
in_package() {  # COMMANDS: run by sh in the clone
  in_chroot sh -c "set -e; cd /root/package/progonka; $1"
}
in_package 'apt-get -q -y build-dep ./'
lap "apt-get build-dep ./"
# shellcheck disable=SC2016  # expanded in the chroot
in_package '
  apt-get -q -y install --no-install-recommends lintian devscripts autopkgtest \
    >/root/tools.log 2>&1 &
  tools=$!
  DEB_BUILD_OPTIONS="nocheck parallel=$(nproc)" dpkg-buildpackage -us -uc
  wait $tools || { cat /root/tools.log; exit 1; }'
lap "dpkg-buildpackage -us -uc (nocheck; lintian, devscripts, autopkgtest installed beside it)"
in_package 'make check-built-package PACKAGE_DIR=..'
lap "lintian, autopkgtest and the package check"
echo "=== $release: both commands and the packages passed in $((SECONDS - start)) s"
release_chroot
rm -rf --one-file-system "$dir" "$log" "$run_log"
exit
}
