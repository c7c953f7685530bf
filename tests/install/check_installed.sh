# Checks shared by the install test and the package test, sourced by both.
# They run installed programs as a sysop would and count each check in
# `passed` and `failed`.

passed=0
failed=0

# Counts one check: NAME, then the command that must succeed. Prints a line
# for a failure (with what the command printed). Returns the command's status.
check() {
  local name=$1 out
  shift
  if out=$("$@" 2>&1); then
    passed=$((passed + 1))
    return 0
  fi
  failed=$((failed + 1))
  echo "FAIL: $name"
  [ -n "$out" ] && printf '%s\n' "$out" | sed 's/^/    /'
  return 1
}

# Succeeds when the file FILE holds exactly the text EXPECTED; otherwise
# shows both, with carriage returns made visible.
same_text() {
  local file=$1 expected=$2
  if [ "$(cat "$file"; echo .)" = "$expected." ]; then return 0; fi
  echo "expected:"; printf '%s' "$expected" | cat -A | sed 's/^/    /'
  echo "got:"; cat -A "$file" | sed 's/^/    /'
  return 1
}

# Succeeds when the man page PAGE (plain or gzipped) renders through man(1)
# without warnings and shows the page's name line.
page_renders() {
  local page=$1 text
  text=$(MANPAGER=cat MANWIDTH=80 LC_ALL=C man --warnings -l "$page" 2>&1) || return 1
  if printf '%s\n' "$text" | grep -q 'warning'; then printf '%s\n' "$text" | grep warning; return 1; fi
  printf '%s\n' "$text" | grep -q '^KESTRAN(1)' || { echo "no KESTRAN(1) title"; return 1; }
  printf '%s\n' "$text" | grep -q 'kestran .* build reply chains in Squish message areas' ||
    { echo "no NAME line"; return 1; }
}

# The progress output of one linked area: the Read, Link and Write phases,
# then the Updated line with N of M (printf-formatted as the program does).
area_lines() {
  local path=$1 n=$2 m=$3
  printf '%-30s Read\r%-30s Link\r%-30s Write\r%-30s Updated %3d/%d\n' \
    "$path" "$path" "$path" "$path" "$n" "$m"
}

# Runs the installed BIN_DIR/kestran and BIN_DIR/sqtool in the scratch
# directory WORK on the demo area written from SRC/demo/general.txt, which
# holds a three-level thread, a duplicate MSGID and a reply whose parent
# never arrived: 6 of its 8 headers get links, and a second run has none
# left to write.
check_installed_programs() {
  local bin=$1 work=$2 src=$3 area
  area=$work/area/general
  mkdir -p "$work/area"

  check "sqtool writes the demo area" "$bin/sqtool" write "$src/demo/general.txt" "$area"
  check "the area files exist" test -s "$area.sqd" -a -s "$area.sqi"

  "$bin/kestran" "$area" >"$work/out" 2>"$work/err"
  check "the link run exits with 0" test $? -eq 0
  check "the link run prints the banner and the area's lines" \
    same_text "$work/out" "KESTRAN v1.00"$'\n\n'"$(area_lines "$area" 6 8)"$'\n'
  check "the link run warns of the duplicate MSGID" \
    same_text "$work/err" $'\n'"WARNING: ($area) 1 MSGID dupes: 2:5020/400 6a1b0004"$'\n'

  "$bin/kestran" "$area" >"$work/out" 2>/dev/null
  check "a second run finds every link written" \
    same_text "$work/out" "KESTRAN v1.00"$'\n\n'"$(area_lines "$area" 0 8)"$'\n'

  "$bin/kestran" >"$work/out" 2>"$work/err"
  check "a run without arguments exits with 3" test $? -eq 3
  check "a run without arguments reports it" \
    grep -qx 'ERROR: To few parameters.' "$work/err"
}
