#!/usr/bin/env python3
"""A model folder of 50 files mirrored from its .qc, against its SMD files
mirrored in one --output-dir batch: the cost of reading the script, finding
its files, the bind pose and the new script.

    bench/model_bench.py TOOL [RUNS] [FOLDER]

Writes the model once into FOLDER (default ${TMPDIR:-/tmp}/smd-reflect-model-bench):
a 40-bone rig, a skinned reference mesh, a physics mesh and 48 animations,
named by model.qc with a $definebone for every bone, attachments, a hit box
set and a sequence for each animation. Then runs, RUNS times (default 11),
one after the other:

    TOOL --skeleton --output-dir OUT_MODEL model.qc
    TOOL --skeleton --keep-folders --output-dir OUT_BATCH <the 50 .smd files>

and prints each one's median time and the median of the runs' ratios.
"""
import math
import os
import random
import statistics
import subprocess
import sys
import time

BONES = 40
ANIMATIONS = 48
FRAMES = 120
TRIANGLES = 20000


def rig():
    rng = random.Random(7)
    bones = []
    for b in range(BONES):
        parent = -1 if b == 0 else rng.randrange(0, b)
        side = "_L" if b % 3 == 1 else "_R" if b % 3 == 2 else ""
        name = f"bone{(b + 2) // 3 if side else b}{side}"
        pose = [rng.uniform(-3, 3) for _ in range(3)] + [rng.uniform(-1.5, 1.5) for _ in range(3)]
        bones.append((name, parent, pose))
    return bones


def nodes_and_frame(bones, out, frames=1, rng=None):
    out.append("version 1\nnodes\n")
    for b, (name, parent, _) in enumerate(bones):
        out.append(f'{b} "{name}" {parent}\n')
    out.append("end\nskeleton\n")
    for t in range(frames):
        out.append(f"time {t}\n")
        for b, (_, _, pose) in enumerate(bones):
            values = [v + (rng.uniform(-0.05, 0.05) if rng and t else 0) for v in pose]
            out.append(f"{b} " + " ".join(f"{v:.6f}" for v in values) + "\n")
    out.append("end\n")


def mesh(bones, triangles, seed):
    rng = random.Random(seed)
    out = []
    nodes_and_frame(bones, out)
    out.append("triangles\n")
    for _ in range(triangles):
        out.append("skin\n")
        for _ in range(3):
            b = rng.randrange(BONES)
            p = [rng.uniform(-20, 20) for _ in range(3)]
            n = [rng.uniform(-1, 1) for _ in range(3)]
            length = math.sqrt(sum(c * c for c in n)) or 1
            link = rng.randrange(BONES)
            out.append(f"{b} " + " ".join(f"{c:.6f}" for c in p) + " " + " ".join(f"{c / length:.6f}" for c in n) +
                       f" {rng.random():.6f} {rng.random():.6f} 2 {b} 0.600000 {link} 0.400000\n")
    out.append("end\n")
    return "".join(out)


def animation(bones, seed):
    out = []
    nodes_and_frame(bones, out, FRAMES, random.Random(seed))
    return "".join(out)


def write_model(folder):
    if os.path.exists(os.path.join(folder, "model.qc")):
        return
    os.makedirs(os.path.join(folder, "anims"), exist_ok=True)
    bones = rig()
    files = {"body.smd": mesh(bones, TRIANGLES, 1), "phys.smd": mesh(bones, TRIANGLES // 20, 2)}
    for k in range(ANIMATIONS):
        files[f"anims/a{k:02d}.smd"] = animation(bones, 100 + k)
    script = ['$modelname "bench/model.mdl"\n', "$scale 1.5\n", '$body "body" "body.smd"\n']
    for name, parent, pose in bones:
        parent_name = bones[parent][0] if parent >= 0 else ""
        q = [math.degrees(pose[4]), math.degrees(pose[5]), math.degrees(pose[3])]
        values = [v * 1.5 for v in pose[:3]] + q
        script.append(f'$definebone "{name}" "{parent_name}" ' + " ".join(f"{v:.6f}" for v in values) +
                      " 0 0 0 0 0 0\n")
    for k in range(8):
        script.append(f'$attachment "a{k}" "{bones[k * 4][0]}" 1 {k} -2 rotate 10 {k * 7} -30\n')
    script.append('$hboxset "default"\n')
    for k in range(BONES):
        script.append(f'$hbox {k % 8} "{bones[k][0]}" -1 -2 -3 3 2 1\n')
    script.append("$bbox -20 -20 0 20 20 60\n$cbox 0 0 0 0 0 0\n$illumposition 1 2 30\n")
    for k in range(ANIMATIONS):
        script.append(f'$sequence "s{k}" "anims/a{k:02d}" fps 30 loop\n')
    script.append('$collisionmodel "phys.smd" {\n\t$mass 10\n}\n')
    files["model.qc"] = "".join(script)
    for path, text in files.items():
        with open(os.path.join(folder, path), "w") as f:
            f.write(text)


def timed(command, cwd):
    start = time.perf_counter()
    subprocess.run(command, cwd=cwd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start


def main(argv):
    tool = os.path.abspath(argv[1])
    runs = int(argv[2]) if len(argv) > 2 else 11
    folder = argv[3] if len(argv) > 3 else os.path.join(os.environ.get("TMPDIR", "/tmp"), "smd-reflect-model-bench")
    write_model(folder)
    smd_files = ["body.smd", "phys.smd"] + [f"anims/a{k:02d}.smd" for k in range(ANIMATIONS)]
    model = [tool, "--skeleton", "--output-dir", os.path.join(folder, "..", "out_model"), "model.qc"]
    batch = [tool, "--skeleton", "--keep-folders", "--output-dir", os.path.join(folder, "..", "out_batch")] + smd_files
    size = sum(os.path.getsize(os.path.join(folder, f)) for f in smd_files)
    print(f"model: {len(smd_files)} SMD files, {size / 1e6:.1f} MB, and model.qc; {runs} interleaved runs")
    timed(model, folder)
    timed(batch, folder)  # the page cache warm for both
    model_times, batch_times, ratios = [], [], []
    for _ in range(runs):
        m = timed(model, folder)
        b = timed(batch, folder)
        model_times.append(m)
        batch_times.append(b)
        ratios.append(m / b)
    print(f"  the model from its .qc:    median {statistics.median(model_times) * 1000:.1f} ms")
    print(f"  its SMD files in a batch:  median {statistics.median(batch_times) * 1000:.1f} ms")
    print(f"  ratio model / batch: median {statistics.median(ratios):.3f} (runs {min(ratios):.3f} to "
          f"{max(ratios):.3f})")


if __name__ == "__main__":
    main(sys.argv)
