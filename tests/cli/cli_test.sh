#!/usr/bin/env bash
# End-to-end tests of the smd-reflect command: arguments, messages, exit
# statuses, and what is (and is not) created, truncated or left alone.
set -u
tool=$(realpath "$1")
shim=$(realpath "$2")
peak_rss=$(realpath "$3")
limit_kib=${4:-8192}  # peak memory allowed; 0 skips the check (sanitized builds)
reflect_options=$(realpath "$5")  # the library's reflect_model with options set directly
# The same tool linked so that a shim can be preloaded into it (the tool
# itself may be linked statically).
preloadable=$(realpath "${6:-$1}")
on_terminal=$(realpath "$(dirname "${BASH_SOURCE[0]}")/../tools/on_terminal.py")
source "$(dirname "${BASH_SOURCE[0]}")/../support/lib.sh"
# Which build runs, and so which threads (a test build's version says).
echo "testing $("$tool" --version) on $(nproc) usable CPUs"

# run NAME ARGS...: runs the tool, keeping stdout, stderr and the status.

expect_quiet_stderr() { [ ! -s stderr.txt ] || fail "$1: wrote to stderr: $(cat stderr.txt)"; }
# A usage error's reason: one line on standard error.
expect_reason_line() {
    [ "$(wc -l <stderr.txt)" -eq 1 ] && grep -q '^smd-reflect: ' stderr.txt ||
        fail "$1: wanted one reason line on stderr, got '$(cat stderr.txt)'"
}

printf 'version 1\ntriangles\nwood\n0 1 0 0 0 0 1 0 0\n0 2 0 0 0 0 1 0 0\n0 3 0 0 0 0 1 0 0\nend\n' >model.smd
cat >want.smd <<'MODEL'
version 1
triangles
wood
  0 -1.0000 0.0000 0.0000 -0.0000 0.0000 1.0000 0.0000 0.0000
  0 -3.0000 0.0000 0.0000 -0.0000 0.0000 1.0000 0.0000 0.0000
  0 -2.0000 0.0000 0.0000 -0.0000 0.0000 1.0000 0.0000 0.0000
end
MODEL
cp model.smd original.smd

# Wrong argument counts: the usage line naming the program as invoked, 255.
for args in "" "model.smd" "model.smd out.smd extra" "a b c d"; do
    # shellcheck disable=SC2086
    run $args
    expect_status 255 "args '$args'"
    expect_stdout "usage: $tool <inputfile.smd> <outputfile.smd>" "args '$args'"
    expect_reason_line "args '$args'"
    [ ! -e out.smd ] && [ ! -e extra ] || fail "args '$args' created a file"
done
(cd / && exec -a mirror "$tool" >"$work/stdout.txt" 2>/dev/null)
status=$?
expect_status 255 "argv[0] as invoked"
expect_stdout "usage: mirror <inputfile.smd> <outputfile.smd>" "argv[0] as invoked"

# --skeleton as the first of three arguments mirrors the whole model; with
# two arguments it is a path like any other.
printf 'skeleton\ntime 0\n0 1 2 3 4 5 6\nend\n' >animation.smd
run --skeleton animation.smd animation_mirror.smd
expect_status 0 "--skeleton"
expect_quiet_stderr "--skeleton"
[ "$(cat animation_mirror.smd)" == "$(printf 'skeleton\ntime 0\n0 -1 2 3 4 -5 -6\nend')" ] || fail "--skeleton: output differs"
run --skeleton animation.smd
expect_status 1 "--skeleton with two arguments"
expect_stdout 'error mirroring "--skeleton"' "--skeleton with two arguments"
for args in "--skeleton" "--skeleton a b c" "--bones animation.smd out.smd"; do
    # shellcheck disable=SC2086
    run $args
    expect_status 255 "args '$args'"
    expect_stdout "usage: $tool <inputfile.smd> <outputfile.smd>" "args '$args'"
done
[ ! -e out.smd ] || fail "a usage error created a file"
# On three arguments an option after a path is an option.
run animation.smd --skeleton animation_after.smd
expect_status 0 "--skeleton after a path"
cmp -s animation_after.smd animation_mirror.smd || fail "--skeleton after a path: output differs"
run --skeleton animation.smd animation.smd
expect_status 1 "--skeleton onto its own input"
[ "$(cat animation.smd)" == "$(printf 'skeleton\ntime 0\n0 1 2 3 4 5 6\nend')" ] || fail "--skeleton: input changed"

# Success prints nothing and writes the mirror.
run model.smd out.smd
expect_status 0 "success"
expect_stdout "" "success"
expect_quiet_stderr "success"
cmp -s out.smd want.smd || fail "success: output differs"

# An existing, longer output is truncated.
head -c 5000 /dev/zero >long.smd
run model.smd long.smd
expect_status 0 "truncate"
cmp -s long.smd want.smd || fail "truncate: output not replaced"

# A missing input: the message, status 1, no output created.
run missing.smd new.smd
expect_status 1 "missing input"
expect_stdout 'error mirroring "missing.smd"' "missing input"
[ ! -e new.smd ] || fail "missing input: output created"

# An output that cannot be created: the message names the input.
run model.smd no/such/dir/out.smd
expect_status 1 "uncreatable output"
expect_stdout 'error mirroring "model.smd"' "uncreatable output"

# A folder as input fails and creates nothing; as output it fails too.
mkdir folder
run folder new.smd
expect_status 1 "folder input"
expect_stdout 'error mirroring "folder"' "folder input"
[ ! -e new.smd ] || fail "folder input: output created"
run model.smd folder
expect_status 1 "folder output"

# A full device: the failed write is reported.
if [ -w /dev/full ]; then
    run model.smd /dev/full
    expect_status 1 "/dev/full"
    expect_stdout 'error mirroring "model.smd"' "/dev/full"
else
    echo "SKIP: /dev/full is not writable here"
fi

# The same file as input and output is refused and the input kept, whether
# named by the same path, through a symbolic link or a hard link.
ln -s model.smd symlink.smd
ln model.smd hardlink.smd
expect_same_file_refused model.smd ./model.smd symlink.smd hardlink.smd "$work/model.smd"

# Standard output and pipes still work as the output.
"$tool" model.smd /dev/stdout | cat >piped.smd
status=${PIPESTATUS[0]}
expect_status 0 "/dev/stdout into a pipe"
cmp -s piped.smd want.smd || fail "/dev/stdout into a pipe: output differs"
"$tool" model.smd /dev/stdout >redirected.smd
status=$?
expect_status 0 "/dev/stdout to a file"
cmp -s redirected.smd want.smd || fail "/dev/stdout to a file: output differs"

# An unreadable input (skipped as root, who reads everything).
cp model.smd locked.smd
chmod 000 locked.smd
if [ ! -r locked.smd ]; then
    run locked.smd new.smd
    expect_status 1 "unreadable input"
    [ ! -e new.smd ] || fail "unreadable input: output created"
fi

# Faults in the middle of a run, injected under the tool's own reads, writes
# and closes: each gives the message and status 1, never success.
for i in $(seq 400); do cat model.smd; done >large.smd
for fault in read:0 read:1 read:5000 write:0 write:1 write:5000 close; do
    rm -f faulty.smd
    SMD_FAULT=$fault LD_PRELOAD=$shim ASAN_OPTIONS=verify_asan_link_order=0 "$preloadable" large.smd faulty.smd \
        >stdout.txt 2>stderr.txt
    status=$?
    expect_status 1 "fault $fault"
    expect_stdout 'error mirroring "large.smd"' "fault $fault"
done
SMD_FAULT=write:100000000 LD_PRELOAD=$shim ASAN_OPTIONS=verify_asan_link_order=0 "$preloadable" large.smd faulty.smd
status=$?
expect_status 0 "a fault that never comes"

# A full file system part-way through the output.
mkdir tiny
if mount -t tmpfs -o size=16k tmpfs tiny 2>/dev/null; then
    run large.smd tiny/out.smd
    expect_status 1 "full file system"
    expect_stdout 'error mirroring "large.smd"' "full file system"
    umount tiny
else
    echo "SKIP: full file system: cannot mount a small tmpfs here (needs root and the right to mount)"
fi

# Memory stays bounded whatever the input: many vertex lines, no line end
# at all, NUL bytes, random bytes (64 MiB each).
if [ "$limit_kib" -gt 0 ]; then
    vertex='3 1.500000 -2.250000 3.000000 0.000000 0.000000 1.000000 0.500000 0.500000 1 3 1.000000'
    yes "$vertex" | head -c 67108864 >hostile0.smd
    head -c 67108864 /dev/zero | tr '\0' '7' >hostile1.smd
    head -c 67108864 /dev/zero >hostile2.smd
    head -c 67108864 /dev/urandom >hostile3.smd
    for part in 0 1 2 3; do
        peak=$("$peak_rss" "$tool" hostile$part.smd hostile.out)
        [ "$peak" -lt "$limit_kib" ] || fail "hostile input $part: peak memory ${peak} KiB, over ${limit_kib} KiB"
        rm -f hostile$part.smd hostile.out
    done
else
    echo "SKIP: memory bounds: not measured in a sanitized build"
fi

# check STATUS STDOUT STDERR ARGS...: runs the tool on ARGS; STDOUT and
# STDERR are glob patterns for the whole of each stream ('' for nothing).
check() {
    local want_status=$1 want_stdout=$2 want_stderr=$3
    shift 3
    run "$@"
    local name="args '$*'"
    expect_status "$want_status" "$name"
    # shellcheck disable=SC2053
    [[ "$(cat stdout.txt)" == $want_stdout ]] || fail "$name: stdout was '$(cat stdout.txt)', wanted '$want_stdout'"
    # shellcheck disable=SC2053
    [[ "$(cat stderr.txt)" == $want_stderr ]] || fail "$name: stderr was '$(cat stderr.txt)', wanted '$want_stderr'"
}
expect_same() { cmp -s "$1" "$2" || fail "$3: $1 differs from $2"; }

usage="usage: $tool <inputfile.smd> <outputfile.smd>"
help="$usage*--axis x|y|z*--keep-digits*--skeleton*--output-dir DIR*--verbose*-h, --help*--version*"
enoent="No such file or directory"
two_paths="(two arguments are always two paths: options need three or more)"
rm -f out.smd new.smd
cp model.smd ./--
cp animation.smd ./--skeleton
printf 'v 1 2 3\nv 4 5 6\nv 7 8 9\nf 1 2 3\n' >object.obj
printf 'wood\r0 1 0 0 0 0 1 0 0\r0 2 0 0 0 0 1 0 0\r0 3 0 0 0 0 1 0 0\r' >cr_only.smd
: >empty.smd

# Two arguments are two paths, whatever they look like.
#     status stdout                       stderr                                                      arguments
check 0      ''                           ''                                                          -- dashes_out.smd
check 1      'error mirroring "-"'        "smd-reflect: -: cannot open: $enoent"                      - out.smd
check 0      ''                           ''                                                          model.smd -
check 0      ''                           'smd-reflect: --skeleton: nothing mirrored; copied unchanged' --skeleton plain_out.smd
check 1      'error mirroring "--help"'   "smd-reflect: --help: cannot open: $enoent $two_paths"      --help out.smd
check 1      'error mirroring "--output-dir=out"' "smd-reflect: --output-dir=out: cannot open: $enoent $two_paths" --output-dir=out model.smd
check 1      'error mirroring "--output-dir"' "smd-reflect: --output-dir: cannot open: $enoent $two_paths" --output-dir out
check 1      'error mirroring "--"'       'smd-reflect: --: same file as the input; left as it is'    -- --
expect_same dashes_out.smd want.smd "a file called --"
expect_same ./- want.smd "an output called -"
expect_same plain_out.smd animation.smd "--skeleton as a path"
[ ! -e out.smd ] && [ ! -e model.smd.smd ] || fail "two paths: a missing input created an output"

# Options, on three arguments or more, anywhere before --.
check 0      "$help"                      ''                                                          --help
check 0      "$help"                      ''                                                          -h
check 0      "$help"                      ''                                                          model.smd --help out.smd
check 0      'smd-reflect [0-9]*.[0-9]*.[0-9]*' ''                                                    --version
check 0      'smd-reflect [0-9]*.[0-9]*.[0-9]*' ''                                                    model.smd out.smd --version
check 0      'smd-reflect [0-9]*.[0-9]*.[0-9]*?number kernel: [a-z0-9-]*' ''                                  --verbose --version --keep-digits
see_help="(--help lists every option)"
check 255    "$usage"                     "smd-reflect: unknown option '--axsi'; did you mean '--axis'? $see_help" --axsi y model.smd out.smd
check 255    "$usage"                     "smd-reflect: unknown option '--axsi'; did you mean '--axis'? $see_help" model.smd out.smd --axsi=y
check 255    "$usage"                     "smd-reflect: unknown option '-x' $see_help"                 -x model.smd out.smd
check 255    "$usage"                     "smd-reflect: unknown axis 'w' (x, y or z)"                 --axis w model.smd out.smd
check 255    "$usage"                     "smd-reflect: unknown axis 'w' (x, y or z)"                 --axis=w model.smd out.smd
check 0      ''                           ''                                                          --axis=Y model.smd upper_y.smd
check 255    "$usage"                     "smd-reflect: option '--axis' needs a value"                model.smd out.smd --axis
check 255    "$usage"                     "smd-reflect: option '--skeleton' takes no value"           --skeleton=yes model.smd out.smd
check 255    "$usage"                     'smd-reflect: missing the output'                           --skeleton --verbose model.smd
check 255    "$usage"                     'smd-reflect: more than two paths*'                         -- a b c
check 255    "$usage"                     'smd-reflect: no input given for --output-dir'              --output-dir out --
[ ! -e out.smd ] || fail "a usage error created a file"
run --axis y model.smd lower_y.smd
expect_same upper_y.smd lower_y.smd "--axis Y"
check 0      ''                           ''                                                          --skeleton -- -- dashes_skeleton.smd

# Suggestions for misspelt options: the only option a name begins, else the
# one a few edits away, else none.
#     stderr                                                                       arguments
while IFS='|' read -r reason arguments; do
    reason=${reason%"${reason##*[! ]}"}  # the column's padding
    # shellcheck disable=SC2086
    check 255 "$usage" "smd-reflect: unknown option $reason" $arguments
done <<'SUGGESTIONS'
'--skel'; did you mean '--skeleton'? *         |--skel model.smd out.smd
'--ver' (--help lists every option)            |--ver model.smd out.smd
'--keepdigits'; did you mean '--keep-digits'? *|--keepdigits model.smd out.smd
'--output-dri'; did you mean '--output-dir'? * |--output-dri=d model.smd other.smd
'--verbsoe'; did you mean '--verbose'? *       |--verbsoe model.smd out.smd
'--qiuet'; did you mean '--quiet'? *           |--qiuet model.smd out.smd
'--colour' (--help lists every option)         |--colour model.smd out.smd
SUGGESTIONS
[[ "$(cat stderr.txt)" != *"did you mean"* ]] || fail "a far-off option got a suggestion"
# The page's own options are not the tool's: unknown to it, and not in --help.
check 255    "$usage"  "smd-reflect: unknown option '--extent' $see_help"                 --extent model.smd out.smd
run --help
! grep -q -- '--extent' stdout.txt || fail "--help lists the page's --extent"

# An option given twice with different values is a mistake; with the same
# value, or a flag twice, it is harmless; an option that gathers a list
# takes every value.
check 255    "$usage"  "smd-reflect: option '--axis' given twice, as 'y' and as 'z'*"    --axis y --axis=z model.smd out.smd
check 255    "$usage"  "smd-reflect: option '--output-dir' given twice, as 'a' and as 'b'*" --output-dir a model.smd --output-dir b
check 0      ''        ''                                                                 --axis y --axis y model.smd twice.smd
check 0      ''        ''                                                                 --keep-digits --keep-digits model.smd twice.smd
check 1      'error mirroring "model.smd"' '*--pair arm_L=root: no bone "arm_L"*--pair a=b: no bone "b" in this model' \
                                                                    --same-skeleton --pair arm_L=root --pair a=b model.smd twice.smd
check 255    "$usage"  'smd-reflect: --quiet and --verbose*'                              --quiet --verbose model.smd out.smd
check 0      ''        ''                                                                 --quiet animation.smd quiet.smd
check 1      'error mirroring "missing.smd"' "smd-reflect: missing.smd: cannot open: $enoent" --quiet missing.smd out.smd
[ ! -e out.smd ] || fail "a usage error created a file"

# Two arguments whose second is an option's spelling and no file: a usage
# error that says how to get help and how to write such a file. A file of
# that name is written, as any path; a lone - and misspelt options are paths.
for option in --help -h --verbose --version --axis --axis=y --output-dir=d --keep-digits --quiet; do
    check 255 "$usage" "smd-reflect: '$option' is an option, and with two arguments both are paths*--help*./$option" \
        model.smd "$option"
    [ ! -e "./$option" ] || fail "model.smd $option: created a file"
done
cp original.smd ./--verbose
check 0      ''        ''                                                                 model.smd --verbose
expect_same ./--verbose want.smd "an existing file called --verbose"
check 0      ''        ''                                                                 model.smd ./--help
expect_same ./--help want.smd "a file called ./--help"
check 0      ''        ''                                                                 model.smd --axsi
expect_same ./--axsi want.smd "a misspelt option as the output"
rm -f ./--verbose ./--help ./--axsi

# Edges of the option syntax, on three arguments or more: a lone - is a
# path, an option is its whole name (never a prefix of it), and a repeated
# option with the same value is one option. Reasons are matched at their
# start only.
cp original.smd ./-
check 0      ''        'smd-reflect: -: triangles mirrored*'                              --verbose - lone_in.smd
expect_same lone_in.smd want.smd "--verbose - lone_in.smd"
check 0      ''        ''                                                                 --axis x - lone_in.smd --
expect_same lone_in.smd want.smd "--axis x - lone_in.smd --"
mkdir lone_dir
check 0      ''        ''                                                                 --output-dir lone_dir -
expect_same lone_dir/- want.smd "--output-dir lone_dir -"
rm -f ./-
check 0      ''        'smd-reflect: model.smd: triangles mirrored*'                      --verbose model.smd -
expect_same ./- want.smd "--verbose model.smd -"
rm -f ./-
for prefix in --skel --skelet --keep --verb --out=lone_dir --output --ax=y --he --vers --qu; do
    check 255 "$usage" "smd-reflect: unknown option '${prefix%%=*}'*"                     "$prefix" model.smd prefix_out.smd
    [ ! -e prefix_out.smd ] || fail "the prefix $prefix was taken as an option"
done
check 0      ''        ''                                                                 --axis=y --axis y --skeleton --skeleton model.smd twice_y.smd
run --axis y --skeleton model.smd once_y.smd
expect_same twice_y.smd once_y.smd "options repeated with one value"

# A folder as OUTPUT points to --output-dir.
check 1 'error mirroring "model.smd"' "smd-reflect: folder: cannot create or open for writing: *\\(to mirror into that folder: --output-dir folder model.smd)" \
    model.smd folder
expect_same dashes_skeleton.smd want.smd "a file called -- after --"

# --axis and --keep-digits give what the library gives with those options.
cat >rich.smd <<'MODEL'
version 1
nodes
0 "root" -1
end
skeleton
time 0
0 1.25 -2.5 3.125 0.1 -0.2 0.3
end
triangles
wood
0 1.123456 -2.5 3 0.5 -0.25 1 0.125 0.75
0 -0 2.000001 +3 0 0 -1 1 0
0 7 8 9 -0.6 0.8 0 0.5 0.5 1 0 1.000000
end
MODEL
for options in "--axis y:y 0 0" "--axis=y:y 0 0" "--axis z:z 0 0" "--axis x:x 0 0" "--keep-digits:x 1 0" \
               "--skeleton --axis=z --keep-digits:z 1 1" "--axis y --skeleton:y 0 1"; do
    # shellcheck disable=SC2086
    run ${options%%:*} rich.smd rich_tool.smd
    expect_status 0 "options ${options%%:*}"
    # shellcheck disable=SC2086
    "$reflect_options" ${options#*:} rich.smd rich_library.smd || fail "the library failed with ${options#*:}"
    expect_same rich_tool.smd rich_library.smd "options ${options%%:*}"
done

# What a run says about the files: quiet success, --verbose, nothing mirrored.
check 0      ''                           ''                                                          model.smd quiet.smd
check 0      ''                           ''                                                          --skeleton animation.smd quiet.smd
check 0      ''                           ''                                                          empty.smd quiet.smd
check 0      '' 'smd-reflect: model.smd: triangles mirrored: 1, lines copied: 4
smd-reflect: model.smd: extent x 1.0000 to 3.0000, y 0.0000 to 0.0000, z 0.0000 to 0.0000'                      --verbose model.smd verbose.smd
check 0      '' 'smd-reflect: animation.smd: triangles mirrored: 0, lines copied: 3, bone lines changed: 1, vertex animation lines changed: 0' \
                                                                                                      --verbose --skeleton animation.smd verbose.smd
check 0      '' 'smd-reflect: animation.smd: nothing mirrored; copied unchanged'                      animation.smd unchanged.smd
expect_same unchanged.smd animation.smd "nothing mirrored"
check 0      '' 'smd-reflect: object.obj: nothing mirrored; copied unchanged'                         object.obj unchanged.smd
expect_same unchanged.smd object.obj "nothing mirrored"
check 0      '' 'smd-reflect: cr_only.smd: nothing mirrored; copied unchanged'                        cr_only.smd unchanged.smd
check 0      '' 'smd-reflect: object.obj: triangles mirrored: 0, lines copied: 4
smd-reflect: object.obj: nothing mirrored; copied unchanged'                                          --verbose object.obj unchanged.smd

# Hints that name the option that mirrors the rest: an animation, and a mesh
# on several bones, mirrored without --skeleton; --quiet silences them.
printf 'version 1\nnodes\n0 "root" -1\nend\nskeleton\ntime 0\n0 1 2 3 0 0 0\ntime 1\n0 2 2 3 0 0 0\nend\n' >walk.smd
printf 'version 1\ntriangles\nwood\n0 1 0 0 0 0 1 0 0\n1 2 0 0 0 0 1 0 0\n0 3 0 0 0 0 1 0 0\nend\n' >body.smd
animation_hint='an animation (skeleton frames, no triangles): copied unchanged; --skeleton mirrors it'
skinned_hint='a skinned mesh: mirrored, but its skeleton was left as it was and no longer fits it; --skeleton mirrors the skeleton too'
check 0      '' "smd-reflect: walk.smd: $animation_hint"                                          walk.smd hinted.smd
check 0      '' "smd-reflect: body.smd: $skinned_hint"                                            body.smd hinted.smd
check 0      '' ''                                                                                --quiet walk.smd hinted.smd
check 0      '' ''                                                                                --skeleton body.smd hinted.smd
mkdir hints hinted
for name in run walk idle; do cp walk.smd "hints/$name.smd"; done
cp body.smd hints/body.smd
cp model.smd hints/model.smd
check 0      '' "smd-reflect: 3 animations (skeleton frames, no triangles), the first hints/run.smd: copied unchanged; --skeleton mirrors them
smd-reflect: hints/body.smd: $skinned_hint" --output-dir hinted hints/run.smd hints/body.smd hints/walk.smd hints/model.smd hints/idle.smd
check 1      'error mirroring "missing.smd"' "smd-reflect: missing.smd: cannot open: $enoent
smd-reflect: 1 of 3 files failed, 2 mirrored" --quiet --output-dir hinted hints/run.smd missing.smd hints/walk.smd

# Reasons name the file at fault.
check 1 'error mirroring "missing.smd"' "smd-reflect: missing.smd: cannot open: $enoent"             missing.smd new.smd
check 1 'error mirroring "model.smd"'   "smd-reflect: no/such/dir/out.smd: cannot create or open for writing: $enoent" \
                                                                                                      model.smd no/such/dir/out.smd
check 1 'error mirroring "folder"'      'smd-reflect: folder: is a folder, not a model'              folder new.smd
check 1 'error mirroring "model.smd"'   'smd-reflect: symlink.smd: same file as the input; left as it is' model.smd symlink.smd
if [ -w /dev/full ]; then
    check 1 'error mirroring "model.smd"' 'smd-reflect: /dev/full: write error*'                     model.smd /dev/full
fi
while read -r fault at_fault reason; do
    SMD_FAULT=$fault LD_PRELOAD=$shim ASAN_OPTIONS=verify_asan_link_order=0 "$preloadable" large.smd faulty.smd \
        >stdout.txt 2>stderr.txt
    grep -qx "smd-reflect: $at_fault: $reason.*" stderr.txt || fail "fault $fault: stderr was '$(cat stderr.txt)'"
done <<'FAULTS'
read:1   large.smd  read error
write:1  faulty.smd write error
close    faulty.smd close error
rename   faulty.smd cannot put the mirror in its place
FAULTS
[ ! -e new.smd ] || fail "a failed run created an output"

# An output that is standard output's own file, pipe or device: the reason
# goes to stderr, and no message lands inside the model.
"$tool" missing.smd /dev/stdout >captured.smd 2>stderr.txt
status=$?
expect_status 1 "missing input to /dev/stdout"
[ ! -s captured.smd ] || fail "missing input to /dev/stdout: the model got '$(cat captured.smd)'"
grep -qx "smd-reflect: missing.smd: cannot open: $enoent" stderr.txt || fail "missing input to /dev/stdout: no reason"
"$tool" folder /dev/stdout 2>stderr.txt | cat >captured.smd
[ ! -s captured.smd ] || fail "folder input to /dev/stdout in a pipe: the model got '$(cat captured.smd)'"
"$tool" folder captured.smd >captured.smd 2>stderr.txt
[ ! -s captured.smd ] || fail "output named as standard output's file: the model got '$(cat captured.smd)'"
for fault in write:5000 close; do
    SMD_FAULT=$fault LD_PRELOAD=$shim ASAN_OPTIONS=verify_asan_link_order=0 "$preloadable" large.smd /dev/stdout \
        >captured.smd 2>stderr.txt
    status=$?
    expect_status 1 "fault $fault into /dev/stdout"
    ! grep -q "error mirroring" captured.smd || fail "fault $fault into /dev/stdout: the message landed in the model"
    grep -q "^smd-reflect: /dev/stdout: " stderr.txt || fail "fault $fault into /dev/stdout: no reason"
done
# Elsewhere the message still goes to standard output.
"$tool" missing.smd /dev/null >captured.txt 2>/dev/null
[ "$(cat captured.txt)" == 'error mirroring "missing.smd"' ] || fail "/dev/null as output: message missing"

# Batches: --output-dir DIR INPUT... in one process.
mkdir in other single
cp model.smd in/model.smd
cp animation.smd in/animation.smd
cp rich.smd in/rich.smd
cp large.smd in/large.smd
for i in $(seq 30); do
    { cat rich.smd; for j in $(seq "$i"); do cat model.smd; done; } >"in/part$i.smd"
done
cp object.obj in/object.obj
cp model.smd other/model.smd
batch_inputs=(in/*)
# single OPTIONS...: every input of the batch mirrored by a run of its own.
single() {
    rm -f single/*
    for input in "${batch_inputs[@]}"; do
        "$tool" "$@" "$input" "single/$(basename "$input")" 2>/dev/null || fail "single run of $input failed"
    done
}
# same_as_single DIR NAME...: DIR holds exactly the single runs of those inputs.
same_as_single() {
    local dir=$1
    shift
    for name in "$@"; do expect_same "$dir/$name" "single/$name" "batch into $dir"; done
    [ "$(ls "$dir" | wc -l)" -eq $# ] || fail "batch into $dir: wrote $(ls "$dir" | tr '\n' ' '), wanted $*"
}
names=$(cd in && echo *)

single
mkdir batch1
check 0 '' 'smd-reflect: 2 files with nothing mirrored, the first in/animation.smd: copied unchanged' \
    --output-dir batch1 "${batch_inputs[@]}"
# shellcheck disable=SC2086
same_as_single batch1 $names
single --skeleton --axis y
mkdir batch2
check 0 '' 'smd-reflect: in/object.obj: nothing mirrored; copied unchanged' \
    "${batch_inputs[0]}" --skeleton "${batch_inputs[@]:1}" --output-dir=batch2/ --axis=y
# shellcheck disable=SC2086
same_as_single batch2 $names

# A missing input among others, and inputs that fail in order.
single
mkdir batch3
check 1 'error mirroring "missing.smd"
error mirroring "folder"
error mirroring "missing2.smd"' "smd-reflect: missing.smd: cannot open: $enoent
smd-reflect: folder: is a folder, not a model
smd-reflect: missing2.smd: cannot open: $enoent
smd-reflect: 3 of 6 files failed, 3 mirrored" \
    --output-dir batch3 missing.smd in/model.smd folder in/rich.smd missing2.smd in/large.smd
same_as_single batch3 model.smd rich.smd large.smd

# Two inputs with one file name: the later one is refused and not written.
mkdir batch4
check 1 'error mirroring "other/model.smd"
error mirroring "./in/model.smd"' 'smd-reflect: other/model.smd: same file name as an earlier input, in/model.smd; not written
smd-reflect: ./in/model.smd: same file name as an earlier input, in/model.smd; not written
smd-reflect: 2 of 4 files failed, 2 mirrored' \
    --output-dir batch4 in/model.smd other/model.smd in/rich.smd ./in/model.smd
same_as_single batch4 model.smd rich.smd

# DIR missing: made, with its parents. A file, or under a file: nothing
# written, every input named.
single
check 0 '' '' --output-dir new/deeper/dir in/model.smd in/rich.smd
same_as_single new/deeper/dir model.smd rich.smd
for dir in model.smd model.smd/below; do
    check 1 'error mirroring "in/model.smd"
error mirroring "in/rich.smd"' "smd-reflect: $dir: cannot be the output folder: Not a directory" \
        --output-dir "$dir" in/model.smd in/rich.smd
done
expect_same model.smd original.smd "an output folder that is a file"
# An empty DIR names no folder: refused, and no folder made for an output.
cp in/model.smd in/lone.smd
check 1 'error mirroring "in/lone.smd"' "smd-reflect: : cannot be the output folder: $enoent" --output-dir "" in/lone.smd
[ ! -e lone.smd ] || fail "--output-dir '': lone.smd was made"

# --keep-folders: each input under DIR by its relative path; the README's
# find | xargs over a tree with one name in several folders.
mkdir -p tree/anims tree/props
cp model.smd tree/idle.smd
cp rich.smd tree/anims/idle.smd
cp animation.smd tree/props/idle.smd
find tree -name '*.smd' -print0 | xargs -0 -r "$tool" --quiet --keep-folders --output-dir kept >stdout.txt 2>stderr.txt
status=$?
expect_status 0 "find | xargs --keep-folders"
expect_quiet_stderr "find | xargs --keep-folders"
for name in idle.smd anims/idle.smd props/idle.smd; do
    "$tool" "tree/$name" single.smd 2>/dev/null
    expect_same "kept/tree/$name" single.smd "--keep-folders $name"
done
# Re-run over a tree that holds its own output: the earlier mirrors are left
# out with one note and refreshed from their originals, never mirrored again.
mkdir -p rerun/models/anims
cp model.smd rerun/models/ref.smd
cp rich.smd rerun/models/anims/idle.smd
cp model.smd rerun/models/anims/walk.smd
(
    cd rerun || exit 1
    for round in 1 2 3; do
        find models -name '*.smd' -print0 | xargs -0 -r "$tool" --keep-folders --output-dir models/left \
            >"../stdout$round.txt" 2>"../stderr$round.txt" || echo "status $?" >>"../stderr$round.txt"
        find models -type f | sort >"../files$round.txt"
        [ "$round" -eq 1 ] && cp models/left/models/ref.smd ../ref_mirror1.smd
    done
)
[ ! -s stdout2.txt ] && [ ! -s stdout3.txt ] || fail "a re-run batch: $(cat stdout2.txt stdout3.txt)"
cmp -s files1.txt files2.txt && cmp -s files1.txt files3.txt || fail "a re-run batch made files: $(diff files1.txt files3.txt)"
[ "$(wc -l <files1.txt)" -eq 6 ] || fail "a re-run batch: the first run wrote $(cat files1.txt)"
[ ! -e rerun/models/left/models/left ] || fail "a re-run batch mirrored its own outputs"
expect_same rerun/models/left/models/ref.smd ref_mirror1.smd "a re-run batch's refreshed mirror"
[[ "$(cat stderr3.txt)" == "smd-reflect: 3 inputs inside the output folder, the first models/left/models/"*": left out (mirrors of an earlier run, refreshed from their originals)" ]] ||
    fail "a re-run batch said '$(cat stderr3.txt)'"

absolute=$work/tree/idle.smd
check 1 'error mirroring "./tree/idle.smd"
error mirroring "../x/tree/idle.smd"
error mirroring "'"$absolute"'"' "smd-reflect: ./tree/idle.smd: same path as an earlier input, tree/idle.smd; not written
smd-reflect: 2 inputs, the first ../x/tree/idle.smd, are absolute or climb out with '..': --keep-folders has no place for them; not written (--base FOLDER takes every input from FOLDER)
smd-reflect: 3 of 4 files failed, 1 mirrored" \
    --keep-folders --output-dir kept2 tree/idle.smd ./tree/idle.smd ../x/tree/idle.smd "$absolute"
check 1 'error mirroring "in/model.smd"' "smd-reflect: in/model.smd: not inside the --base folder; not written
smd-reflect: 1 of 3 files failed, 2 mirrored" \
    --quiet --keep-folders --base tree --output-dir kept3 "$absolute" "../$(basename "$work")/tree/anims/idle.smd" in/model.smd
expect_same kept3/idle.smd kept/tree/idle.smd "--base with an absolute input"
expect_same kept3/anims/idle.smd kept/tree/anims/idle.smd "--base with an input through .."
check 255 "$usage" 'smd-reflect: --keep-folders needs --output-dir DIR'                 --keep-folders tree/idle.smd out.smd
check 255 "$usage" 'smd-reflect: --base needs --keep-folders*'                          --base tree --output-dir kept3 tree/idle.smd

# An output that is one of the inputs, itself or through a link, is refused
# before anything is written; the others are written.
cp in/model.smd kept.smd
check 1 'error mirroring "in/model.smd"' 'smd-reflect: in/model.smd: same file as one of the inputs; left as it is
smd-reflect: the file failed; nothing mirrored' \
    --output-dir in in/model.smd
expect_same in/model.smd kept.smd "a batch onto its own input"
mkdir batch5
ln -s ../in/rich.smd batch5/model.smd
ln in/large.smd batch5/animation.smd
single
check 1 'error mirroring "in/model.smd"
error mirroring "in/animation.smd"' 'smd-reflect: batch5/model.smd: same file as one of the inputs; left as it is
smd-reflect: batch5/animation.smd: same file as one of the inputs; left as it is
smd-reflect: 2 of 4 files failed, 2 mirrored' \
    --output-dir batch5 in/model.smd in/animation.smd in/rich.smd in/large.smd
expect_same in/rich.smd rich.smd "a batch output linked to another input"
expect_same in/large.smd large.smd "a batch output hard-linked to another input"
expect_same batch5/rich.smd single/rich.smd "batch beside refused outputs"

# The README's tree example: find ... -print0 | xargs -0 -r.
mkdir batch6
find in -name 'part*.smd' -print0 | xargs -0 -r "$tool" --output-dir batch6 >stdout.txt 2>stderr.txt
status=$?
expect_status 0 "find | xargs batch"
for i in $(seq 30); do expect_same "batch6/part$i.smd" "single/part$i.smd" "find | xargs batch"; done
find in -name '*.none' -print0 | xargs -0 -r "$tool" --output-dir batch6 >stdout.txt 2>stderr.txt
status=$?
expect_status 0 "find | xargs batch of no file"
expect_quiet_stderr "find | xargs batch of no file"

# On a terminal a batch of more than 20 files shows one progress line on
# standard error, rewritten in place and cleared before every other message
# and at the end: what the terminal shows is the messages alone. Off a
# terminal (above, and here in a pipe) there is none.
mkdir progress progress_out
for i in $(seq 25); do cp model.smd "progress/p$i.smd"; done
progress_inputs=(progress/p1.smd progress/p2.smd missing.smd progress/p{3..25}.smd)
python3 "$on_terminal" "" /dev/null "$tool" --output-dir progress_out "${progress_inputs[@]}" >raw.txt
if [ $? -eq 77 ]; then
    echo "SKIP: progress on a terminal: no pseudo-terminal can be opened here (mount devpts to run it)"
else
    # What a terminal shows: a carriage return goes back to the start of the
    # line, a line feed (the terminal's CR LF) ends it.
    python3 - raw.txt >screen.txt <<'PY'
import sys
shown = open(sys.argv[1], encoding="utf-8", newline="").read().split("\n", 1)[1]  # after "questions: N"
lines, line, column = [], [], 0
for c in shown:
    if c == "\r":
        column = 0
    elif c == "\n":
        lines.append("".join(line).rstrip())
        line, column = [], 0
    else:
        line[column:column + 1] = [c]
        column += 1
assert "".join(line).strip() == "", "the progress line was left on the screen"
print("\n".join(lines))
PY
    [ "$(cat screen.txt)" == "smd-reflect: missing.smd: cannot open: $enoent
smd-reflect: 1 of 26 files failed, 25 mirrored" ] || fail "progress on a terminal: the screen showed '$(cat screen.txt)'"
    grep -q 'smd-reflect: [0-9]* of 26 files, [01] failed' raw.txt ||
        fail "progress on a terminal: no progress line in $(cat raw.txt)"
fi
"$tool" --output-dir progress_out "${progress_inputs[@]}" 2>&1 >/dev/null | cat >piped.txt
! grep -q $'\r\|of 26 files,' piped.txt || fail "progress in a pipe: $(cat piped.txt)"

# Interrupted runs leave no temporary file, and every output being replaced
# is whole: its old bytes or the whole mirror. The shim sends the signal
# once N bytes were written; the process dies of it (128 + its number). A
# small input runs on one thread alone, which the signal then interrupts
# inside its own write.
for i in $(seq 60); do cat large.smd; done >huge.smd
"$tool" huge.smd huge_mirror.smd
mkdir interrupted
no_temporaries() {
    local left
    left=$(find "$@" -name '.*.smd-reflect-*' | head -3)
    [ -z "$left" ] || fail "$name: temporary files left: $left"
}
for signal in 2 15 1; do
    for input_at in huge.smd:0 huge.smd:1 huge.smd:65536 huge.smd:1000000 huge.smd:2000000 large.smd:0 large.smd:20000; do
        input=${input_at%:*} at=${input_at#*:}
        name="interrupt of $input by signal $signal at byte $at"
        echo old >interrupted/out.smd
        SMD_FAULT=interrupt:$at:$signal LD_PRELOAD=$shim ASAN_OPTIONS=verify_asan_link_order=0 "$preloadable" "$input" \
            interrupted/out.smd >/dev/null 2>&1
        status=$?
        expect_status $((128 + signal)) "$name"
        [ "$(cat interrupted/out.smd)" == old ] || fail "$name: the output was changed"
        no_temporaries interrupted
    done
done
# A signal the caller ignored (nohup, trap '' HUP, a background job's
# SIGINT) stays ignored: the run goes on to the whole mirror.
for signal in 1 2 15; do
    name="signal $signal ignored by the caller"
    echo old >interrupted/out.smd
    (trap '' "$signal" && SMD_FAULT=interrupt:65536:$signal LD_PRELOAD=$shim ASAN_OPTIONS=verify_asan_link_order=0 \
        exec "$preloadable" huge.smd interrupted/out.smd >/dev/null 2>&1)
    status=$?
    expect_status 0 "$name"
    cmp -s interrupted/out.smd huge_mirror.smd || fail "$name: the output is not the mirror"
    no_temporaries interrupted
done
# A batch into outputs that exist, interrupted by the shim part-way and by
# real signals at random moments (SIGINT from a process that does not
# ignore it, as a terminal does; SIGTERM and SIGHUP from the shell).
mkdir interrupted_in
for i in $(seq 12); do cp huge.smd "interrupted_in/m$i.smd"; done
whole_or_old() {
    for output in interrupted/m*.smd; do
        [ "$(head -c 4 "$output")" == old ] && [ "$(wc -c <"$output")" -eq 4 ] && continue
        cmp -s "$output" huge_mirror.smd || fail "$name: $output is neither its old bytes nor the whole mirror"
    done
    no_temporaries interrupted
}
refill() { for i in $(seq 12); do echo old >"interrupted/m$i.smd"; done; }
for at in 1 3000000 20000000; do
    name="batch interrupted at byte $at"
    refill
    SMD_FAULT=interrupt:$at:2 LD_PRELOAD=$shim ASAN_OPTIONS=verify_asan_link_order=0 "$preloadable" --output-dir interrupted \
        interrupted_in/*.smd >/dev/null 2>&1
    status=$?
    expect_status 130 "$name"
    whole_or_old
done
for delay in 0.01 0.03 0.06 0.1; do
    name="batch interrupted by SIGINT after ${delay}s"
    refill
    python3 - "$delay" "$tool" --output-dir interrupted interrupted_in/*.smd <<'PY'
import os, signal, subprocess, sys, time
child = subprocess.Popen(sys.argv[2:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
time.sleep(float(sys.argv[1]))
child.send_signal(signal.SIGINT)
status = child.wait()
sys.exit(0 if status in (0, -signal.SIGINT) else 1)  # 0: it finished first
PY
    [ $? -eq 0 ] || fail "$name: did not end by SIGINT"
    whole_or_old
    for signal in TERM HUP; do
        name="batch interrupted by SIG$signal after ${delay}s"
        refill
        "$tool" --output-dir interrupted interrupted_in/*.smd >/dev/null 2>&1 &
        pid=$!
        sleep "$delay"
        kill -"$signal" "$pid" 2>/dev/null
        wait "$pid"
        status=$?
        [ "$status" -eq 0 ] || [ "$status" -eq $((128 + $(kill -l "$signal"))) ] || fail "$name: status $status"
        whole_or_old
    done
done
rm -rf interrupted interrupted_in huge.smd huge_mirror.smd

# A batch's memory does not grow with the number of files. On two CPUs, so
# that both batches keep the same number of threads busy.
if [ "$limit_kib" -gt 0 ]; then
    pin=()
    taskset -c 0,1 true 2>/dev/null && pin=(taskset -c 0,1)
    mkdir many many_out
    for i in $(seq 400); do cp large.smd "many/m$i.smd"; done
    few_peak=$("${pin[@]}" "$peak_rss" "$tool" --output-dir many_out many/m?.smd many/m??.smd)
    many_peak=$("${pin[@]}" "$peak_rss" "$tool" --output-dir many_out many/*.smd)
    [ "$many_peak" -lt $((few_peak + 1024)) ] ||
        fail "batch memory: 400 files peaked at ${many_peak} KiB, 99 files at ${few_peak} KiB"
    rm -rf many many_out
fi

finish "command-line"
