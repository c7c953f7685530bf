#!/bin/bash
# Compares two builds of kestran on generated areas: each run (link, link
# again, clear, clear again, link after clearing) is made by both on
# identical copies; both streams, the exit status and both area files must
# agree after every run. The closing summary line is left out of the
# comparison: its rate, and whether it is printed at all, depend on the clock.
#
#   bench/compare_builds.sh REF_KESTRAN NEW_KESTRAN SQTOOL WORKDIR COUNT:REPLIES:DUPES:SEED...
#
# Prints one line per run; exits 1 when any run differs.
if [ $# -lt 5 ]; then
  echo "usage: $0 REF_KESTRAN NEW_KESTRAN SQTOOL WORKDIR COUNT:REPLIES:DUPES:SEED..." >&2
  exit 2
fi
REF=$1 NEW=$2 SQTOOL=$3 W=$4/compare
shift 4
fail=0
run_pair() {  # label, then kestran arguments with @ for the directory
  local label=$1; shift
  local ra=("${@//@/$W/r}") na=("${@//@/$W/n}")
  "$REF" "${ra[@]}" > $W/r.out 2> $W/r.err; local rs=$?
  "$NEW" "${na[@]}" > $W/n.out 2> $W/n.err; local ns=$?
  local v=SAME
  sed "s#$W/r#$W/n#g" $W/r.out | perl -0pe 's/\n\d+ \(\d+\/s\) linked \d+ updated\.\n\z//' > $W/r.o2
  perl -0pe 's/\n\d+ \(\d+\/s\) linked \d+ updated\.\n\z//' $W/n.out > $W/n.o2
  cmp -s $W/r.o2 $W/n.o2 || v="DIFF-stdout"
  sed "s#$W/r#$W/n#g" $W/r.err | cmp -s - $W/n.err || v="$v DIFF-stderr"
  [ $rs = $ns ] || v="$v DIFF-status"
  cmp -s $W/r/a.sqd $W/n/a.sqd || v="$v DIFF-sqd"
  cmp -s $W/r/a.sqi $W/n/a.sqi || v="$v DIFF-sqi"
  [ "$v" = SAME ] || fail=1
  echo "  $label: $v (out $(stat -c %s $W/n.out) B, err $(stat -c %s $W/n.err) B, $(grep -o 'Updated *[0-9]*/[0-9]*' $W/n.out))"
}
for area_args in "$@"; do  # COUNT:REPLIES:DUPES:SEED
  IFS=: read -r count replies dupes seed <<< "$area_args"
  rm -rf $W; mkdir -p $W/r $W/n
  "$SQTOOL" gen $W/r/a --count $count --replies $replies --dupes $dupes --seed $seed > /dev/null || exit 2
  cp $W/r/a.sqd $W/r/a.sqi $W/n/
  echo "EchoArea A @/a -\$" > $W/r/sq.cfg; sed -i "s#@#$W/r#" $W/r/sq.cfg
  echo "EchoArea A @/a -\$" > $W/n/sq.cfg; sed -i "s#@#$W/n#" $W/n/sq.cfg
  echo "$count messages, replies $replies, dupes $dupes, seed $seed:"
  run_pair "first run" @/a
  run_pair "second run" @/a
  run_pair "clear (-C)" -S@/sq.cfg -C
  run_pair "clear again" -S@/sq.cfg -C
  run_pair "link after clear" -S@/sq.cfg
done
rm -rf $W
exit $fail
