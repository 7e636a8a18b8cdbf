#!/usr/bin/env python3
"""Writes biped.smd (a skinned model on an asymmetric rest pose) and
biped_walk.smd (an animation of it: frames listing some bones, bones at
gimbal lock), the inputs of the same-skeleton golden files. Run it here:
    python3 make_biped.py
then remake the expected files with the tool:
    smd-reflect --same-skeleton biped.smd biped.expected.smd
    smd-reflect --same-skeleton --rest biped.smd biped_walk.smd biped_walk.expected.smd
    smd-reflect --same-skeleton --axis y --rest biped.smd biped_walk.smd biped_walk.axis-y.expected.smd
"""
import math

BONES = [
    ("ValveBiped.Bip01_Pelvis", -1), ("ValveBiped.Bip01_Spine", 0), ("ValveBiped.Bip01_Spine1", 1),
    ("ValveBiped.Bip01_Neck1", 2), ("ValveBiped.Bip01_Head1", 3),
    ("ValveBiped.Bip01_L_Clavicle", 2), ("ValveBiped.Bip01_L_UpperArm", 5), ("ValveBiped.Bip01_L_Forearm", 6),
    ("ValveBiped.Bip01_L_Hand", 7),
    ("ValveBiped.Bip01_R_Clavicle", 2), ("ValveBiped.Bip01_R_UpperArm", 9), ("ValveBiped.Bip01_R_Forearm", 10),
    ("ValveBiped.Bip01_R_Hand", 11),
    ("ValveBiped.Bip01_L_Thigh", 0), ("ValveBiped.Bip01_L_Calf", 13), ("ValveBiped.Bip01_L_Foot", 14),
    ("ValveBiped.Bip01_R_Thigh", 0), ("ValveBiped.Bip01_R_Calf", 16), ("ValveBiped.Bip01_R_Foot", 17),
    ("weapon_bone_R", 12), ("weapon_bone_L", 1), ("mixamorig:LeftEye", 4), ("mixamorig:RightEye", 4),
]

state = 12345


def rand():
    """A uniform number in [0, 1) from a 64-bit LCG: the same everywhere."""
    global state
    state = (state * 6364136223846793005 + 1442695040888963407) % (1 << 64)
    return (state >> 11) / float(1 << 53)


def between(low, high):
    return low + (high - low) * rand()


def nodes():
    lines = ["version 1", "nodes"]
    for i, (name, parent) in enumerate(BONES):
        lines.append('  %d "%s" %d' % (i, name, parent))
    lines.append("end")
    return lines


def bone(i, values):
    return "  %d " % i + " ".join("%.6f" % v for v in values)


def model():
    lines = nodes() + ["skeleton", "time 0"]
    for i in range(len(BONES)):
        lines.append(bone(i, [between(-3, 3) for _ in range(3)] + [between(-1.2, 1.2) for _ in range(3)]))
    lines += ["end", "triangles"]
    for t in range(60):
        lines.append("skin.bmp")
        for c in range(3):
            parent = int(rand() * len(BONES))
            text = "  %d " % parent + " ".join("%.6f" % between(-6, 6) for _ in range(3))
            n = [between(-1, 1) for _ in range(3)]
            size = math.sqrt(sum(x * x for x in n)) or 1
            text += " " + " ".join("%.6f" % (x / size) for x in n)
            text += " %.6f %.6f" % (rand(), rand())
            count = int(rand() * 4)
            if count:
                left = 1000000
                text += " %d" % count
                for k in range(count):
                    weight = left if k + 1 == count else int(rand() * left)
                    left -= weight
                    text += " %d %.6f" % (int(rand() * len(BONES)), weight / 1e6)
            lines.append(text)
    lines.append("end")
    return lines


def walk():
    lines = nodes() + ["skeleton"]
    for f in range(30):
        lines.append("time %d" % f)
        for i in range(len(BONES)):
            if f > 0 and rand() < 0.4:
                continue
            values = [between(-3, 3) for _ in range(3)] + [between(-3.1, 3.1), between(-1.5, 1.5), between(-3.1, 3.1)]
            if rand() < 0.15:
                values[4] = 1.570796 if rand() < 0.5 else -1.570796
            lines.append(bone(i, values))
    lines.append("end")
    return lines


with open("biped.smd", "w", newline="\n") as out:
    out.write("\n".join(model()) + "\n")
with open("biped_walk.smd", "w", newline="\n") as out:
    out.write("\n".join(walk()) + "\n")
