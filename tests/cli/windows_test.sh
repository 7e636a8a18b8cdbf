#!/usr/bin/env bash
# End-to-end tests of the Windows build, run under Wine: line ends kept,
# the same-file refusal through other names of the input, non-ASCII paths,
# a read-only output, and the exit statuses as Windows reports them.
#   windows_test.sh SOURCE_DIR TOOL.exe [RUNNER...]   (RUNNER: e.g. env WINEDEBUG=-all wine)
set -u
source_dir=$(realpath "$1")
tool=$(realpath "$2")
shift 2
runner=("$@")
[ ${#runner[@]} -gt 0 ] || runner=(env WINEDEBUG=-all wine)
export LC_ALL=C.UTF-8  # Wine hands the programs' arguments over in the locale's encoding
source "$(dirname "${BASH_SOURCE[0]}")/../support/lib.sh"
cp "$tool" tool.exe  # for the command prompt's commands

# Each model keeps its own line ends: no CR added, none taken away.
cp "$source_dir/examples/cube.smd" lf.smd
cp "$source_dir/tests/data/cube_crlf.smd" crlf.smd
for model in lf:cube.expected.smd crlf:cube_crlf.expected.smd; do
    name=${model%%:*}
    run "$name.smd" "$name.out.smd"
    expect_status 0 "$name model"
    cmp -s "$name.out.smd" "$source_dir/tests/data/${model#*:}" || fail "$name model: output differs"
done
grep -q $'\r' lf.out.smd && fail "LF model: a CR was written"

# A folder as OUTPUT points to --output-dir; --keep-folders refuses the
# Windows forms of a path that leaves its folder.
mkdir folder_out
run lf.smd folder_out
expect_status 1 "folder as output"
grep -q "^smd-reflect: folder_out: cannot create or open for writing: .* (to mirror into that folder: --output-dir folder_out lf.smd)$" stderr.txt ||
    fail "folder as output: stderr was '$(cat stderr.txt)'"
run --keep-folders --output-dir kept 'C:lf.smd' '\lf.smd' '\\server\share\lf.smd' lf.smd
expect_status 1 "--keep-folders with Windows forms"
[ "$(grep -c "absolute, or climbs out with '..'" stderr.txt)" -eq 3 ] && [ -f kept/lf.smd ] ||
    fail "--keep-folders with Windows forms: stderr was '$(cat stderr.txt)'"

# An existing, longer output is replaced by the mirror.
head -c 5000 /dev/zero >long.smd
run lf.smd long.smd
expect_status 0 "existing output"
cmp -s long.smd "$source_dir/tests/data/cube.expected.smd" || fail "existing output: not replaced"

# An output is replaced whole: a symbolic link's target is replaced and the
# link kept; a file with a second hard link is written in place, so that
# both names show the mirror.
echo old >target.smd
ln -s target.smd output_link.smd
run lf.smd output_link.smd
expect_status 0 "output through a symbolic link"
[ -L output_link.smd ] || fail "output through a symbolic link: the link was replaced"
cmp -s target.smd "$source_dir/tests/data/cube.expected.smd" || fail "output through a symbolic link: target differs"
echo old >linked.smd
ln linked.smd second_name.smd
run lf.smd linked.smd
expect_status 0 "hard-linked output"
cmp -s second_name.smd "$source_dir/tests/data/cube.expected.smd" || fail "hard-linked output: second name differs"

# A full disk part-way through: the old output is kept and no temporary
# file is left (where a small tmpfs can be mounted).
mkdir tiny
if mount -t tmpfs -o size=16k tmpfs tiny 2>/dev/null; then
    for i in $(seq 40); do cat lf.smd; done >large.smd
    echo old >tiny/out.smd
    run large.smd tiny/out.smd
    expect_status 1 "full disk"
    [ "$(cat tiny/out.smd)" == old ] || fail "full disk: the old output was not kept"
    [ "$(ls -A tiny)" == out.smd ] || fail "full disk: left $(ls -A tiny)"
    umount tiny
else
    echo "SKIP: full disk: cannot mount a small tmpfs here"
fi

# The input under other names: another spelling of the path, other letter
# case, the full Windows path (also as a \\?\ path), a hard link and a symbolic link. Wine has no
# Windows symbolic links of its own, but follows the system's.
cp lf.smd model.smd
cp model.smd original.smd
ln model.smd hardlink.smd
ln -s model.smd symlink.smd
windows_path=$("${runner[@]}" winepath -w model.smd 2>/dev/null)
expect_same_file_refused model.smd '.\model.smd' MODEL.SMD "$windows_path" "\\?\$windows_path" hardlink.smd symlink.smd

# Non-ASCII folder and file names, and the message naming one.
mkdir 'Modèles 日本'
cp lf.smd 'Modèles 日本/épée_droite.smd'
run 'Modèles 日本/épée_droite.smd' 'Modèles 日本/épée_gauche.smd'
expect_status 0 "non-ASCII path"
cmp -s 'Modèles 日本/épée_gauche.smd' "$source_dir/tests/data/cube.expected.smd" || fail "non-ASCII path: output differs"
run 'Modèles 日本/перчатка.smd' out.smd
expect_status 1 "missing non-ASCII input"
expect_stdout 'error mirroring "Modèles 日本/перчатка.smd"' "missing non-ASCII input"

grep -qF 'smd-reflect: Modèles 日本/перчатка.smd: cannot open: ' stderr.txt ||
    fail "missing non-ASCII input: the reason was '$(cat stderr.txt)'"

# A batch whose input names differ only in letter case writes one output
# name twice on Windows: the second is refused, the first written.
mkdir upper lower batch
cp lf.smd upper/MODEL.smd
cp crlf.smd lower/model.smd
run --output-dir batch upper/MODEL.smd lower/model.smd
expect_status 1 "names that differ in letter case"
expect_stdout 'error mirroring "lower/model.smd"' "names that differ in letter case"
cmp -s batch/MODEL.smd "$source_dir/tests/data/cube.expected.smd" || fail "names that differ in letter case: first output"

# A failure whose output is the file standard output goes to keeps its
# message out of that file. The command prompt redirects it, so that the
# tool gets a Windows file handle (Wine's own redirection gives it another).
"${runner[@]}" cmd /c "tool.exe missing.smd captured.smd >captured.smd" 2>stderr.txt
status=$?
expect_status 1 "output that is standard output"
[ ! -s captured.smd ] || fail "output that is standard output: the file holds '$(cat captured.smd)'"

# A missing input or a folder: status 1, no output created.
run missing.smd new.smd
expect_status 1 "missing input"
expect_stdout 'error mirroring "missing.smd"' "missing input"
mkdir folder
run folder new.smd
expect_status 1 "folder input"
[ ! -e new.smd ] || fail "missing or folder input: output created"

# A read-only output is refused and kept.
cp original.smd readonly.smd
"${runner[@]}" cmd /c attrib +r readonly.smd >/dev/null 2>&1
run lf.smd readonly.smd
expect_status 1 "read-only output"
cmp -s readonly.smd original.smd || fail "read-only output: changed"

# The statuses as Windows sees them: 255 itself, not -1, for a wrong
# argument count (Wine's own exit status cannot tell the two apart).
for case in "1:missing.smd new.smd" "255:" "255:lf.smd" "255:lf.smd a.smd b.smd" "0:lf.smd cmd.out.smd"; do
    want=${case%%:*}
    got=$("${runner[@]}" cmd /c "tool.exe ${case#*:} >NUL & echo %ERRORLEVEL%" 2>/dev/null | tr -d '\r')
    [ "$got" == "$want" ] || fail "arguments '${case#*:}': ERRORLEVEL '$got', wanted $want"
done

leftovers=$(find . -name '.*.smd-reflect-*')
[ -z "$leftovers" ] || fail "temporary files left: $leftovers"

finish "Windows"
