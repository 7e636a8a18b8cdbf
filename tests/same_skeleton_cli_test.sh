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
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
expect_reason() { grep -qF -- "$1" stderr.txt || fail "$2: no '$1' in '$(cat stderr.txt)'"; }

cp "$data/biped.smd" "$data/biped_walk.smd" .

# Usage errors: 255 and one reason line, nothing written.
for args in "--same-skeleton --skeleton biped.smd out.smd" "--rest biped.smd biped_walk.smd out.smd" \
    "--pair a=b biped.smd out.smd" "--same-skeleton --pair ab biped.smd out.smd"; do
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
run --same-skeleton --rest small_rest.smd biped_walk.smd lacking.smd
expect_status 1 "rest pose lacking a bone"
expect_reason 'biped_walk.smd: line 4: the rest pose small_rest.smd lacks 22 bones of this file: "ValveBiped.Bip01_Spine", "ValveBiped.Bip01_Spine1", "ValveBiped.Bip01_Neck1" and 19 more; give --rest the mesh whose skeleton has them' \
    "rest pose lacking a bone"
[ ! -e lacking.smd ] || fail "rest pose lacking a bone: wrote the output"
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
