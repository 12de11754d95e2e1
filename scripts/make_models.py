#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes Meshlark's sample models into models/.

    python3 scripts/make_models.py [OUTPUT-FOLDER]

Every model is centred on the origin (the viewer scales about the origin and
does not move the model) and keeps a modest depth, since only x and y are
scaled to fit the window. The viewer draws without a depth test, in file
order, so the faces of the closed models are written from the farthest to the
nearest as seen from the start view (looking down -z): the picture is right
before the model is turned. Faces wind counter-clockwise seen from outside,
so generated and given normals point outward.
"""

import math
import os
import sys


def rotate(p, ax, ay):
    """Turns point p by ax degrees about x, then ay degrees about y."""
    x, y, z = p
    a, b = math.radians(ax), math.radians(ay)
    y, z = y * math.cos(a) - z * math.sin(a), y * math.sin(a) + z * math.cos(a)
    x, z = x * math.cos(b) + z * math.sin(b), -x * math.sin(b) + z * math.cos(b)
    return (x, y, z)


def num(v):
    s = "%.5f" % v
    s = s.rstrip("0").rstrip(".")
    return "0" if s in ("-0", "") else s


def triple(p):
    return " ".join(num(c) for c in p)


def centred(points):
    """Moves points so that their bounding box is centred on the origin."""
    mid = [(max(p[k] for p in points) + min(p[k] for p in points)) / 2
           for k in range(3)]
    return [tuple(p[k] - mid[k] for k in range(3)) for p in points]


def far_to_near(faces, points):
    """Sorts faces (lists of vertex indices) by the depth of their centre."""
    def depth(face):
        return sum(points[i][2] for i in face) / len(face)
    return sorted(faces, key=depth)


def cube():
    """A cube with one normal line per side and v//n corners."""
    corners = [(x, y, z) for x in (-1, 1) for y in (-1, 1) for z in (-1, 1)]
    # Each side: its outward normal and its corners, counter-clockwise
    # seen from outside.
    sides = [
        ((1, 0, 0), [(1, -1, -1), (1, 1, -1), (1, 1, 1), (1, -1, 1)]),
        ((-1, 0, 0), [(-1, -1, -1), (-1, -1, 1), (-1, 1, 1), (-1, 1, -1)]),
        ((0, 1, 0), [(-1, 1, -1), (-1, 1, 1), (1, 1, 1), (1, 1, -1)]),
        ((0, -1, 0), [(-1, -1, -1), (1, -1, -1), (1, -1, 1), (-1, -1, 1)]),
        ((0, 0, 1), [(-1, -1, 1), (1, -1, 1), (1, 1, 1), (-1, 1, 1)]),
        ((0, 0, -1), [(-1, -1, -1), (-1, 1, -1), (1, 1, -1), (1, -1, -1)]),
    ]
    turn = (25, -35)
    points = [rotate(c, *turn) for c in corners]
    lines = ["# Meshlark sample: a cube with given normals (v//n corners)"]
    lines += ["v " + triple(p) for p in points]
    normals = [rotate(n, *turn) for n, _ in sides]
    lines += ["vn " + triple(n) for n in normals]
    faces = []
    for k, (_, quad) in enumerate(sides):
        faces.append(([corners.index(c) for c in quad], k))
    faces.sort(key=lambda f: sum(points[i][2] for i in f[0]) / 4)
    for quad, k in faces:
        lines.append("f " + " ".join("%d//%d" % (i + 1, k + 1) for i in quad))
    return lines


def torus():
    """A closed torus of triangles in the vertex form: normals generated."""
    big, small, around, across = 1.0, 0.36, 48, 20
    points = []
    for i in range(around):
        u = 2 * math.pi * i / around
        for j in range(across):
            v = 2 * math.pi * j / across
            r = big + small * math.cos(v)
            p = (r * math.cos(u), r * math.sin(u), small * math.sin(v))
            points.append(rotate(p, -35, 20))
    faces = []
    for i in range(around):
        for j in range(across):
            a = i * across + j
            b = ((i + 1) % around) * across + j
            c = ((i + 1) % around) * across + (j + 1) % across
            d = i * across + (j + 1) % across
            faces += [[a, b, c], [a, c, d]]
    lines = ["# Meshlark sample: a torus without normals (vertex form)"]
    lines += ["v " + triple(p) for p in points]
    for f in far_to_near(faces, points):
        lines.append("f " + " ".join(str(i + 1) for i in f))
    return lines


def ribbon():
    """Three wavy, twisting bands as triangle strips, each a "t" line carried
    on by "q" lines; normals generated in strip order."""
    steps, per_line, half = 60, 12, 0.25
    points, strips = [], []
    for y0, phase in [(0.75, 0.0), (0.0, 1.3), (-0.75, 2.6)]:
        corners = []
        for s in range(steps + 1):
            x = -1.5 + 3.0 * s / steps
            y = y0 + 0.12 * math.sin(2.5 * x + phase)
            z = 0.15 * math.sin(2.0 * x + phase)
            # The band turns about its length by up to 70 degrees either
            # way, so the light falls on it at changing angles.
            twist = 1.2 * math.sin(1.8 * x + phase)
            dy, dz = half * math.cos(twist), half * math.sin(twist)
            # Upper edge first: strip order then gives normals toward +z.
            for sign in (1, -1):
                points.append((x, y + sign * dy, z + sign * dz))
                corners.append(len(points))
        strips.append(corners)
    lines = ["# Meshlark sample: ribbons written as t strips and q lines"]
    lines += ["v " + triple(p) for p in centred(points)]
    for corners in strips:
        for k in range(0, len(corners), per_line):
            kind = "t" if k == 0 else "q"
            lines.append(kind + " " + " ".join(map(str, corners[k:k + per_line])))
    return lines


def globe():
    """A sphere with texture coordinates and normals: v/t/n corners."""
    radius, around, across = 1.2, 32, 16
    lines = ["# Meshlark sample: a globe with v/t/n corners"]
    points, normals, index = [], [], {}
    for j in range(across + 1):
        theta = math.pi * j / across
        for i in range(around + 1):
            phi = 2 * math.pi * i / around
            n = (math.sin(theta) * math.cos(phi), math.cos(theta),
                 math.sin(theta) * math.sin(phi))
            n = rotate(n, 20, 0)
            index[(i, j)] = len(points)
            points.append(tuple(radius * c for c in n))
            normals.append(n)
            lines.append("v " + triple(points[-1]))
    for j in range(across + 1):
        for i in range(around + 1):
            lines.append("vt %s %s" % (num(i / around), num(1 - j / across)))
    lines += ["vn " + triple(n) for n in normals]
    faces = []
    for j in range(across):
        for i in range(around):
            a, b = index[(i, j)], index[(i + 1, j)]
            c, d = index[(i + 1, j + 1)], index[(i, j + 1)]
            if j == 0:
                faces.append([a, c, d])  # a and b are the pole
            elif j == across - 1:
                faces.append([a, b, c])  # c and d are the pole
            else:
                faces.append([a, b, c, d])
    for f in far_to_near(faces, points):
        lines.append("f " + " ".join("%d/%d/%d" % (k + 1, k + 1, k + 1)
                                     for k in f))
    return lines


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..",
                                                             "models")
    os.makedirs(out, exist_ok=True)
    for name, make in [("cube", cube), ("torus", torus), ("ribbon", ribbon),
                       ("globe", globe)]:
        with open(os.path.join(out, name + ".obj"), "w") as f:
            f.write("\n".join(make()) + "\n")


if __name__ == "__main__":
    main()
