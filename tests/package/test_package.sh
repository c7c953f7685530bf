#!/usr/bin/env bash
# Builds the Debian package of a build directory with `cpack -G DEB`, checks
# its name, control fields and contents and what lintian says of it, installs
# it with dpkg, runs the installed kestran and sqtool, renders the installed
# manual pages and removes the package again. Without root the dpkg steps are skipped and the programs
# are run from the unpacked package instead.
# Usage: test_package.sh BUILD_DIR   (the build must be complete)
set -u
if [ $# -ne 1 ] || [ ! -f "$1/CMakeCache.txt" ]; then
  echo "usage: $0 BUILD_DIR" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/../.." && pwd)
. "$src/tests/install/check_installed.sh"

for tool in cpack dpkg-deb dpkg gzip file man lintian; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed"; exit 1; }
done

tmp=$(mktemp -d)
installed_here=0
cleanup() {
  if [ "$installed_here" = 1 ]; then dpkg -r kestran >/dev/null 2>&1; fi
  rm -rf "$tmp"
}
trap cleanup EXIT

version=$(cache_value "$build" CMAKE_PROJECT_VERSION)
release=$(package_release "$build")
arch=$(dpkg --print-architecture)
deb=$build/kestran_${version}-${release}_${arch}.deb

check "the build is optimised for release" test "$(cache_value "$build" CMAKE_BUILD_TYPE)" = Release

rm -f "$build"/kestran_*.deb
if ! (cd "$build" && cpack -G DEB) >"$tmp/cpack.log" 2>&1; then
  cat "$tmp/cpack.log"
  echo "FAIL: cpack -G DEB"
  exit 1
fi
check "the package is named kestran_${version}-${release}_${arch}.deb" test -f "$deb"
check "cpack made no other package" test "$(ls "$build"/kestran_*.deb)" = "$deb"
[ -f "$deb" ] || { echo "package: $passed passed, $failed failed"; exit 1; }

field() { dpkg-deb -f "$deb" "$1"; }
check "Package is kestran" test "$(field Package)" = kestran
check "Version is ${version}-${release}" test "$(field Version)" = "${version}-${release}"
check "Architecture is $arch" test "$(field Architecture)" = "$arch"
check "Section is net" test "$(field Section)" = net
check "Maintainer is a name and an address" grep -Eq '^.+ <[^>]+@[^>]+>$' <<<"$(field Maintainer)"
check "Description has a summary" test "$(field Description | head -1)" = \
  "reply linker for Squish and JAM message areas"
# The package names of Depends, without their version conditions.
depends=$(field Depends | tr ',' '\n' | sed 's/^ *//; s/[ (].*//')
for lib in libc6 libstdc++6; do
  check "Depends names $lib" grep -qxF "$lib" <<<"$depends"
done

# The files, their modes and owners, as dpkg-deb lists them.
contents=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $1, $2, $6}' | LC_ALL=C sort | tr '\n' ';')
doc=./usr/share/doc/kestran
check "the package holds the programs, pages and documents under /usr" test "$contents" = \
"-rw-r--r-- root/root $doc/README.md;-rw-r--r-- root/root $doc/changelog.Debian.gz;\
-rw-r--r-- root/root $doc/changelog.gz;-rw-r--r-- root/root $doc/copyright;\
-rw-r--r-- root/root $doc/examples/config;-rw-r--r-- root/root $doc/examples/crontab;\
-rw-r--r-- root/root ./usr/share/lintian/overrides/kestran;\
-rw-r--r-- root/root ./usr/share/man/man1/kestran.1.gz;-rw-r--r-- root/root ./usr/share/man/man1/sqtool.1.gz;\
-rwxr-xr-x root/root ./usr/bin/kestran;-rwxr-xr-x root/root ./usr/bin/sqtool;\
-rwxr-xr-x root/root $doc/examples/after-toss;"

root=$tmp/unpacked
dpkg-deb -x "$deb" "$root"
check_installed_pages "$root/usr/share/man/man1" "$src" "$version"
check_installed_docs "$root/usr/share/doc/kestran" "$src" "$version" "$release"
for prog in kestran sqtool; do
  check "$prog is stripped" grep -q ', stripped' <<<"$(file -L "$root/usr/bin/$prog")"
done

# lintian finds no error, warning or informational tag. The tags that stay
# are overridden, each with its reason, in packaging/lintian-overrides; an
# override that no longer matches is reported as unused and fails here too.
lintian -I --show-overrides "$deb" >"$tmp/lintian.out" 2>"$tmp/lintian.err"
lintian_status=$?
check "lintian runs and passes the package" \
  bash -c 'test "$1" -eq 0 || { cat "$2"; exit 1; }' _ "$lintian_status" "$tmp/lintian.err"
check "lintian reports no error, warning or informational tag" \
  bash -c '! grep -E "^[EWI]: " "$1"' _ "$tmp/lintian.out"
check "every lintian override is used" \
  bash -c '! grep -E "unused-override|mismatched-override" "$1"' _ "$tmp/lintian.out"
check "lintian shows the overridden tags with their reasons" grep -q '^O: kestran: ' "$tmp/lintian.out"

# Install, run and remove as root; otherwise run the unpacked programs.
if [ "$(id -u)" != 0 ]; then
  echo "SKIP: not root, so the package is not installed with dpkg -i;" \
       "running the programs of the unpacked package instead"
  check_installed_programs "$root/usr/bin" "$tmp/work" "$src" "$version"
elif dpkg -s kestran >/dev/null 2>&1 && [ "${CI:-}" != true ]; then
  echo "SKIP: a kestran package is installed already; it is left alone" \
       "(dpkg -i and dpkg -r run only where none is installed, or under CI=true)"
else
  if check "dpkg -i installs the package" dpkg -i "$deb"; then
    installed_here=1
    check "dpkg knows the package as installed" \
      grep -qx 'Status: install ok installed' <<<"$(dpkg -s kestran)"
    check "/usr/bin/kestran is the packed program" cmp /usr/bin/kestran "$root/usr/bin/kestran"
    check_installed_programs /usr/bin "$tmp/work" "$src" "$version"
    check_installed_pages /usr/share/man/man1 "$src" "$version"
    for page in kestran sqtool; do
      check "man finds the installed page of $page" \
        test "$(man -w "$page")" = "/usr/share/man/man1/$page.1.gz"
    done
    check "dpkg -r removes the package" dpkg -r kestran
    installed_here=0
    for f in /usr/bin/kestran /usr/bin/sqtool /usr/share/man/man1/kestran.1.gz \
        /usr/share/man/man1/sqtool.1.gz /usr/share/doc/kestran /usr/share/lintian/overrides/kestran; do
      check "$f is gone after dpkg -r" test ! -e "$f"
    done
  fi
fi

echo "package: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
