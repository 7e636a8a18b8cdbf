#!/usr/bin/env bash
# The question before an output that holds another model is replaced: asked
# only at a terminal (standard input and standard error), in the two-path
# form, answered as typed; never for an earlier mirror being refreshed, a
# file that is no model, or with --force; --no-clobber never replaces.
# Whenever the answer is not yes, the old output is as it was.
#   replace_test.sh TOOL ON_TERMINAL
set -u
tool=$(realpath "$1")
on_terminal=$(realpath "$2")
source "$(dirname "${BASH_SOURCE[0]}")/../support/lib.sh"

printf 'version 1\nnodes\n0 "root" -1\nend\ntriangles\nwood\n0 1 0 0 0 0 1 0 0\n0 2 0 0 0 0 1 0 0\n0 3 0 0 0 0 1 0 0\nend\n' >a.smd
"$tool" a.smd mirror.smd || fail "the model does not mirror"
printf 'version 1\nnodes\n0 "pelvis" -1\nend\nskeleton\ntime 0\n0 0 0 0 0 0 0\nend\n' >other.smd
# An earlier mirror of a.smd, its numbers since moved: the same nodes and
# triangles, refreshed without a question.
sed 's/-1.0000/-1.5000/' mirror.smd >earlier.smd
printf 'notes on the left glove\n' >notes.txt
if ! "$on_terminal" EOF stdout.txt true >/dev/null; then
    echo "SKIP: no pseudo-terminal can be opened here (mount devpts to run it)"
    finish "replace"
    exit 0
fi

# at_terminal ANSWER OLD STATUS QUESTIONS KEPT ARGS...: b.smd holds OLD, the
# tool runs on ARGS at a terminal with ANSWER typed; it must exit with
# STATUS after QUESTIONS questions, b.smd keeping OLD (KEPT = kept) or
# holding the mirror (replaced).
at_terminal() {
    local answer=$1 old=$2 want_status=$3 want_questions=$4 kept=$5
    shift 5
    local name="'$answer' over $old: $*"
    cp "$old" b.smd
    "$on_terminal" "$answer" stdout.txt "$tool" "$@" >screen.txt
    status=$?
    expect_status "$want_status" "$name"
    [ "$(head -1 screen.txt)" == "questions: $want_questions" ] || fail "$name: $(cat screen.txt)"
    if [ "$kept" == kept ]; then
        cmp -s b.smd "$old" || fail "$name: b.smd changed"
        expect_stdout 'error mirroring "a.smd"' "$name"
        grep -qx 'smd-reflect: "b.smd" not replaced' <(tr -d '\r' <screen.txt | sed 's/.*\[y\/N\] [^s]*//') ||
            fail "$name: no reason in $(cat screen.txt)"
    else
        cmp -s b.smd mirror.smd || fail "$name: b.smd is not the mirror"
    fi
    [ -z "$(find . -name '.*.smd-reflect-*')" ] || fail "$name: a temporary file was left"
}

#           answer  old          status questions kept      arguments
at_terminal y       other.smd    0      1         replaced  a.smd b.smd
at_terminal YES     other.smd    0      1         replaced  a.smd b.smd
at_terminal n       other.smd    1      1         kept      a.smd b.smd
at_terminal ''      other.smd    1      1         kept      a.smd b.smd
at_terminal EOF     other.smd    1      1         kept      a.smd b.smd
at_terminal EOF     other.smd    0      0         replaced  --force a.smd b.smd
at_terminal y       other.smd    1      0         kept      --no-clobber a.smd b.smd
at_terminal y       notes.txt    1      0         kept      --no-clobber a.smd b.smd
at_terminal EOF     earlier.smd  0      0         replaced  a.smd b.smd
at_terminal EOF     notes.txt    0      0         replaced  a.smd b.smd
at_terminal EOF     mirror.smd   0      0         replaced  --quiet a.smd b.smd
rm b.smd
at_terminal EOF     mirror.smd   0      0         replaced  a.smd new.smd
cp mirror.smd b.smd

# The two paths swapped: the output holds the model the input was mirrored
# from (the same nodes and triangles, as an earlier mirror would): asked,
# and kept on no. Where the mirror of the mirror gives the original back
# byte for byte (--keep-digits), nothing would change: not asked.
cp a.smd b.smd
"$on_terminal" '' stdout.txt "$tool" mirror.smd b.smd >screen.txt
status=$?
expect_status 1 "the paths swapped"
[ "$(head -1 screen.txt)" == "questions: 1" ] || fail "the paths swapped: $(cat screen.txt)"
cmp -s b.smd a.smd || fail "the paths swapped: the original was replaced"
"$tool" --keep-digits a.smd kept_mirror.smd || fail "the model does not mirror with --keep-digits"
"$on_terminal" EOF stdout.txt "$tool" --keep-digits kept_mirror.smd b.smd >screen.txt
status=$?
expect_status 0 "the paths swapped, the mirror's mirror the original"
[ "$(head -1 screen.txt)" == "questions: 0" ] || fail "the paths swapped, nothing to change: $(cat screen.txt)"
cmp -s b.smd a.smd || fail "the paths swapped, nothing to change: b.smd changed"

# The question shows the file as a person knows it.
cp other.smd b.smd
touch -d '2026-12-03 12:00' b.smd
"$on_terminal" n stdout.txt "$tool" a.smd b.smd >screen.txt
grep -q '^smd-reflect: replace "b.smd" (a model, 68 bytes, changed 2026-12-03)? \[y/N\] ' screen.txt ||
    fail "the question: $(cat screen.txt)"

# Written in place (a second hard link): asked before anything is written,
# both names kept on no.
cp other.smd b.smd
ln b.smd b_too.smd
at_terminal n       other.smd    1      1         kept      a.smd b.smd
cmp -s b_too.smd other.smd || fail "in place: the second name changed"
at_terminal y       other.smd    0      1         replaced  a.smd b.smd
cmp -s b_too.smd mirror.smd || fail "in place: the second name does not show the mirror"
rm b_too.smd

# Ctrl-C at the question: the mirror waiting in its temporary file goes
# with the process, the old output stays.
cp other.smd b.smd
"$on_terminal" '^C' stdout.txt "$tool" a.smd b.smd >screen.txt
status=$?
expect_status 130 "Ctrl-C at the question"
cmp -s b.smd other.smd || fail "Ctrl-C at the question: b.smd changed"
[ -z "$(find . -name '.*.smd-reflect-*')" ] || fail "Ctrl-C at the question: a temporary file was left"

# Off a terminal a script keeps what it always had: replaced, no question;
# --no-clobber keeps the file there too. A batch never asks.
cp other.smd b.smd
run a.smd b.smd </dev/null
expect_status 0 "off a terminal"
cmp -s b.smd mirror.smd || fail "off a terminal: b.smd is not the mirror"
cp other.smd b.smd
run --no-clobber a.smd b.smd </dev/null
expect_status 1 "--no-clobber off a terminal"
cmp -s b.smd other.smd || fail "--no-clobber off a terminal: b.smd changed"
mkdir left
cp other.smd left/a.smd
"$on_terminal" EOF stdout.txt "$tool" --output-dir left a.smd >screen.txt
status=$?
expect_status 0 "a batch at a terminal"
[ "$(head -1 screen.txt)" == "questions: 0" ] || fail "a batch asked: $(cat screen.txt)"
cp other.smd left/a.smd
run --no-clobber --output-dir left a.smd
expect_status 1 "a batch with --no-clobber"
cmp -s left/a.smd other.smd || fail "a batch with --no-clobber: left/a.smd changed"
grep -qx 'smd-reflect: "left/a.smd" not replaced' stderr.txt || fail "a batch with --no-clobber: $(cat stderr.txt)"
run --force --no-clobber a.smd b.smd c.smd
expect_status 255 "--force with --no-clobber"

finish "replace"
