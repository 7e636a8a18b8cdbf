#!/usr/bin/env bash
# Where the output path leads and how the file there is written: symbolic
# links of every kind (absolute, relative from another folder, chains across
# folders, dangling, loops) and names up to the file system's limit. Each
# case checks the bytes and the way they got there: replaced whole (a new
# inode, the old one still holding the old bytes for whoever has it open)
# or written in place (the same inode).
#   output_paths_test.sh TOOL
set -u
tool=$(realpath "$1")
source "$(dirname "${BASH_SOURCE[0]}")/../support/lib.sh"
echo "testing $("$tool" --version) on $(nproc) usable CPUs"

inode() { stat -c %i "$1"; }

printf 'version 1\ntriangles\nwood\n0 1 0 0 0 0 1 0 0\n0 2 0 0 0 0 1 0 0\n0 3 0 0 0 0 1 0 0\nend\n' >model.smd
"$tool" model.smd want.smd || fail "the model does not mirror"
printf 'last week'\''s mirror\n' >old.smd

# written FROM OUTPUT FILE HOW: runs the tool in folder FROM on OUTPUT (a
# path from there), which must leave the mirror in FILE (a path from the
# work folder), replaced whole (HOW = replaced) or written in place
# (in_place).
written() {
    local from=$1 output=$2 file=$3 how=$4 before old_bytes status
    before=$(inode "$file")
    old_bytes=$(cat "$file")
    exec 3<"$file"
    (cd "$from" && "$tool" "$work/model.smd" "$output")
    status=$?
    [ $status -eq 0 ] || fail "$output from $from: status $status"
    cmp -s "$file" want.smd || fail "$output from $from: $file does not hold the mirror"
    if [ "$how" == replaced ]; then
        [ "$(inode "$file")" != "$before" ] || fail "$output from $from: $file written in place, not replaced"
        [ "$(cat <&3)" == "$old_bytes" ] || fail "$output from $from: the old $file changed before the rename"
    else
        [ "$(inode "$file")" == "$before" ] || fail "$output from $from: $file replaced, not written in place"
    fi
    exec 3<&-
    [ -z "$(find "$work" -name '.*.smd-reflect-*' -print -quit)" ] || fail "$output from $from: a temporary file left"
}

mkdir -p a/b c elsewhere
cp old.smd c/target.smd
ln -s "$work/c/target.smd" a/absolute.smd
ln -s ../c/target.smd a/relative.smd
ln -s target.smd c/beside.smd
# A chain across folders, each step relative to the folder of its link.
ln -s ../../a/relative.smd a/b/chain.smd
ln -s b/chain.smd a/longer_chain.smd

#       from       output                  file            how
for case in \
    ".          a/absolute.smd             c/target.smd    replaced" \
    "elsewhere  ../a/absolute.smd          c/target.smd    replaced" \
    ".          a/relative.smd             c/target.smd    replaced" \
    "elsewhere  ../a/relative.smd          c/target.smd    replaced" \
    "a/b        ../relative.smd            c/target.smd    replaced" \
    "elsewhere  ../c/beside.smd            c/target.smd    replaced" \
    ".          a/b/chain.smd              c/target.smd    replaced" \
    "elsewhere  $work/a/longer_chain.smd   c/target.smd    replaced" \
    "c          beside.smd                 c/target.smd    replaced"; do
    read -r from output file how <<<"$case"
    cp old.smd "$file"
    written "$from" "$output" "$file" "$how"
done
for link in a/absolute.smd a/relative.smd c/beside.smd a/b/chain.smd a/longer_chain.smd; do
    [ -L "$link" ] || fail "$link is no longer a link"
done

# A relative target is taken from the link's folder, never from the current
# one, even where the current folder has a file of that name.
cp old.smd target.smd
cp old.smd elsewhere/target.smd
cp old.smd c/target.smd
written elsewhere ../c/beside.smd c/target.smd replaced
written . c/beside.smd c/target.smd replaced
cmp -s target.smd old.smd && cmp -s elsewhere/target.smd old.smd ||
    fail "a relative link's target was taken from the current folder"

# Dangling links, also through a chain: the target is created at the end of
# the links, which stay links.
ln -s ../c/made.smd a/dangling.smd
ln -s ../a/dangling.smd elsewhere/to_dangling.smd
for case in "a/dangling.smd:c/made.smd" "elsewhere/to_dangling.smd:c/made.smd"; do
    rm -f c/made.smd
    "$tool" model.smd "${case%%:*}" || fail "${case%%:*}: status $?"
    cmp -s "${case#*:}" want.smd || fail "${case%%:*}: its target ${case#*:} does not hold the mirror"
    [ -L a/dangling.smd ] && [ -L elsewhere/to_dangling.smd ] || fail "${case%%:*}: a link is no longer a link"
done
[ ! -e made.smd ] && [ ! -e elsewhere/made.smd ] || fail "a dangling link's target was made in the wrong folder"

# A loop of links: a failure that creates nothing and leaves the links.
ln -s loop_b.smd a/loop_a.smd
ln -s ../a/loop_a.smd c/loop_b.smd
ln -s ../c/loop_b.smd a/loop_b.smd
"$tool" model.smd a/loop_a.smd >/dev/null 2>&1
status=$?
[ $status -eq 1 ] || fail "a loop of links: status $status"
[ -L a/loop_a.smd ] && [ -L a/loop_b.smd ] && [ -L c/loop_b.smd ] || fail "a loop of links: a link changed"

# A second hard link: written in place, also behind a symbolic link.
cp old.smd c/shared.smd
ln -f c/shared.smd c/shared_too.smd
ln -s ../c/shared.smd a/to_shared.smd
written elsewhere ../a/to_shared.smd c/shared.smd in_place
cmp -s c/shared_too.smd want.smd || fail "the other hard link does not see the mirror"

# Names up to the file system's limit, whose temporary name must be cut to
# fit (also between the bytes of one UTF-8 character), existing or not.
name_max=$(getconf NAME_MAX . 2>/dev/null || echo 255)
for length in 200 230 250 $((name_max - 1)) "$name_max"; do
    name=$(printf "%0${length}d" 0)
    name=${name:0:length-4}.smd
    cp old.smd "c/$name"
    written . "c/$name" "c/$name" replaced
    ln -s "../c/$name" a/long_link.smd
    cp old.smd "c/$name"
    written elsewhere ../a/long_link.smd "c/$name" replaced
    rm -f a/long_link.smd "c/$name"
    "$tool" model.smd "c/$name" || fail "a new output of $length bytes: status $?"
    cmp -s "c/$name" want.smd || fail "a new output of $length bytes: output differs"
    rm -f "c/$name"
done
for prefix in "" "x"; do
    # Two-byte characters up to the limit: a cut at 200 bytes falls inside
    # one unless the prefix moves it.
    name=$prefix
    while [ "$(printf %s "$name" | wc -c)" -le $((name_max - 6)) ]; do name+="é"; done
    name+=".smd"
    cp old.smd "c/$name"
    written . "c/$name" "c/$name" replaced
    rm -f "c/$name"
done
too_long=$(printf "%0$((name_max + 1))d" 0)
"$tool" model.smd "c/$too_long" >/dev/null 2>&1
status=$?
[ $status -eq 1 ] || fail "a name over the limit: status $status"

finish "output path"
