#!/usr/bin/env bash
# The command line of --same-skeleton: its usage errors, the rest pose from
# a file (for one file and for a batch), the refusals, and its memory on a
# long animation.
#   same_skeleton_cli_test.sh TOOL DATA_DIR PEAK_RSS LIMIT_KIB
set -u
tool=$(realpath "$1")
data=$(realpath "$2")
peak_rss=$(realpath "$3")
limit_kib=${4:-8192}
source "$(dirname "${BASH_SOURCE[0]}")/../support/lib.sh"
expect_reason() { grep -qF -- "$1" stderr.txt || fail "$2: no '$1' in '$(cat stderr.txt)'"; }
# expect_refused STATUS OUTPUT REASON WHAT ARGS...: the run gives STATUS
# and REASON, and OUTPUT (a file or folder) is not made.
expect_refused() {
    local status=$1 output=$2 reason=$3 what=$4
    shift 4
    run "$@"
    expect_status "$status" "$what"
    expect_reason "$reason" "$what"
    [ ! -e "$output" ] || fail "$what: made $output"
}

cp "$data/biped.smd" "$data/biped_walk.smd" .

# Usage errors: 255 and one reason line, nothing written.
for args in "--same-skeleton --skeleton biped.smd out.smd" "--rest biped.smd biped_walk.smd out.smd" \
    "--pair a=b biped.smd out.smd" "--same-skeleton --pair ab biped.smd out.smd" \
    "--same-skeleton --pair a=b --pair c=a biped.smd out.smd" "--same-skeleton --pairs none.txt biped.smd out.smd"; do
    # shellcheck disable=SC2086
    run $args
    expect_status 255 "$args"
    [ "$(grep -c '^smd-reflect: ' stderr.txt)" -eq 1 ] || fail "$args: wanted one reason, got '$(cat stderr.txt)'"
    [ ! -e out.smd ] || fail "$args: wrote out.smd"
done
run --same-skeleton --skeleton biped.smd out.smd
expect_reason "--same-skeleton and --skeleton" "both skeleton options"
run --rest biped.smd biped_walk.smd out.smd
expect_reason "--rest is for --same-skeleton" "--rest alone"
run --same-skeleton --pair a=b --pair c=a biped.smd out.smd
expect_reason 'smd-reflect: bone "a" given two partners: --pair a=b and --pair c=a (give it one)' "two partners"
run --same-skeleton --pairs none.txt biped.smd out.smd
expect_reason "smd-reflect: --pairs none.txt: cannot open: No such file or directory" "no pairs file"

# A model uses its own first frame; an animation takes the model's.
run --same-skeleton biped.smd left.smd
expect_status 0 "model"
cmp -s left.smd "$data/biped.expected.smd" || fail "model: not its expected mirror"
run --same-skeleton --rest biped.smd biped_walk.smd left_walk.smd
expect_status 0 "animation with --rest"
cmp -s left_walk.smd "$data/biped_walk.expected.smd" || fail "animation: not its expected mirror"

# An animation without a rest pose fails, and the output it would replace
# stays as it was.
echo old >kept.smd
run --same-skeleton biped_walk.smd kept.smd
expect_status 1 "animation without --rest"
expect_reason "--rest REFERENCE" "animation without --rest"
grep -qF 'error mirroring "biped_walk.smd"' stdout.txt || fail "animation without --rest: no error line"
[ "$(cat kept.smd)" == old ] || fail "animation without --rest: the output was changed"

# A batch with one rest pose, the rest file among its inputs.
mkdir in
cp biped.smd biped_walk.smd in/
run --same-skeleton --rest in/biped.smd --output-dir out in/biped.smd in/biped_walk.smd
expect_status 0 "batch"
cmp -s out/biped.smd "$data/biped.expected.smd" || fail "batch: the model"
cmp -s out/biped_walk.smd "$data/biped_walk.expected.smd" || fail "batch: the animation"

# Rest files refused before anything is written.
printf 'version 1\nnodes\n  0 "ValveBiped.Bip01_Pelvis" -1\nend\nskeleton\ntime 0\n  0 0 0 0 0 0 0\nend\n' >small_rest.smd
expect_refused 1 lacking.smd 'biped_walk.smd: line 4: the rest pose small_rest.smd lacks 22 bones of this file: "ValveBiped.Bip01_Spine", "ValveBiped.Bip01_Spine1", "ValveBiped.Bip01_Neck1" and 19 more; give --rest the mesh whose skeleton has them' \
    "rest pose lacking a bone" --same-skeleton --rest small_rest.smd biped_walk.smd lacking.smd
run --same-skeleton --rest missing.smd biped_walk.smd none.smd
expect_status 1 "missing rest file"
expect_reason "missing.smd: cannot open the rest pose" "missing rest file"
mkfifo pipe.smd
run --same-skeleton --rest pipe.smd biped_walk.smd none.smd
expect_status 1 "rest file a pipe"
expect_reason "not a regular file" "rest file a pipe"
[ ! -e none.smd ] || fail "refused rest files: wrote the output"

# A bad line is named.
printf 'version 1\nnodes\n  0 "root" -1\nend\nskeleton\ntime 0\n  4 0 0 0 0 0 0\nend\n' >bad.smd
run --same-skeleton bad.smd bad_out.smd
expect_status 1 "bone not among the nodes"
expect_reason "bad.smd: line 7: bone id not among the nodes" "bone not among the nodes"
# So is a vertex's, though vertices are paired on the workers: the line in
# the input, past a frame written with more lines than it was read with.
vertex='  0 1 2 3 0 0 1 0 0'
printf 'version 1\nnodes\n  0 "root" -1\n  1 "L_arm" 0\nend\nskeleton\ntime 0\n  0 0 0 0 0 0 0\nend\n' >skin.smd
printf 'triangles\nm\n%s 1 0 1\n%s 2 3 0.5 0 0.5\n%s\nm\n%s 1 1\n%s 1 x\n%s\nend\n' "$vertex" "$vertex" "$vertex" \
    "$vertex" "$vertex" "$vertex" >>skin.smd
run --same-skeleton skin.smd skin_out.smd
expect_status 1 "vertex link not among the nodes"
expect_reason "skin.smd: line 13: bone id of a vertex or its links not among the nodes" "vertex link not among the nodes"
sed -i 's/ 2 3 0.5 0 0.5$/ 1 1 1/' skin.smd
run --same-skeleton skin.smd skin_out.smd
expect_status 0 "odd links"
expect_reason "skin.smd: warning: line 16: vertex links not of the form COUNT BONE WEIGHT ...: kept unchanged (2 such lines)" \
    "odd links"

# Warnings come without --verbose and go with --quiet; the suggested
# options, pasted back, pair the twins.
printf 'version 1\nnodes\n  0 "body" -1\n  1 "engine 1" 0\n  2 "engine 2" 0\n  3 "gun_L" 0\nend\n' >twins.smd
printf 'skeleton\ntime 0\n  0 0 0 0 0 0 0\n  1 1 4 0 0 0 0\n  2 1 -4 0 0 0 0\n  3 2 0 1 0 0 0\nend\ntriangles\nend\n' >>twins.smd
run --same-skeleton --axis y twins.smd twins_out.smd
expect_status 0 "twins"
expect_reason "twins.smd: warning: gun_L: named for a side, but the skeleton has no bone of the other side" "one-sided bone"
suggested="smd-reflect: twins.smd: warning: bones that mirror each other but are not paired by their names: --pair 'engine 1=engine 2'"
expect_reason "$suggested" "twins"
[ "$(wc -l <stderr.txt)" -eq 2 ] || fail "twins: wanted two warnings, got '$(cat stderr.txt)'"
eval "run --same-skeleton --axis y --verbose ${suggested#*names: } twins.smd twins_out.smd"
expect_reason "bone pairs: engine 1 = engine 2" "twins paired as suggested"
grep -qF "bones that mirror" stderr.txt && fail "twins paired as suggested: still suggested"
run --same-skeleton --axis y --quiet twins.smd twins_out.smd
[ ! -s stderr.txt ] || fail "--quiet: warnings given: '$(cat stderr.txt)'"

# Pairs to trust. Names are trimmed. A name that no input has is refused
# before anything is written, the nearest bones suggested; one that some
# files of a batch lack is ignored for them. A pipe's pass checks its names
# itself: the output it would replace stays as it was.
run --same-skeleton --axis y --verbose --pair ' engine 1 = engine 2 ' twins.smd twins_out.smd
expect_status 0 "trimmed names"
expect_reason "twins.smd: bone pairs: engine 1 = engine 2" "trimmed names"
expect_refused 1 typo.smd 'smd-reflect: twins.smd: --pair gun_L=engine 3: no bone "engine 3" in this model; did you mean "engine 1" or "engine 2"?' \
    "a name no bone has" --same-skeleton --pair 'gun_L=engine 3' twins.smd typo.smd
expect_stdout 'error mirroring "twins.smd"' "a name no bone has"
grep -v -e gun_L -e '^  3 2 0 1 0 0 0$' twins.smd >plain.smd
run --same-skeleton --axis y --verbose --pair 'gun_L=engine 1' --output-dir some twins.smd plain.smd
expect_status 0 "a name one file of a batch lacks"
expect_reason "plain.smd: --pair names no bone here: gun_L (ignored)" "a name one file of a batch lacks"
expect_refused 1 none 'smd-reflect: --pair gun_L=engine 9: no bone "engine 9" in any input; did you mean "engine 1" or "engine 2"?' \
    "a name no input has" --same-skeleton --pair 'gun_L=engine 9' --output-dir none twins.smd plain.smd
echo old >kept_pipe.smd
run --same-skeleton --pair 'gun_L=gnu_R' /dev/stdin kept_pipe.smd < <(cat twins.smd)
expect_status 1 "a pipe's name no bone has"
expect_reason 'smd-reflect: /dev/stdin: --pair gun_L=gnu_R: no bone "gnu_R" in this model; did you mean "gun_L"?' \
    "a pipe's name no bone has"
[ "$(cat kept_pipe.smd)" == old ] || fail "a pipe's name no bone has: the output was changed"

# A pairs file: names with blanks, CRLF, comments and blank lines; a
# --pair wins over it for the bones it names; a malformed line is a usage
# error naming it.
printf '# the twins\r\n\r\n engine 1 = engine 2 \r\ngun_L=body\r\n' >pairs.txt
run --same-skeleton --axis y --verbose --pairs pairs.txt --pair gun_L=gun_L twins.smd twins_out.smd
expect_status 0 "pairs file"
grep -qx "smd-reflect: twins.smd: bone pairs: engine 1 = engine 2" stderr.txt ||
    fail "pairs file: not the file's pairs under the --pair: '$(cat stderr.txt)'"
printf 'engine 1=engine 2\n\n# next\nengine 3\n' >bad_pairs.txt
expect_refused 255 bad_out.smd "smd-reflect: --pairs bad_pairs.txt: line 4: a pair is two bone names as NAME=NAME, not 'engine 3'" \
    "malformed pairs file" --same-skeleton --pairs bad_pairs.txt twins.smd bad_out.smd

# A batch says a warning once, for the mesh and its two animations.
anim() { sed -n '1,/^skeleton$/p' twins.smd; printf 'time 0\n  0 0 0 %s 0 0 0\ntime 1\n  0 0 0 1 0 0 0\nend\n' "$1"; }
anim 0 >idle.smd
anim 2 >walk.smd
run --same-skeleton --axis y --rest twins.smd --output-dir anims twins.smd idle.smd walk.smd
expect_status 0 "a batch's warnings"
expect_reason "smd-reflect: 3 files, the first twins.smd: warning: gun_L: named for a side, but the skeleton has no bone of the other side" \
    "a batch's warnings"
[ "$(grep -c 'gun_L: named' stderr.txt)" -eq 1 ] || fail "a batch's warnings: said more than once: '$(cat stderr.txt)'"

# Memory stays bounded on a long animation: the frames of the walk 400
# times over (about 11 MB).
if [ "$limit_kib" -gt 0 ]; then
    {
        sed -n '1,/^skeleton$/p' biped_walk.smd
        body=$(sed -n '/^time 0$/,/^end$/p' biped_walk.smd | sed '$d')
        for _ in $(seq 400); do printf '%s\n' "$body"; done
        echo end
    } >long.smd
    peak=$("$peak_rss" "$tool" --same-skeleton --rest biped.smd long.smd long_out.smd)
    [ "$peak" -le "$limit_kib" ] || fail "long animation: peak ${peak} KiB over ${limit_kib} KiB"
    echo "long animation ($(wc -c <long.smd) bytes): peak ${peak} KiB"
fi

finish "same-skeleton command-line"
