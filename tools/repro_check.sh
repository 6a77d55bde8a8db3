#!/usr/bin/env bash
# Builds the files users get a second time, from the same commit in another
# directory, later, with another umask, time zone and locale, and compares
# them byte for byte with those of this tree; where two differ, diffoscope
# shows how (Debian's diffoscope-minimal, installed on first need as root).
#   tools/repro_check.sh "MAKE TARGETS" FILE...
# Each FILE is a path relative to the tree, a shell pattern matching one file
# that the make targets build; JOBS is handed on to the second build.
set -euo pipefail
targets=$1
shift
cd "$(dirname "$0")/.."
source_dir=$PWD

if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
  echo "the tree has changes that are not committed: the second build is of the commit" >&2
  exit 1
fi
# The second tree's path differs from the first in length and in every part
# below build/.
second=$source_dir/build/repro/second-checkout-of-the-same-commit
rm -rf "$second"
mkdir -p "$(dirname "$second")"
git clone --quiet --no-hardlinks "$source_dir" "$second"
git -C "$second" checkout --quiet --detach "$(git rev-parse HEAD)"

echo "second build in $second"
(
  cd "$second"
  umask 002
  unset SOURCE_DATE_EPOCH  # the second tree finds it from its own commit
  export TZ=Pacific/Kiritimati LC_ALL=C LANG=C
  make $targets JOBS="${JOBS:-$(nproc)}"
)

install_diffoscope() {
  local install=(apt-get -o DPkg::Lock::Timeout=900 install -y --no-install-recommends
                 diffoscope-minimal)
  "${install[@]}" >/dev/null || { apt-get update >/dev/null && "${install[@]}" >/dev/null; }
}

status=0
for pattern in "$@"; do
  # shellcheck disable=SC2206  # the pattern expands to the one file
  first=($source_dir/$pattern)
  other=($second/$pattern)
  if [ ! -f "${first[0]}" ] || [ ! -f "${other[0]}" ] || [ ${#first[@]} -ne 1 ] ||
     [ ${#other[@]} -ne 1 ]; then
    echo "FAIL $pattern: not one file in each tree (${first[*]} / ${other[*]})"
    status=1
  elif cmp -s "${first[0]}" "${other[0]}"; then
    echo "ok   ${first[0]#"$source_dir"/}: the same bytes in both builds" \
         "($(sha256sum <"${first[0]}" | cut -c1-16))"
  else
    echo "FAIL ${first[0]#"$source_dir"/}: the two builds differ"
    status=1
    if ! command -v diffoscope >/dev/null && [ "$(id -u)" = 0 ]; then
      install_diffoscope || true
    fi
    if command -v diffoscope >/dev/null; then
      diffoscope --text - --max-text-report-size 200000 "${first[0]}" "${other[0]}" || true
    else
      echo "     (diffoscope would show how: apt-get install diffoscope-minimal)"
    fi
  fi
done
[ $status = 0 ] && rm -rf "$second"
exit $status
