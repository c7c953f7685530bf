# Checks shared by the install test and the package test, sourced by both.
# They run installed programs as a sysop would and count each check in
# `passed` and `failed`.

passed=0
failed=0

# Prints the value of the cache entry NAME of the build directory BUILD.
cache_value() {
  sed -n "s/^$2:[A-Z]*=//p" "$1/CMakeCache.txt"
}

# Prints the Debian revision of the package that the build directory BUILD makes.
package_release() {
  sed -n 's/^set(CPACK_DEBIAN_PACKAGE_RELEASE "\(.*\)")$/\1/p' "$1/CPackConfig.cmake"
}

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
# without warnings, with the title TITLE (e.g. KESTRAN(1)), a NAME line that
# matches the pattern NAME and the footer "KESTRAN VERSION".
page_renders() {
  local page=$1 title=$2 name=$3 version=$4 text warnings
  # The page itself speaks of warnings, so only standard error is searched.
  warnings=$(MANPAGER=cat MANWIDTH=80 LC_ALL=C man --warnings -l "$page" 2>&1 >/dev/null)
  if grep -q 'warning' <<<"$warnings"; then printf '%s\n' "$warnings"; return 1; fi
  text=$(MANPAGER=cat MANWIDTH=80 LC_ALL=C man -l "$page" 2>/dev/null) || return 1
  printf '%s\n' "$text" | grep -qF "$title" || { echo "no $title title"; return 1; }
  printf '%s\n' "$text" | grep -q "$name" || { echo "no NAME line"; return 1; }
  printf '%s\n' "$text" | tail -n 1 | grep -q "^KESTRAN $version  " ||
    { echo "no footer KESTRAN $version"; return 1; }
}

# Checks both installed manual pages in MAN_DIR (gzipped, or plain without
# gzip at build time): each holds SRC/doc's page with the project version
# VERSION filled in, and renders.
check_installed_pages() {
  local man_dir=$1 src=$2 version=$3 page text
  for page in kestran.1 sqtool.1; do
    if [ -e "$man_dir/$page.gz" ]; then
      check "$page is valid gzip" gzip -t "$man_dir/$page.gz"
      text=$(gzip -dc "$man_dir/$page.gz")
    else
      text=$(cat "$man_dir/$page")
    fi
    check "$page is doc/$page with the version $version" \
      cmp <(printf '%s\n' "$text") <(sed "s/@PROJECT_VERSION@/$version/g" "$src/doc/$page")
  done
  if command -v man >/dev/null; then
    check "kestran.1 renders" page_renders "$(ls "$man_dir"/kestran.1*)" 'KESTRAN(1)' \
      'kestran .* build reply chains in Squish and JAM message areas' "$version"
    check "sqtool.1 renders" page_renders "$(ls "$man_dir"/sqtool.1*)" 'SQTOOL(1)' \
      'sqtool .* write, generate, list, show and check Squish and JAM areas' "$version"
  else
    echo "SKIP: man(1) is not installed; the pages were not rendered"
  fi
}

# Prints FILE, decompressed when it ends in .gz.
text_of() {
  case $1 in *.gz) gzip -dc "$1" ;; *) cat "$1" ;; esac
}

# Checks the documentation in DOC_DIR (share/doc/kestran) against the
# sources in SRC for the project version VERSION: the README, the copyright
# file in the machine-readable format with the licence of LICENSE, the
# upstream changelog and the package's changelog, whose latest entry is that
# of VERSION-RELEASE.
check_installed_docs() {
  local doc=$1 src=$2 version=$3 release=$4 gz=
  [ -e "$doc/changelog.gz" ] && gz=.gz
  check "the README is README.md" cmp "$doc/README.md" "$src/README.md"
  check "the upstream changelog is CHANGELOG.md" cmp <(text_of "$doc/changelog$gz") "$src/CHANGELOG.md"
  check "the copyright file is in the machine-readable format" \
    test "$(head -n 1 "$doc/copyright")" = \
    "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"
  check "the copyright file names the copyright holders" \
    grep -qx 'Copyright: 2026 the KESTRAN developers' "$doc/copyright"
  check "the copyright file names the licence of all files" \
    grep -qx 'License: Expat' <(sed -n '/^Files: \*$/,/^$/p' "$doc/copyright")
  # The licence paragraph: its text indented by one space, empty lines as " .".
  check "the copyright file holds the licence of LICENSE" \
    cmp <(sed -n '/^License: Expat$/,$p' "$doc/copyright" | sed '1,/^License: Expat$/d; s/^ //; s/^\.$//') \
        <(sed -n '/^Permission is hereby granted/,$p' "$src/LICENSE")
  check "the package changelog's latest entry is ${version}-${release}" \
    grep -q "^kestran (${version}-${release}) " <(text_of "$doc/changelog.Debian$gz" | head -n 1)
  local example
  for example in after-toss crontab config; do
    check "the example $example is doc/examples/$example" cmp "$doc/examples/$example" "$src/doc/examples/$example"
  done
  check "the example after-toss is executable" test -x "$doc/examples/after-toss"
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
# left to write. Both programs must report the project version VERSION.
check_installed_programs() {
  local bin=$1 work=$2 src=$3 version=$4 area
  area=$work/area/general
  mkdir -p "$work/area"

  check "kestran --version prints KESTRAN $version" test "$("$bin/kestran" --version)" = "KESTRAN $version"
  check "sqtool --version prints sqtool $version" test "$("$bin/sqtool" --version)" = "sqtool $version"
  check "kestran --help prints the usage text" grep -qx 'Usage: KESTRAN area' <("$bin/kestran" --help)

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
