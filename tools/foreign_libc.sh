#!/bin/sh
# Unpacks Debian's C library package of another architecture under DEST, for
# the character set converters (DEST/usr/lib/<multiarch triple>/gconv) that
# the emulated iconv of a cross build loads; DEST/.unpacked marks a whole
# unpacking. The package is never installed: apt
# runs with a configuration of its own under DEST/apt, from the Debian archive
# that the host's apt already uses, so neither the host's architectures nor
# its package lists change.
#   tools/foreign_libc.sh ARCH DEST [LATER_RELEASE]
# ARCH is Debian's name of the architecture. The package comes from the
# host's release or, where that release lacks the architecture, from
# LATER_RELEASE: only its converters are used, whose one private call into
# the C library the character-set tests of that build check.
set -eu
arch=$1
dest=$2
later=${3:-}

. /etc/os-release
release=$VERSION_CODENAME
# The archive of the host's own release, as the host's apt names it.
# (The origin is known once the host's package lists have been fetched.)
uri=$(apt-get indextargets --format '$(REPO_URI) $(RELEASE) $(ORIGIN)' 'Identifier: Packages' |
        awk -v r="$release" '$2 == r && ($3 == "Debian" || $3 == "") {print $1; exit}')
[ -n "$uri" ] || { echo "no Debian archive of $release in the host's apt sources" >&2; exit 1; }

rm -rf "$dest"
mkdir -p "$dest"
dest=$(cd "$dest" && pwd)  # apt reads a relative directory from /
apt="$dest/apt"
mkdir -p "$apt/lists/partial" "$apt/archives/partial"
run_apt() {
  apt-get -q -o Dir::Etc::SourceList="$apt/sources.list" -o Dir::Etc::SourceParts=/dev/null \
    -o Dir::State::Lists="$apt/lists" -o Dir::Cache="$apt" -o Dir::State::Status=/dev/null \
    -o APT::Architectures::="$arch" -o APT::Sandbox::User=root -o Debug::NoLocking=1 "$@"
}
for suite in $release $later; do
  echo "deb [arch=$arch signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $uri $suite main" \
    >"$apt/sources.list"
  run_apt update >/dev/null
  if run_apt --print-uris download "libc6:$arch" >/dev/null 2>&1; then
    (cd "$apt/archives" && run_apt download "libc6:$arch")
    dpkg-deb -x "$apt"/archives/libc6_*_"$arch".deb "$dest"
    rm -rf "$apt"
    touch "$dest/.unpacked"
    exit 0
  fi
done
echo "no libc6:$arch in $release${later:+ or $later}" >&2
exit 1
