#!/bin/bash
# Stands in for the kestran binary of a build tree, so that the end-to-end
# tests compare two builds run for run: it runs the reference build on a copy
# of the test's temporary directory (same length of name, so that output
# columns match), then the build under test on the original, logs whether
# both streams, the exit status and every area file agree, and passes on what
# the build under test printed and its status.
#
#   cmake -S . -B build-cmp && cmake --build build-cmp --target e2e_tests
#   cp bench/compare_wrapper.sh build-cmp/kestran
#   REF=/path/to/reference/kestran NEW=build/kestran LOG=/tmp/compare.log \
#     build-cmp/tests/e2e_tests --gtest_filter='-*InterruptedRun*:*ConcurrentWriter*:*Busy*'
#
# (Tests that kill the binary, race it against another writer or lock only
# the original area cannot be compared this way.) Each logged line begins
# with SAME or with the parts that differed.
: "${REF:?REF names the reference kestran}" "${NEW:?NEW names the kestran under test}" "${LOG:?LOG names the log}"
export REF NEW LOG
preload="$LD_PRELOAD"; unset LD_PRELOAD
dir=$(printf '%s\n' "$@" "$PWD" | grep -o '/tmp/kestran-test-[A-Za-z0-9]\{6\}' | head -1)
if [ -z "$dir" ]; then
  # No test directory: nothing but the streams and the status to compare.
  tmp=$(mktemp -d "${TMPDIR:-/tmp}/kestran-compare.XXXXXX")
  LD_PRELOAD="$preload" "$REF" "$@" > "$tmp/ref.out" 2> "$tmp/ref.err"; rs=$?
  LD_PRELOAD="$preload" "$NEW" "$@" > "$tmp/new.out" 2> "$tmp/new.err"; ns=$?
  verdict=SAME-streams
  cmp -s "$tmp/ref.out" "$tmp/new.out" || verdict="DIFF-stdout"
  cmp -s "$tmp/ref.err" "$tmp/new.err" || verdict="$verdict DIFF-stderr"
  [ $rs = $ns ] || verdict="$verdict DIFF-status"
  echo "$verdict cwd=$PWD args=$*" >> "$LOG"
  cat "$tmp/new.out"; cat "$tmp/new.err" >&2; rm -rf "$tmp"
  exit $ns
fi
copy="${dir/kestran-test-/kestran-tesR-}"
rm -rf "$copy"; cp -a "$dir" "$copy"
find "$copy" -type f ! -iname '*.sqd' ! -iname '*.sqi' -print0 | xargs -0 -r sed -i "s#$dir#$copy#g"
rargs=(); for a in "$@"; do rargs+=("${a//$dir/$copy}"); done
tmp=$(mktemp -d "${TMPDIR:-/tmp}/kestran-compare.XXXXXX")
rcwd="${PWD//$dir/$copy}"
(cd "$rcwd" && LD_PRELOAD="$preload" "$REF" "${rargs[@]}" > "$tmp/ref.out" 2> "$tmp/ref.err"); rs=$?
LD_PRELOAD="$preload" "$NEW" "$@" > "$tmp/new.out" 2> "$tmp/new.err"; ns=$?
verdict=SAME
sed "s#$copy#$dir#g" "$tmp/ref.out" | cmp -s - "$tmp/new.out" || verdict="DIFF-stdout"
sed "s#$copy#$dir#g" "$tmp/ref.err" | cmp -s - "$tmp/new.err" || verdict="$verdict DIFF-stderr"
[ $rs = $ns ] || verdict="$verdict DIFF-status"
files=0
while IFS= read -r -d '' f; do
  rel="${f#$dir/}"; files=$((files+1))
  cmp -s "$f" "$copy/$rel" || verdict="$verdict DIFF-file:$rel"
done < <(find "$dir" -type f \( -iname '*.sqd' -o -iname '*.sqi' \) -print0)
echo "$verdict files=$files bytes_out=$(stat -c %s "$tmp/new.out") args=$*" >> "$LOG"
cat "$tmp/new.out"; cat "$tmp/new.err" >&2
rm -rf "$tmp" "$copy"
exit $ns
