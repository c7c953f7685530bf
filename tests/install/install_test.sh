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

# Exactly the two programs and the manual page, gzipped when gzip was found
# at configure time.
if [ -e "$prefix/share/man/man1/kestran.1.gz" ]; then
  page=$prefix/share/man/man1/kestran.1.gz
  check "the manual page is valid gzip" gzip -t "$page"
  check "the gzipped page is doc/kestran.1" cmp <(gzip -dc "$page") "$src/doc/kestran.1"
else
  page=$prefix/share/man/man1/kestran.1
  check "the manual page is doc/kestran.1" cmp "$page" "$src/doc/kestran.1"
fi
files=$(cd "$prefix" && find . -type f -o -type l | sort | tr '\n' ' ')
check "exactly the programs and the page are installed" \
  test "$files" = "./bin/kestran ./bin/sqtool ./${page#"$prefix"/} "
check "kestran is executable" test -x "$prefix/bin/kestran"
check "sqtool is executable" test -x "$prefix/bin/sqtool"

check_installed_programs "$prefix/bin" "$tmp/work" "$src"

if command -v man >/dev/null; then
  check "the installed page renders" page_renders "$page"
else
  echo "SKIP: man(1) is not installed; the page was not rendered"
fi

echo "install: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
