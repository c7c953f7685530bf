#!/usr/bin/env bash
# The post-toss script that the README and the manual page show: both show
# the same script, and it works as they say on the built kestran. Its paths
# are pointed into a scratch directory; the demo area GENERAL is written
# with sqtool.
# Usage: after_toss_test.sh BUILD_DIR SOURCE_DIR
set -u
build=$(cd "$1" && pwd)
src=$2
. "$(dirname "$0")/check_installed.sh"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# The script as the README shows it, and as the manual page shows it with
# its roff escapes undone.
sed -n '/^```sh$/,/^```$/p' "$src/README.md" | sed '1d;$d' >"$tmp/readme.sh"
sed -n '/^#!\/bin\/sh$/,/^\.EE$/p' "$src/doc/kestran.1" | sed '$d' |
  sed 's/\\-/-/g; s/\\(aq/'"'"'/g; s/\\e/\\/g' >"$tmp/page.sh"
check "the README shows a post-toss script" grep -q '^kestran ' "$tmp/readme.sh"
check "the manual page shows the README's post-toss script" cmp "$tmp/readme.sh" "$tmp/page.sh"

mkdir -p "$tmp/bin" "$tmp/area" "$tmp/log"
ln -s "$build/kestran" "$tmp/bin/kestran"
"$build/sqtool" write "$src/demo/general.txt" "$tmp/area/general" >/dev/null
printf 'EchoArea GENERAL %s -$\n' "$tmp/area/general" >"$tmp/squish.cfg"
sed "s|/etc/fido/squish.cfg|$tmp/squish.cfg|; s|/var/spool/fido/echotoss.log|$tmp/echotoss.log|;
     s|/var/log/fido|$tmp/log|" "$tmp/readme.sh" >"$tmp/after-toss"

# Runs the script; its standard output and error go to $tmp/said.
hook() { PATH=$tmp/bin:$PATH sh "$tmp/after-toss" >"$tmp/said" 2>&1; }
stamp='== [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}'

hook
check "without a tag file the script exits with 0" test $? -eq 0
check "without a tag file the script prints nothing" same_text "$tmp/said" ""
check "without a tag file nothing is logged" test ! -e "$tmp/log/kestran.log" -a ! -e "$tmp/log/kestran.err"

echo GENERAL >"$tmp/echotoss.log"
hook
check "a run with warnings only exits with 0" test $? -eq 0
check "a run with warnings only prints nothing" same_text "$tmp/said" ""
check "the log starts with the run's date" grep -Eqx "$stamp" <(head -n 1 "$tmp/log/kestran.log")
check "the log holds the phases on lines of their own" \
  same_text <(sed 1d "$tmp/log/kestran.log") \
  "KESTRAN v1.00"$'\n\n'"$(area_lines "$tmp/area/general" 6 8 | tr '\r' '\n')"$'\n'
check "the error file holds the dated warning" same_text <(sed 1d "$tmp/log/kestran.err") \
  $'\n'"WARNING: ($tmp/area/general) 1 MSGID dupes: 2:5020/400 6a1b0004"$'\n'
check "the error file's run starts with the date" grep -Eqx "$stamp" <(head -n 1 "$tmp/log/kestran.err")

hook
check "a second run is logged under a date of its own" \
  test "$(grep -Ec "^$stamp\$" "$tmp/log/kestran.log")" -eq 2

rm "$tmp/squish.cfg"
hook
check "a run with an ERROR: line exits with 1" test $? -eq 1
check "a run with an ERROR: line prints the date, the status and the error" \
  same_text <(sed -E 's/[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}/DATE/' "$tmp/said") \
  "kestran run of DATE: exit status 0"$'\n'"ERROR: Can't open $tmp/squish.cfg."$'\n'

echo "after-toss: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
