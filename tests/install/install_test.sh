#!/usr/bin/env bash
# Installs a build into a temporary prefix with `cmake --install`, checks the
# installed files and runs the installed programs.
# Usage: install_test.sh BUILD_DIR SOURCE_DIR
set -u
build=$1
src=$2
. "$(dirname "$0")/check_installed.sh"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/prefix

if ! cmake --install "$build" --prefix "$prefix" >"$tmp/install.log" 2>&1; then
  cat "$tmp/install.log"
  echo "FAIL: cmake --install"
  exit 1
fi

version=$(cache_value "$build" CMAKE_PROJECT_VERSION)
build_type=$(cache_value "$build" CMAKE_BUILD_TYPE)

# Exactly the programs, their manual pages and the documentation (the
# lintian overrides belong to the package alone); pages and changelogs
# gzipped when gzip was found at configure time.
gz=
[ -e "$prefix/share/man/man1/kestran.1.gz" ] && gz=.gz
files=$(cd "$prefix" && find . -type f -o -type l | LC_ALL=C sort)
check "exactly the programs, pages and documents are installed" same_text <(echo "$files") \
"./bin/kestran
./bin/sqtool
./share/doc/kestran/README.md
./share/doc/kestran/changelog.Debian$gz
./share/doc/kestran/changelog$gz
./share/doc/kestran/copyright
./share/doc/kestran/examples/after-toss
./share/doc/kestran/examples/config
./share/doc/kestran/examples/crontab
./share/man/man1/kestran.1$gz
./share/man/man1/sqtool.1$gz
"
check "kestran is executable" test -x "$prefix/bin/kestran"
check "sqtool is executable" test -x "$prefix/bin/sqtool"
# Debug builds keep their symbols; every other build type installs stripped programs.
if [ "$build_type" = Debug ]; then
  echo "SKIP: a Debug build installs its programs with their symbols"
elif ! command -v file >/dev/null; then
  echo "SKIP: file(1) is not installed; the programs were not checked for symbols"
else
  for prog in kestran sqtool; do
    check "$prog is stripped" grep -q ', stripped' <<<"$(file -L "$prefix/bin/$prog")"
  done
fi

check_installed_pages "$prefix/share/man/man1" "$src" "$version"
check_installed_docs "$prefix/share/doc/kestran" "$src" "$version" "$(package_release "$build")"
check_installed_programs "$prefix/bin" "$tmp/work" "$src" "$version"

echo "install: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
