#!/usr/bin/env bash
# Writes the seed corpus of the fuzz targets into tests/fuzz/corpus/: valid
# inputs each target's fuzzer starts from. Areas are written by sqtool from
# the demo descriptions and a few more below, then packed as fuzz_area reads
# them: a 4-byte little-endian word (data file length; its top byte picks the
# messages kept out of the update pass), the data file, the index.
#
#   tests/fuzz/make_corpus.sh build/sqtool
set -euo pipefail
sqtool=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
corpus=$here/corpus
demo=$here/../../demo
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$corpus/area" "$corpus/control_info" "$corpus/config_readers"

# Prints the 4 bytes of a little-endian 32-bit word.
le32() {
  printf "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24 & 255)))"
}

# pack_area DESCRIPTION NAME [TOP-BYTE]: writes the area (over the one of the
# seed before, with the same base name in its header) and packs it as
# corpus/area/NAME.
pack_area() {
  "$sqtool" write --force "$1" "$tmp/area" >/dev/null
  local len
  len=$(stat -c %s "$tmp/area.sqd")
  { le32 $((len | ${3:-0} << 24)); cat "$tmp/area.sqd" "$tmp/area.sqi"; } >"$corpus/area/$2"
}

pack_area "$demo/general.txt" demo-general
pack_area "$demo/cooking.txt" demo-cooking 0x55
pack_area "$demo/empty.txt" demo-empty

# Links already stored, own unique ids, a NUL-terminated control field, no
# control information at all, and a received message.
cat >"$tmp/links.txt" <<'END'
message
subject: Root
control: ^AMSGID: 2:5020/1 00000001\x00
replies: 2 3
own-uid: yes
message
subject: Re: Root
control: ^AMSGID: 2:5020/2 00000002^AREPLY: 2:5020/1 00000001
replyto: 1
own-uid: yes
message
subject: Re: Root
to: Sysop
attr: 0x0004
control: ^AREPLY: 2:5020/1 00000001
replyto: 1
message
subject: No control
text: Nothing but text.
END
pack_area "$tmp/links.txt" stored-links

# Control information longer than 2048 bytes, read partly apart.
{
  echo message
  printf 'control: ^AMSGID: 2:5020/9 00000009^APATH:'
  printf ' 5020/%d' $(seq 1000 1260)
  echo
  echo message
  echo 'control: ^AMSGID: 2:5020/9 0000000a^AREPLY: 2:5020/9 00000009'
} >"$tmp/long.txt"
pack_area "$tmp/long.txt" long-control

# Control buffers as the scan hands them to the parser.
printf '\001MSGID: 2:5020/100 6a1b0001\001PID: Reader 3.0\000' >"$corpus/control_info/msgid-pid"
printf '\001MSGID: 2:5020/200 6a1b0002\001REPLY: 2:5020/100 6a1b0001' >"$corpus/control_info/msgid-reply"
printf '\001REPLY: a\001MSGID: b\001MSGID: c\001REPLY:\001TZUTC: 0100\000junk' >"$corpus/control_info/repeated"
{ printf '\001MSGID: '; printf 'x%.0s' $(seq 1 200); printf '\001REPLY: 1:2/3 4'; } >"$corpus/control_info/long-value"
# 2048 bytes without a NUL, the last field starting at 2040.
{ printf '\001PATH:'; printf ' %04d' $(seq 1 406); printf 'abc\001MSGID:xyz'; } | head -c 2048 >"$corpus/control_info/full"

# Configuration inputs: flags (1 tag list, 2 show tags), stop call, tag file
# length (2 bytes), tag file, configuration.
# config NAME FLAGS STOP TAGFILE CONFIG
config() {
  local tags
  tags=$(printf '%s' "$4" | wc -c)
  { printf "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' "$2" "$3" $((tags & 255)) $((tags >> 8)))"
    printf '%s' "$4"; printf '%s' "$5"; } >"$corpus/config_readers/$1"
}
squish=$(sed 's|@DEMO_DIR@|/bbs/msg|g' "$demo/squish.cfg.in")
areas=$(sed 's|@DEMO_DIR@|/bbs/msg|g' "$demo/areas.bbs.in")
config squish-all 0 0 '' "$squish"
config squish-tags 3 0 "$(cat "$demo/echotoss.log")" "$squish"
config areas-bbs-stop 2 2 '' "$areas"
config crlf-tags 1 0 $'general\r\nCOOKING\r\n\r\n' $'echoarea general /a/b -$\r\n$/x/y COOKING\r\n\x1a'
config jam-lines 3 0 $'JAMECHO\nlone\n' $'!/bbs/jam JAMECHO 2:5020/1\n$/bbs/sq SQ\n! /x LONE\n!/bbs/notag\n'

# Tosser configurations: flags (1 explain), then config, a and b, the first
# two each behind a 2-byte length.
# fidoconfig NAME FLAGS CONFIG A B
fidoconfig() {
  local c a
  c=$(printf '%s' "$3" | wc -c)
  a=$(printf '%s' "$4" | wc -c)
  mkdir -p "$corpus/fidoconfig"
  { printf "$(printf '\\x%02x\\x%02x\\x%02x' "$2" $((c & 255)) $((c >> 8)))"; printf '%s' "$3"
    printf "$(printf '\\x%02x\\x%02x' $((a & 255)) $((a >> 8)))"; printf '%s' "$4"; printf '%s' "$5"
  } >"$corpus/fidoconfig/$1"
}
fidoconfig areas 1 $'set BASE=/var/spool/fido\nEchoAreaDefaults -b Squish -p 30\nEchoArea SQ [BASE]/sq 2:5020/1\nEchoArea JAM [BASE]/jam -b Jam\nEchoArea PASS passthrough\nEchoArea NOL [BASE]/nol -nolink\nEchoAreaDefaults OFF\nLocalArea LOC [BASE]/loc -b squish -d "Local # area"\ninclude a\n' \
  $'EchoArea INC /inc \\\n  -$m 500 -b Squish\r\nEchoArea LONG "/a b" -b Squish\r\n' ''
fidoconfig conditions 0 $'if [OS]==UNIX\n  include a\nelseif [OS]=~*BSD\n  include b\nelse\nEchoArea X /x -b Squish\nendif\nifdef HOME\nEchoArea H [HOME]/h -b Squish\nendif\nif not [module]!=\n EchoArea M /m -b Squish\nendif\n' \
  $'commentChar ;\nEchoArea A /a -b Squish # x ; comment\n; EchoArea B /b -b Squish\ncommentChar #\nEchoArea C `cmd` -b Squish\n' \
  $'EchoArea B /b -b Squish\ninclude config\n'
fidoconfig unbalanced 0 $'if a==a\ninclude a\n' $'endif\n' ''
fidoconfig unknown 1 $'ImportLog /var/log/import.log\nLinkWithImportLog kill\nset B=`pwd`\nEchoArea U [B]/u -b Squish\nEchoAreaDefaults -b Jam\nEchoArea J /j\nEchoArea N [NOT_SET_ANYWHERE]/n\ninclude a\n' \
  $'set C=[B]\nifdef C\nendif\n' ''
