#!/usr/bin/env python3
"""Renders a model and its mirror, made by the tool, side by side as a PNG.

    python3 examples/render_mirror.py build/smd-reflect examples/letter_f.smd docs/mirror.png

The tool writes the mirror of MODEL into a temporary file; both are drawn in
one scene, the mirror on the left, with the mirror plane x = 0 (grey, seen
through) between them, seen from the front and a little from above. Back
faces are not drawn, so a mirror whose winding was not reversed would show
its inside. A small z-buffer renderer of its own: needs Python 3 alone.
"""
import math
import os
import struct
import subprocess
import sys
import tempfile
import zlib

MATERIAL_COLOURS = [(214, 142, 64), (76, 128, 196), (112, 170, 96), (190, 90, 110)]


def triangles(path):
    """The triangles of an SMD model: (material, [three (position, normal)])."""
    found = []
    with open(path, encoding="utf-8", errors="replace") as model:
        lines = [line.strip() for line in model]
    in_triangles = False
    i = 0
    while i < len(lines):
        line = lines[i]
        if line == "triangles":
            in_triangles = True
        elif line == "end":
            in_triangles = False
        elif in_triangles and i + 3 < len(lines):
            corners = []
            for vertex in lines[i + 1:i + 4]:
                fields = [float(v) for v in vertex.split()[1:7]]
                corners.append((fields[0:3], fields[3:6]))
            found.append((line, corners))
            i += 3
        i += 1
    return found


def turn(point, yaw, pitch):
    """The point as the camera sees it: x right, y away, z up."""
    x, y, z = point
    x, y = x * math.cos(yaw) - y * math.sin(yaw), x * math.sin(yaw) + y * math.cos(yaw)
    y, z = y * math.cos(pitch) - z * math.sin(pitch), y * math.sin(pitch) + z * math.cos(pitch)
    return x, y, z


def write_png(path, width, height, rows):
    """Rows of (r, g, b) bytes as an 8-bit RGB PNG."""
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    raw = b"".join(b"\0" + bytes(row) for row in rows)
    with open(path, "wb") as png:
        png.write(b"\x89PNG\r\n\x1a\n")
        png.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        png.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        png.write(chunk(b"IEND", b""))


def render(models, plane, out_path, width=640, supersample=3):
    yaw, pitch = math.radians(-28), math.radians(16)
    light = (-0.45, -0.75, 0.5)
    norm = math.sqrt(sum(c * c for c in light))
    light = tuple(c / norm for c in light)
    materials = {}
    faces = []  # (three points as seen, colour, opacity)
    for model in models:
        for material, corners in triangles(model):
            colour = MATERIAL_COLOURS[materials.setdefault(material, len(materials)) % len(MATERIAL_COLOURS)]
            seen = [turn(position, yaw, pitch) for position, _ in corners]
            a, b, c = seen
            u = [b[k] - a[k] for k in range(3)]
            v = [c[k] - a[k] for k in range(3)]
            # The face's own normal, from its winding (counter-clockwise
            # seen from outside): facing the camera when it points at -y.
            n = (u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0])
            if n[1] >= 0:
                continue
            length = math.sqrt(sum(k * k for k in n)) or 1.0
            bright = 0.3 + 0.7 * max(0.0, sum(n[k] * light[k] for k in range(3)) / length)
            faces.append((seen, tuple(min(255, int(channel * bright)) for channel in colour), 1.0))
    (y0, y1), (z0, z1) = plane
    quad = [turn(p, yaw, pitch) for p in ((0, y0, z0), (0, y1, z0), (0, y1, z1), (0, y0, z1))]
    glass = [([quad[0], quad[1], quad[2]], (150, 150, 150), 0.3), ([quad[0], quad[2], quad[3]], (150, 150, 150), 0.3)]

    points = [p for face in faces + glass for p in face[0]]
    left, right = min(p[0] for p in points), max(p[0] for p in points)
    bottom, top = min(p[2] for p in points), max(p[2] for p in points)
    margin = 0.06 * (right - left)
    left, right, bottom, top = left - margin, right + margin, bottom - margin, top + margin
    big_width = width * supersample
    scale = big_width / (right - left)
    big_height = int((top - bottom) * scale)
    depth = [[math.inf] * big_width for _ in range(big_height)]
    image = [[(255, 255, 255)] * big_width for _ in range(big_height)]

    def draw(face, opaque):
        seen, colour, opacity = face
        xy = [((p[0] - left) * scale, (top - p[2]) * scale, p[1]) for p in seen]
        (ax, ay, ad), (bx, by, bd), (cx, cy, cd) = xy
        area = (bx - ax) * (cy - ay) - (by - ay) * (cx - ax)
        if area == 0:
            return
        for py in range(max(0, int(min(ay, by, cy))), min(big_height, int(max(ay, by, cy)) + 1)):
            sy = py + 0.5
            row_depth, row = depth[py], image[py]
            for px in range(max(0, int(min(ax, bx, cx))), min(big_width, int(max(ax, bx, cx)) + 1)):
                sx = px + 0.5
                wa = ((bx - sx) * (cy - sy) - (by - sy) * (cx - sx)) / area
                wb = ((cx - sx) * (ay - sy) - (cy - sy) * (ax - sx)) / area
                wc = 1.0 - wa - wb
                if wa < 0 or wb < 0 or wc < 0:
                    continue
                d = wa * ad + wb * bd + wc * cd
                if d >= row_depth[px]:
                    continue
                if opaque:
                    row_depth[px] = d
                    row[px] = colour
                else:
                    old = row[px]
                    row[px] = tuple(int(old[k] * (1 - opacity) + colour[k] * opacity) for k in range(3))

    for face in faces:
        draw(face, True)
    for face in glass:  # after every solid face: it shows what lies behind it
        draw(face, False)

    height = big_height // supersample
    rows = []
    n = supersample * supersample
    for y in range(height):
        row = []
        for x in range(width):
            total = [0, 0, 0]
            for dy in range(supersample):
                line = image[y * supersample + dy]
                for dx in range(supersample):
                    r, g, b = line[x * supersample + dx]
                    total[0] += r
                    total[1] += g
                    total[2] += b
            row.extend(t // n for t in total)
        rows.append(row)
    write_png(out_path, width, height, rows)


def main():
    if len(sys.argv) != 4:
        sys.exit("usage: render_mirror.py TOOL MODEL OUT.png")
    tool, model, out_path = sys.argv[1:]
    with tempfile.TemporaryDirectory() as work:
        mirror = os.path.join(work, "mirror.smd")
        subprocess.run([tool, "--quiet", model, mirror], check=True)
        render([model, mirror], ((-1.2, 1.2), (-0.4, 5.6)), out_path)


if __name__ == "__main__":
    main()
