#!/usr/bin/env bash
# The examples that the package installs (doc/examples): the after-toss
# script is the README's one-call script, the crontab line's command is that
# call, and both link the areas that the example tosser configuration names
# and its import log lists, on the built kestran: nothing printed, status 0,
# the listed areas linked, the others untouched, the import log deleted.
# Their paths are pointed into a scratch directory; the areas are the
# demo's GENERAL (Squish) and GARDENING (JAM), written with sqtool.
# Usage: examples_test.sh BUILD_DIR SOURCE_DIR
set -u
build=$(cd "$1" && pwd)
src=$2
. "$(dirname "$0")/check_installed.sh"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
examples=$src/doc/examples

# The README's script for a tosser configuration: the one that calls kestran --fidoconfig.
awk -v dir="$tmp" '/^```sh$/ { n++; on = 1; next } /^```$/ { on = 0 } on { print > (dir "/readme" n ".sh") }' \
  "$src/README.md"
readme_fido=$(grep -l '^kestran --fidoconfig ' "$tmp"/readme*.sh | head -n 1)
check "the example after-toss is the README's --fidoconfig script" cmp "$examples/after-toss" "${readme_fido:-/dev/null}"
check "the crontab line runs the script's one call" \
  test "$(grep -v '^#' "$examples/crontab" | awk '{ $1 = $2 = $3 = $4 = $5 = $6 = ""; sub(/^ +/, ""); print }')" = \
  "kestran --fidoconfig --quiet"
check "the crontab line is the only line that is no comment" test "$(grep -vc '^#' "$examples/crontab")" -eq 1
check "the example configuration lists its areas" same_text <("$build/sqtool" areas "$examples/config" 2>&1) \
  '$/var/spool/fido/msgbase/fidotest FIDOTEST'$'\n''!/var/spool/fido/msgbase/linux.general LINUX.GENERAL'$'\n''$/var/spool/fido/msgbase/sysop.local SYSOP.LOCAL'$'\n'

# The configuration with its paths in the scratch directory, and the areas it names.
mkdir -p "$tmp/bin" "$tmp/msgbase"
ln -s "$build/kestran" "$tmp/bin/kestran"
sed "s|/var/spool/fido|$tmp|g" "$examples/config" >"$tmp/config"
"$build/sqtool" write "$src/demo/general.txt" "$tmp/msgbase/fidotest" >/dev/null
"$build/sqtool" write --jam "$src/demo/gardening.txt" "$tmp/msgbase/linux.general" >/dev/null
"$build/sqtool" write "$src/demo/cooking.txt" "$tmp/msgbase/sysop.local" >/dev/null
for f in fidotest.sqd linux.general.jhr sysop.local.sqd; do cp "$tmp/msgbase/$f" "$tmp/$f.before"; done

# Runs COMMAND... as cron would, with the example configuration; what it prints goes to $tmp/said.
as_cron() { PATH=$tmp/bin:/usr/bin:/bin FIDOCONFIG=$tmp/config "$@" >"$tmp/said" 2>&1; }
changed() { ! cmp -s "$tmp/$1.before" "$tmp/msgbase/$1"; }

printf 'FIDOTEST\nLINUX.GENERAL\n' >"$tmp/import.log"
as_cron sh "$examples/after-toss"
check "the example after-toss exits with 0" test $? -eq 0
check "the example after-toss prints nothing (duplicate MSGIDs are no trouble)" same_text "$tmp/said" ""
check "it linked FIDOTEST (Squish)" changed fidotest.sqd
check "it linked LINUX.GENERAL (JAM)" changed linux.general.jhr
check "it left SYSOP.LOCAL, which the import log does not list" cmp "$tmp/sysop.local.sqd.before" "$tmp/msgbase/sysop.local.sqd"
check "it deleted the import log (LinkWithImportLog kill)" test ! -e "$tmp/import.log"

printf 'SYSOP.LOCAL\n' >"$tmp/import.log"
command=$(grep -v '^#' "$examples/crontab" | awk '{ for (i = 7; i <= NF; i++) printf "%s%s", $i, (i < NF ? " " : "") }')
# shellcheck disable=SC2086
as_cron $command
check "the crontab line's command exits with 0" test $? -eq 0
check "the crontab line's command prints nothing" same_text "$tmp/said" ""
check "it linked SYSOP.LOCAL" changed sysop.local.sqd
check "it deleted the import log" test ! -e "$tmp/import.log"

echo "examples: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
