#!/bin/sh
# What a build needs, installed with apt-get where it is missing.
#
#     tools/install_deps.sh run       the compiler, CMake and Ninja: the program alone
#     tools/install_deps.sh test      also what the tests and benchmarks need
#     tools/install_deps.sh --list run|test   the packages, one a line, nothing installed
#
# The list is the Debian source package's Build-Depends (debian/control):
# `run` takes its entries without the <!nocheck> profile and without
# debhelper, `test` all of them but debhelper. Beside them comes the C++
# compiler, which Debian counts as build-essential and so never lists.
# Nothing is asked of apt when all is installed (one dpkg-query). Otherwise
# the missing packages are installed as root, through sudo when not root;
# without sudo the script stops and prints the command to run as root.
set -eu

CXX_PACKAGE=g++

list=false
if [ "${1:-}" = --list ]; then
  list=true
  shift
fi
level=${1:-}
case $level in
  run | test) ;;
  *)
    echo "usage: $0 [--list] run|test" >&2
    exit 2
    ;;
esac
control=$(dirname "$0")/../debian/control

# The source paragraph's Build-Depends and Build-Depends-Arch, continuation
# lines joined; of each entry its first alternative's name, without version,
# architectures or profiles.
packages=$(awk -v level="$level" '
  /^#/ { next }
  /^[ \t]*$/ { exit }
  /^[^ \t]/ { wanted = ($0 ~ /^Build-Depends(-Arch)?:/); sub(/^[^:]*:/, "") }
  wanted { text = text "," $0 }
  END {
    n = split(text, entries, ",")
    for (i = 1; i <= n; i++) {
      entry = entries[i]
      if (level == "run" && entry ~ /<[^>]*!nocheck/) continue
      sub(/\|.*/, "", entry)
      sub(/[[(<].*/, "", entry)
      gsub(/[ \t]/, "", entry)
      if (entry == "" || entry ~ /^debhelper/) continue
      printf "%s ", entry
    }
  }' "$control")
packages="$CXX_PACKAGE ${packages% }"

# shellcheck disable=SC2086  # one word a package
if $list; then
  printf '%s\n' $packages
  exit 0
fi

if ! command -v dpkg-query >/dev/null 2>&1; then
  echo "$0: not a Debian system; the build needs (Debian's names): $packages" >&2
  exit 0
fi
# shellcheck disable=SC2086  # one word a package
missing=$(dpkg-query -W -f='${Package} ${Status}\n' $packages 2>/dev/null |
  awk -v wanted="$packages" '
    # Unpacked, and only its configuration or triggers still to run (as
    # while another install goes on beside this one): there all the same.
    $NF ~ /^(installed|triggers-pending|triggers-awaited|half-configured)$/ { have[$1] = 1 }
    END {
      n = split(wanted, names, " ")
      for (i = 1; i <= n; i++) if (!(names[i] in have)) printf "%s ", names[i]
    }')
[ -n "$missing" ] || exit 0
missing=${missing% }

install="apt-get install -y --no-install-recommends $missing"
if [ "$(id -u)" -eq 0 ]; then
  as=
elif command -v sudo >/dev/null 2>&1; then
  as=sudo
else
  echo "The $level build needs these packages, which are not installed: $missing" >&2
  echo "As root, install them with:" >&2
  echo "    apt-get update && $install" >&2
  exit 1
fi
echo "=== installing what the $level build lacks: $missing"
# Another install going on (a step of CI beside this one) is waited for.
wait_lock="-o DPkg::Lock::Timeout=600"
# shellcheck disable=SC2086
$as env DEBIAN_FRONTEND=noninteractive apt-get $wait_lock update
# shellcheck disable=SC2086
$as env DEBIAN_FRONTEND=noninteractive apt-get $wait_lock ${install#apt-get }
