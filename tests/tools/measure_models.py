#!/usr/bin/env python3
"""Mirrors real models from their .qc and checks the results with its own
reading of the scripts and the SMD files (none of the tool's code).

    measure_models.py TOOL OUT MODEL.qc... [--axis x|y|z] [--offset-variants N]

For each model and each of --skeleton and --same-skeleton it runs
`TOOL MODE --axis A --output-dir OUT/... MODEL.qc` and checks:

- every file the script names (and every script it includes) is written,
  at its path from the script's folder (files the tool refuses, DMX
  sources, are counted apart);
- every $definebone of a bone of the reference mesh that agreed with the
  mesh's first frame (1e-4 units and degrees) still agrees with the
  mirrored mesh's first frame; a root compared in pose space, where the
  compiler puts the bind pose (the root transform R.(s.p - o) moves both
  alike);
- every attachment's place in the bind pose is the mirror of the
  original's (1e-4 units);
- the first animation's root, placed by the compiler's R.(s.p - o), is the
  mirror of the original's in compiled space.

With --offset-variants N, the first N models are also measured as copies
(under OUT) whose $origin has a non-zero offset. It prints what the tool
left alone (its warnings, by kind) and the counts of models, files and
script lines. A one-off measurement on a machine that holds the models,
not a test of the suite.
"""
import math
import os
import re
import shutil
import subprocess
import sys

EXTENSIONS = [".vrm", ".dmx", ".mpp", ".smd", ".sma", ".phys", ".vta", ".obj", ".xml"]


# ---- the script, read as the compiler reads it ------------------------------

def words_of(text):
    """(word, line, quoted) for each word; comments left out."""
    words, at, line = [], 0, 1
    while at < len(text):
        c = text[at]
        if c == "\n":
            line += 1
            at += 1
        elif ord(c) <= 32 or ord(c) >= 0x80:
            at += 1
        elif text.startswith("//", at) or c in ";#":
            while at < len(text) and text[at] != "\n":
                at += 1
        elif text.startswith("/*", at):
            end = text.find("*/", at + 2)
            end = len(text) if end < 0 else end + 2
            line += text.count("\n", at, end)
            at = end
        elif c == '"':
            end = text.find('"', at + 1)
            end = len(text) if end < 0 else end
            words.append((text[at + 1:end], line, True))
            line += text.count("\n", at, end)
            at = end + 1
        else:
            end = at
            while end < len(text) and 32 < ord(text[end]) < 0x80 and text[end] != ";":
                end += 1
            words.append((text[at:end], line, False))
            at = end
    return words


def find_path(folder, name):
    """The file `name` (any case, '\\' or '/') under `folder`, or None."""
    parts = [p for p in name.replace("\\", "/").split("/") if p not in ("", ".")]
    at = folder
    for k, part in enumerate(parts):
        if part == "..":
            at = os.path.dirname(at)
            continue
        try:
            entries = os.listdir(at)
        except OSError:
            return None
        matches = [e for e in entries if e.lower() == part.lower()]
        if not matches:
            return None
        at = os.path.join(at, matches[0])
    return at if os.path.isfile(at) else None


def resolve(folder, name, default=None):
    base = os.path.basename(name.replace("\\", "/"))
    if "." in base:
        return find_path(folder, name)
    for extension in [default] if default else EXTENSIONS:
        found = find_path(folder, name + extension)
        if found:
            return found
    return None


def read_script(path):
    """The main script's words with its includes' in their place, and
    every script read."""
    folder = os.path.dirname(os.path.abspath(path))
    scripts = []

    def read(file, depth):
        scripts.append(file)
        with open(file, "rb") as f:
            text = f.read().decode("latin-1")
        out = []
        words = words_of(text)
        k = 0
        while k < len(words):
            word = words[k]
            if word[0].lower() == "$include" and k + 1 < len(words) and depth < 15:
                included = resolve(folder, words[k + 1][0], ".qci") or find_path(folder, words[k + 1][0])
                if included:
                    out += read(included, depth + 1)
                k += 2
                continue
            out.append(word + (file,))
            k += 1
        return out

    return read(os.path.abspath(path), 0), scripts, folder


def commands_of(words):
    """Each $command with its words: those on its line, and its block's."""
    commands, k = [], 0
    while k < len(words):
        word, line, quoted, file = words[k]
        if quoted or not word.startswith("$"):
            k += 1
            continue
        rest = []
        k += 1
        while k < len(words) and words[k][1] == line and words[k][3] == file and words[k][0] != "{":
            rest.append(words[k])
            k += 1
        depth = 0
        # A block: `{` on the line or as the next word.
        if k < len(words) and words[k][0] == "{" and not words[k][2]:
            while k < len(words):
                w = words[k]
                if w[0] == "{" and not w[2]:
                    depth += 1
                elif w[0] == "}" and not w[2]:
                    depth -= 1
                rest.append(w)
                k += 1
                if depth == 0:
                    break
        commands.append((word.lower(), line, file, rest))
    return commands


def named_files(commands, folder):
    """Every file the script names, with its role, and the reference mesh."""
    files, reference, animations = {}, None, set()

    def name(word, role, default=None):
        found = resolve(folder, word, default)
        if found:
            files.setdefault(os.path.normcase(os.path.abspath(found)), role)
        return found

    for command, _, _, rest in commands:
        texts = [w[0] for w in rest]
        lower = [t.lower() for t in texts]
        if command in ("$body", "$model") and len(texts) > 1:
            found = name(texts[1], "mesh")
            reference = reference or found
            for k, t in enumerate(lower):
                if t == "flexfile" and k + 1 < len(texts):
                    name(texts[k + 1], "flex", ".vta")
        elif command == "$bodygroup":
            for k, t in enumerate(lower):
                if t == "studio" and k + 1 < len(texts):
                    found = name(texts[k + 1], "mesh")
                    reference = reference or found
        elif command in ("$lod", "$shadowlod"):
            for k, t in enumerate(lower):
                if t == "replacemodel" and k + 2 < len(texts):
                    name(texts[k + 2], "mesh", ".smd")
        elif command in ("$collisionmodel", "$collisionjoints") and texts and texts[0] != "{":
            name(texts[0], "mesh", ".smd")
        elif command == "$animation" and len(texts) > 1:
            animations.add(texts[0].lower())
            name(texts[1], "animation")
        elif command == "$sequence":
            for w in rest[1:]:
                if w[0].lower() in animations or w[0] in ("{", "}"):
                    continue
                if re.fullmatch(r"[-+]?[0-9.]+", w[0]):
                    continue
                name(w[0], "animation")
        elif command == "$proceduralbones" and texts:
            name(texts[0], "vrd")
    return files, reference


def last_value(commands, name, before_line_file=None):
    value = None
    for command, line, file, rest in commands:
        if command == name:
            value = rest
    return value


# ---- SMD files and the compiler's placement -----------------------------------

def read_rest(path):
    """Nodes {name: parent name} and the first frame {name: six values}."""
    nodes, names, frame, state = {}, {}, {}, None
    with open(path, "rb") as f:
        for raw in f:
            line = raw.decode("latin-1").strip()
            if not line:
                continue
            first = line.split()[0]
            if first == "nodes":
                state = "nodes"
            elif first == "skeleton":
                state = "skeleton"
            elif first == "end":
                if state == "frame":
                    break
                state = None
            elif first == "time" and state in ("skeleton", "frame"):
                if state == "frame":
                    break
                state = "frame"
            elif state == "nodes":
                m = re.match(r'(\d+)\s+"([^"]*)"\s+(-?\d+)', line)
                if m:
                    names[int(m.group(1))] = m.group(2)
                    nodes[int(m.group(1))] = int(m.group(3))
            elif state == "frame":
                values = line.split()
                if len(values) >= 7:
                    frame[int(values[0])] = [float(v) for v in values[1:7]]
    parents = {names[i]: (names.get(p, "") if p >= 0 else "") for i, p in nodes.items()}
    poses = {names[i]: v for i, v in frame.items() if i in names}
    return parents, poses


def mat_mul(a, b):
    return [[sum(a[i][k] * b[k][j] for k in range(3)) for j in range(3)] for i in range(3)]


def mat_vec(a, v):
    return [sum(a[i][k] * v[k] for k in range(3)) for i in range(3)]


def rot(axis, angle):
    c, s = math.cos(angle), math.sin(angle)
    if axis == 0:
        return [[1, 0, 0], [0, c, -s], [0, s, c]]
    if axis == 1:
        return [[c, 0, s], [0, 1, 0], [-s, 0, c]]
    return [[c, -s, 0], [s, c, 0], [0, 0, 1]]


def euler(rx, ry, rz):
    return mat_mul(rot(2, rz), mat_mul(rot(1, ry), rot(0, rx)))


def qangle(p, yw, r):
    return euler(math.radians(r), math.radians(p), math.radians(yw))


def mirror_matrix(axis):
    m = [[1, 0, 0], [0, 1, 0], [0, 0, 1]]
    m[axis][axis] = -1
    return m


def numbers(words, at, count):
    try:
        return [float(w[0]) for w in words[at:at + count]] if len(words) >= at + count else None
    except ValueError:
        return None


def definebones(commands):
    out = {}
    for command, line, file, rest in commands:
        if command != "$definebone" or len(rest) < 8:
            continue
        at = 3 if rest[2][0].lower() in ("locked", "unlocked") else 2
        values = numbers(rest, at, 6)
        if values:
            out[rest[0][0]] = (rest[1][0], values, (file, line))
    return out


def bind_pose(commands, reference, others, scale):
    """World transforms (rotation, position) of the compiler's bind pose:
    the reference's first frame times the scale, the $definebone lines over
    it, then bones only other files have."""
    local, parent = {}, {}

    def take(path, factor):
        if not path:
            return
        try:
            parents, poses = read_rest(path)
        except OSError:
            return
        for name, values in poses.items():
            if name in local:
                continue
            local[name] = (euler(*values[3:6]), [v * factor for v in values[:3]])
            parent[name] = parents.get(name, "")

    take(reference, scale)
    for name, (parent_name, values, _) in definebones(commands).items():
        local[name] = (qangle(*values[3:6]), values[:3])
        parent[name] = parent_name
    for path in others:
        take(path, scale)
    world = {}

    def world_of(name, depth=0):
        if name in world:
            return world[name]
        r, t = local[name]
        p = parent.get(name, "")
        if p and p in local and depth < 4096:
            pr, pt = world_of(p, depth + 1)
            r, t = mat_mul(pr, r), [a + b for a, b in zip(mat_vec(pr, t), pt)]
        world[name] = (r, t)
        return world[name]

    for name in local:
        world_of(name)
    return world


def gap(a, b):
    return max(abs(x - y) for x, y in zip(a, b))


def places_agree(placed, want):
    """Within 1e-4 units, relative to the place's size beyond one unit."""
    return placed is not None and gap(placed, want) <= 1e-4 * max(1.0, max(abs(v) for v in want))


def angle_gap(a, b):
    return max(abs((x - y + 180) % 360 - 180) for x, y in zip(a, b))


def agrees(values, parent_name, mesh_parents, mesh_poses, name, scale):
    """A $definebone and a mesh's first frame: the same parent, position
    within 1e-4 units, angles within 1e-4 degrees (or the same rotation)."""
    if name not in mesh_poses or mesh_parents.get(name, "") != parent_name:
        return False
    rest = mesh_poses[name]
    if gap([v * scale for v in rest[:3]], values[:3]) > 1e-4:
        return False
    mesh_qangle = [math.degrees(rest[4]), math.degrees(rest[5]), math.degrees(rest[3])]
    if angle_gap(mesh_qangle, values[3:6]) <= 1e-4:
        return True
    a, b = euler(*rest[3:6]), qangle(*values[3:6])
    return max(abs(a[i][j] - b[i][j]) for i in range(3) for j in range(3)) <= math.radians(1e-4)


# ---- one model -------------------------------------------------------------------

def scale_at_reference(commands):
    scale = 1.0
    for command, _, _, rest in commands:
        if command == "$scale" and rest:
            try:
                scale = float(rest[0][0])
            except ValueError:
                pass
        if command in ("$body", "$model", "$bodygroup"):
            break
    return scale


def origin_at_first_animation(commands):
    offset, turn = [0.0, 0.0, 0.0], 0.0
    for command, _, _, rest in commands:
        if command == "$origin":
            values = numbers(rest, 0, 3)
            if values:
                offset = values
            if len(rest) > 3:
                turn = float(rest[3][0])
        if command in ("$sequence", "$animation"):
            break
    return offset, turn


def attachments(commands, pose, scale, folder):
    """Each attachment's place in the bind pose, by its script (from the
    model's folder) and line."""
    out = {}
    for command, line, file, rest in commands:
        file = os.path.relpath(file, folder)
        if command != "$attachment" or len(rest) < 5:
            continue
        position = numbers(rest, 2, 3)
        if position is None:
            continue
        absolute = any(w[0].lower() == "absolute" for w in rest[5:])
        if absolute:
            out[(file, line)] = position
        elif rest[1][0] in pose:
            r, t = pose[rest[1][0]]
            p = mat_vec(r, [v * scale for v in position])
            out[(file, line)] = [a + b for a, b in zip(p, t)]
    return out


def first_animation(commands, files):
    for path, role in files.items():
        if role == "animation":
            return path
    return None


def root_placement(path, offset, turn, scale, moved=None):
    """Where the compiler puts each root bone of the file's first frame:
    R.(s.p - o); with `moved` (bone: X of pose space), the point X.0 of
    the root's frame."""
    parents, poses = read_rest(path)
    r = rot(2, math.radians(turn + 90))
    out = {}
    for name, values in poses.items():
        if parents.get(name, "") == "":
            point = [scale * p for p in values[:3]]
            if moved and name in moved:
                point = [a + b for a, b in zip(mat_vec(euler(*values[3:6]), moved[name]), point)]
            out[name] = mat_vec(r, [p - o for p, o in zip(point, offset)])
    return out


def same_skeleton_moves(pose, axis):
    """Onto the same skeleton a root's frame F becomes S.F.X, X = W^-1.S.W
    for its rest W: X.0 for each bone of the bind pose."""
    moves = {}
    for name, (r, t) in pose.items():
        mirrored = list(t)
        mirrored[axis] = -mirrored[axis]
        moves[name] = mat_vec([list(row) for row in zip(*r)], [a - b for a, b in zip(mirrored, t)])
    return moves


class Tally:
    def __init__(self):
        self.models = self.files = self.script_lines = 0
        self.written = self.refused = self.missing = 0
        self.bones_total = self.bones_agreed = self.bones_kept = 0
        self.attachments = self.attachments_mirrored = 0
        self.roots = self.roots_mirrored = 0
        self.failures = []
        self.left = {}


def measure(tool, qc, out, mode, axis, tally, label):
    words, scripts, folder = read_script(qc)
    commands = commands_of(words)
    files, reference = named_files(commands, folder)
    result = subprocess.run([tool, mode, "--axis", "xyz"[axis], "--output-dir", out, qc],
                            capture_output=True, text=True, errors="replace")
    for line in result.stderr.splitlines():
        m = re.search(r": warning: (.*)", line)
        if m:
            kind = re.sub(r"\s*[:(][^:(]*\.qci? lines? .*", "", m.group(1))
            kind = re.sub(r'"[^"]*"', '"..."', kind)
            kind = re.sub(r"\d+", "N", kind)
            tally.left.setdefault(kind, set()).add(label)
    tally.models += 1
    tally.script_lines += sum(open(s, "rb").read().count(b"\n") for s in scripts)
    named = list(files) + [os.path.normcase(os.path.abspath(s)) for s in scripts]
    tally.files += len(named)
    for path in named:
        relative = os.path.relpath(path, folder)
        if os.path.exists(os.path.join(out, relative)):
            tally.written += 1
        elif path.lower().endswith(".dmx"):
            tally.refused += 1
        else:
            tally.missing += 1
            tally.failures.append(f"{label} {mode}: {relative} not written")

    def mirrored_path(path):
        return os.path.join(out, os.path.relpath(path, folder)) if path else None

    scale = scale_at_reference(commands)
    offset, turn = origin_at_first_animation(commands)
    r0 = rot(2, math.radians(turn + 90))
    s = mirror_matrix(axis)
    m_c = mat_mul(r0, mat_mul(s, [list(r) for r in zip(*r0)]))
    mirrored_words, _, _ = read_script(os.path.join(out, os.path.relpath(qc, folder)))
    mirrored_commands = commands_of(mirrored_words)

    # $definebone against the reference mesh, before and after.
    if reference and not reference.lower().endswith(".dmx") and os.path.exists(mirrored_path(reference)):
        parents, poses = read_rest(reference)
        new_parents, new_poses = read_rest(mirrored_path(reference))
        after = definebones(mirrored_commands)
        for name, (parent_name, values, place) in definebones(commands).items():
            tally.bones_total += 1
            if not agrees(values, parent_name, parents, poses, name, scale):
                continue
            tally.bones_agreed += 1
            new_parent, new_values, _ = after[name]
            if agrees(new_values, new_parent, new_parents, new_poses, name, scale):
                tally.bones_kept += 1
            else:
                rest = new_poses.get(name, [0] * 6)
                drift = angle_gap([math.degrees(rest[4]), math.degrees(rest[5]), math.degrees(rest[3])],
                                  new_values[3:6])
                shift = gap([v * scale for v in rest[:3]], new_values[:3])
                tally.failures.append(f"{label} {mode}: $definebone \"{name}\" no longer agrees "
                                      f"({shift:.2g} units, {drift:.2g} degrees off)")

    # Attachments in the bind pose.
    others = [p for p, role in files.items() if p != reference and not p.lower().endswith(".dmx")]
    ordered = sorted(others, key=lambda p: files[p] != "mesh")
    pose = bind_pose(commands, reference, ordered, scale)
    new_pose = bind_pose(mirrored_commands, mirrored_path(reference),
                         [mirrored_path(p) for p in ordered if os.path.exists(mirrored_path(p))], scale)
    before = attachments(commands, pose, scale, folder)
    now = attachments(mirrored_commands, new_pose, scale, out)
    for place, position in before.items():
        tally.attachments += 1
        want = mat_vec(s, position)
        if places_agree(now.get(place), want):
            tally.attachments_mirrored += 1
        else:
            tally.failures.append(f"{label} {mode}: attachment at {place[0]}:{place[1]}: "
                                  f"{now.get(place)} is not the mirror of {position}")

    # The first animation's roots in compiled space.
    animation = first_animation(commands, files)
    if animation and not animation.lower().endswith(".dmx") and os.path.exists(mirrored_path(animation)):
        new_offset, new_turn = origin_at_first_animation(mirrored_commands)
        moved = same_skeleton_moves(pose, axis) if mode == "--same-skeleton" else None
        was = root_placement(animation, offset, turn, scale, moved)
        now_roots = root_placement(mirrored_path(animation), new_offset, new_turn, scale)
        for name, placed in was.items():
            tally.roots += 1
            want = mat_vec(m_c, placed)
            if places_agree(now_roots.get(name), want):
                tally.roots_mirrored += 1
            else:
                tally.failures.append(f"{label} {mode}: root {name} of {os.path.basename(animation)} "
                                      f"at {now_roots.get(name)}, not {want}")
    return result.returncode


def offset_variant(qc, out, k):
    """A copy of the model's folder whose $origin has a non-zero offset."""
    folder = os.path.dirname(os.path.abspath(qc))
    copy = os.path.join(out, f"variant{k}", os.path.basename(folder))
    if not os.path.exists(copy):
        shutil.copytree(folder, copy, ignore=shutil.ignore_patterns(".done"))
    path = os.path.join(copy, os.path.basename(qc))
    text = open(path, "rb").read().decode("latin-1")
    m = re.search(r"(?im)^(\s*\$origin)\s+(\S+)\s+(\S+)\s+(\S+)", text)
    if m:
        text = text[:m.start(2)] + "1.25 -2.5 0.75" + text[m.end(4):]
    else:
        text = "$origin 1.25 -2.5 0.75\n" + text
    open(path, "wb").write(text.encode("latin-1"))
    return path


def main(argv):
    axis, variants, paths = 0, 0, []
    args = iter(argv[3:])
    for arg in args:
        if arg == "--axis":
            axis = "xyz".index(next(args))
        elif arg == "--offset-variants":
            variants = int(next(args))
        else:
            paths.append(arg)
    tool, out = os.path.abspath(argv[1]), os.path.abspath(argv[2])
    os.makedirs(out, exist_ok=True)
    runs = [(qc, os.path.relpath(qc)) for qc in paths]
    runs += [(offset_variant(qc, out, k), os.path.relpath(qc) + " (offset 1.25 -2.5 0.75)")
             for k, qc in enumerate(paths[:variants])]
    tally = Tally()
    statuses = {}
    for k, (qc, label) in enumerate(runs):
        for mode in ("--skeleton", "--same-skeleton"):
            where = os.path.join(out, f"{k}{mode}")
            shutil.rmtree(where, ignore_errors=True)
            statuses[(label, mode)] = measure(tool, qc, where, mode, axis, tally, label)
    print(f"models: {len(runs)} ({len(paths)} scripts, {len(runs) - len(paths)} with an offset made here), "
          f"each mirrored --skeleton and --same-skeleton, --axis {'xyz'[axis]}")
    print(f"files named (scripts included), over both modes: {tally.files}; written {tally.written}, "
          f"refused as DMX {tally.refused}, missing {tally.missing}")
    print(f"script lines read, over both modes: {tally.script_lines}")
    print(f"$definebone lines: {tally.bones_total}; of them agreeing with the reference mesh: {tally.bones_agreed}; "
          f"still agreeing after "
          f"the mirror: {tally.bones_kept}")
    print(f"attachments placed in the bind pose: {tally.attachments}; at the mirror of the original's: "
          f"{tally.attachments_mirrored}")
    print(f"first animations' roots in compiled space: {tally.roots}; at the mirror: {tally.roots_mirrored}")
    print(f"runs that ended with status 1: {sum(1 for s in statuses.values() if s != 0)}")
    print("left alone (the tool's warnings, by kind: models):")
    for kind, labels in sorted(tally.left.items(), key=lambda e: -len(e[1])):
        print(f"  {len(labels):3d}  {kind}")
    for failure in tally.failures[:40]:
        print("FAIL:", failure)
    print(f"failures: {len(tally.failures)}")
    return 1 if tally.failures or tally.missing else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
