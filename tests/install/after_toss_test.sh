#!/usr/bin/env bash
# The post-toss scripts that the README and the manual page show, the one
# for a Squish configuration with its echotoss.log and the one for a tosser
# configuration read with --fidoconfig: both documents show the same two
# scripts, and each works as they say on the built kestran. Their paths are
# pointed into a scratch directory; the demo area GENERAL is written with
# sqtool.
# Usage: after_toss_test.sh BUILD_DIR SOURCE_DIR
set -u
build=$(cd "$1" && pwd)
src=$2
. "$(dirname "$0")/check_installed.sh"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# The scripts as the README shows them (readme1.sh, readme2.sh, in order),
# and as the manual page shows them with its roff escapes undone (page1.sh,
# page2.sh); each document's classic script is the one that calls kestran -S,
# its --fidoconfig script the other.
awk -v dir="$tmp" '/^```sh$/ { n++; on = 1; next } /^```$/ { on = 0 } on { print > (dir "/readme" n ".sh") }' \
  "$src/README.md"
sed 's/\\-/-/g; s/\\(aq/'"'"'/g; s/\\e/\\/g' "$src/doc/kestran.1" |
  awk -v dir="$tmp" '/^#!\/bin\/sh$/ { n++; on = 1 } /^\.EE$/ { on = 0 } on { print > (dir "/page" n ".sh") }'
# Sets $classic and $fido to the files of PREFIX1.sh and PREFIX2.sh that call kestran -S and --fidoconfig.
pick() {
  classic= fido=
  for f in "$1"1.sh "$1"2.sh; do
    grep -q '^kestran -S' "$f" 2>/dev/null && classic=$f
    grep -q '^kestran --fidoconfig ' "$f" 2>/dev/null && fido=$f
  done
}
pick "$tmp/readme"
readme_classic=$classic readme_fido=$fido
pick "$tmp/page"
check "the README shows the classic post-toss script" test -n "$readme_classic"
check "the README shows the --fidoconfig post-toss script" test -n "$readme_fido"
check "the README shows two post-toss scripts" test ! -e "$tmp/readme3.sh"
check "the manual page shows the README's classic script" cmp "$readme_classic" "$classic"
check "the manual page shows the README's --fidoconfig script" cmp "$readme_fido" "$fido"
check "the manual page shows two post-toss scripts" test ! -e "$tmp/page3.sh"

mkdir -p "$tmp/bin" "$tmp/area" "$tmp/log"
ln -s "$build/kestran" "$tmp/bin/kestran"
"$build/sqtool" write "$src/demo/general.txt" "$tmp/area/general" >/dev/null
printf 'EchoArea GENERAL %s -$\n' "$tmp/area/general" >"$tmp/squish.cfg"
sed "s|/etc/fido/squish.cfg|$tmp/squish.cfg|; s|/var/spool/fido/echotoss.log|$tmp/echotoss.log|;
     s|/var/log/fido|$tmp/log|" "$readme_classic" >"$tmp/after-toss"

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

# The --fidoconfig script: the tosser configuration that FIDOCONFIG names,
# with the import log and LinkWithImportLog kill, and a copy of GENERAL of
# its own. It is one quiet call: whatever it prints is trouble.
mkdir -p "$tmp/area2"
"$build/sqtool" write "$src/demo/general.txt" "$tmp/area2/general" >/dev/null
cp "$tmp/area2/general.sqd" "$tmp/general.sqd.before"
printf 'ImportLog %s\nLinkWithImportLog kill\nEchoArea GENERAL %s -b Squish\n' \
  "$tmp/import.log" "$tmp/area2/general" >"$tmp/fido.cfg"
cp "$readme_fido" "$tmp/after-toss2"
hook2() { PATH=$tmp/bin:$PATH FIDOCONFIG=$tmp/fido.cfg sh "$tmp/after-toss2" >"$tmp/said" 2>&1; }

check "the --fidoconfig script is one quiet call" \
  test "$(grep -c '^kestran --fidoconfig --quiet$' "$tmp/after-toss2")" -eq 1

hook2
check "without an import log the --fidoconfig script exits with 0" test $? -eq 0
check "without an import log it prints nothing" same_text "$tmp/said" ""
check "without an import log GENERAL is not linked" cmp "$tmp/general.sqd.before" "$tmp/area2/general.sqd"

echo GENERAL >"$tmp/import.log"
hook2
check "a --fidoconfig run with warnings only exits with 0" test $? -eq 0
check "a --fidoconfig run with duplicate MSGIDs only prints nothing" same_text "$tmp/said" ""
check "the run linked GENERAL" bash -c '! cmp -s "$1" "$2"' _ "$tmp/general.sqd.before" "$tmp/area2/general.sqd"
check "LinkWithImportLog kill deleted the import log" test ! -e "$tmp/import.log"

# An area that cannot be opened (its directory is gone): its ERROR line, the
# cause, and the status 2 are told.
printf 'ImportLog %s\nLinkWithImportLog kill\nEchoArea GONE %s -b Squish\n' \
  "$tmp/import.log" "$tmp/gone/area" >"$tmp/fido.cfg"
echo GONE >"$tmp/import.log"
hook2
check "a --fidoconfig run with an ERROR: line exits with 2" test $? -eq 2
check "the script prints the error, its cause and the status" same_text "$tmp/said" \
  $'\n'"ERROR: ($tmp/gone/area) MSGAPI open area failure."$'\n'"  GONE: No directory holds $tmp/gone/area: the path is wrong or the directory is gone."$'\n'"kestran: exit status 2"$'\n'
check "after an ERROR: line the import log is kept" test -e "$tmp/import.log"

rm "$tmp/fido.cfg"
hook2
check "a tosser configuration that cannot be read exits with 1" test $? -eq 1
check "the script prints the error and the status" same_text "$tmp/said" \
  $'\n'"ERROR: $tmp/fido.cfg: cannot open: No such file or directory."$'\n'"kestran: exit status 1"$'\n'

echo "after-toss: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
