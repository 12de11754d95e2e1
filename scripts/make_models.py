#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes Meshlark's sample models into models/: OBJ, STL and PLY.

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
import struct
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


def facets_far_to_near(facets):
    """Sorts facets (lists of corner points) by the depth of their centre."""
    return sorted(facets, key=lambda f: sum(p[2] for p in f) / len(f))


def unit_normal(a, b, c):
    u = [b[k] - a[k] for k in range(3)]
    w = [c[k] - a[k] for k in range(3)]
    n = (u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2],
         u[0] * w[1] - u[1] * w[0])
    length = math.sqrt(sum(x * x for x in n))
    return tuple(x / length for x in n)


def prism(outline, low, high):
    """The closed prism over a counter-clockwise outline (x, y points) from
    z low to z high, as triangles wound outward: a part standing on z, as
    printers take it. The caps are fans about their centre."""
    facets = []
    n = len(outline)
    cx = sum(p[0] for p in outline) / n
    cy = sum(p[1] for p in outline) / n
    for i in range(n):
        (x0, y0), (x1, y1) = outline[i], outline[(i + 1) % n]
        a, b = (x0, y0, low), (x1, y1, low)
        c, d = (x1, y1, high), (x0, y0, high)
        facets += [[a, b, c], [a, c, d]]
        facets.append([(cx, cy, high), (x0, y0, high), (x1, y1, high)])
        facets.append([(cx, cy, low), (x1, y1, low), (x0, y0, low)])
    return facets


def gear_outline(teeth, inner, outer):
    points = []
    for t in range(teeth):
        for k, r in enumerate((inner, outer, outer, inner)):
            a = 2 * math.pi * (t + k / 4.0 + 0.125 * (k in (1, 2))) / teeth
            points.append((r * math.cos(a), r * math.sin(a)))
    return points


def bracket_stl():
    """A small binary STL: a stepped bracket, a base with a raised block,
    standing on z (an STL's up), seen from above by the window."""
    facets = prism([(-1.2, -0.8), (1.2, -0.8), (1.2, 0.8), (-1.2, 0.8)],
                   -0.3, 0.0)
    facets += prism([(-1.2, -0.8), (0.0, -0.8), (0.0, 0.8), (-1.2, 0.8)],
                    0.0, 0.45)
    out = bytearray(b"Meshlark sample: a stepped bracket, z up".ljust(80))
    out += struct.pack("<I", len(facets))
    for f in facets_far_to_near(facets):
        out += struct.pack("<3f", *unit_normal(*f))
        for p in f:
            out += struct.pack("<3f", *p)
        out += b"\0\0"
    return bytes(out)


def gear_stl():
    """An ASCII STL: a gear of twelve teeth standing on z, its facet normals
    given (the text form every slicer reads and writes)."""
    facets = facets_far_to_near(prism(gear_outline(12, 1.05, 1.3), -0.2, 0.2))
    lines = ["solid meshlark_gear"]
    for f in facets:
        lines.append("  facet normal " + triple(unit_normal(*f)))
        lines.append("    outer loop")
        lines += ["      vertex " + triple(p) for p in f]
        lines.append("    endloop")
        lines.append("  endfacet")
    lines.append("endsolid meshlark_gear")
    return ("\n".join(lines) + "\n").encode()


def ply_header(form, vertices, properties, faces):
    lines = ["ply", "format %s 1.0" % form, "comment Meshlark sample",
             "element vertex %d" % vertices]
    lines += ["property %s" % p for p in properties]
    if faces is not None:
        lines += ["element face %d" % faces,
                  "property list uchar int vertex_indices"]
    lines.append("end_header")
    return ("\n".join(lines) + "\n").encode()


def dome_ply():
    """An ASCII PLY with normals: a half sphere of quads, open side down,
    y up (PLY's custom, as OBJ's), its vertex normals given."""
    radius, around, up = 1.3, 32, 8
    points, normals = [], []
    for j in range(up):
        theta = (math.pi / 2) * j / up
        for i in range(around):
            phi = 2 * math.pi * i / around
            normals.append((math.cos(theta) * math.cos(phi), math.sin(theta),
                            math.cos(theta) * math.sin(phi)))
    normals.append((0, 1, 0))  # the pole
    normals = [rotate(n, 25, 0) for n in normals]
    points = [tuple(radius * c for c in n) for n in normals]
    pole = len(points) - 1
    faces = []
    for j in range(up):
        for i in range(around):
            a, b = j * around + i, j * around + (i + 1) % around
            if j == up - 1:
                faces.append([a, pole, b])
            else:
                faces.append([a, a + around, b + around, b])
    shift = (max(p[1] for p in points) + min(p[1] for p in points)) / 2
    points = [(p[0], p[1] - shift, p[2]) for p in points]
    lines = [triple(p) + " " + triple(n) for p, n in zip(points, normals)]
    lines += ["%d %s" % (len(f), " ".join(map(str, f)))
              for f in far_to_near(faces, points)]
    props = ["float x", "float y", "float z", "float nx", "float ny",
             "float nz"]
    return (ply_header("ascii", len(points), props, len(faces)) +
            ("\n".join(lines) + "\n").encode())


def hills_ply():
    """A binary (little-endian) PLY with colours: a field of hills of
    triangles, coloured from green low to white high, normals generated."""
    k = 24
    points, colours = [], []
    for j in range(k):
        for i in range(k):
            x, z = -1.4 + 2.8 * i / (k - 1), -1.4 + 2.8 * j / (k - 1)
            y = 0.35 * math.sin(2.2 * x) * math.cos(1.7 * z)
            points.append(rotate((x, y, z), 35, 0))
            t = (y + 0.35) / 0.7
            colours.append((int(60 + 195 * t), int(140 + 115 * t),
                            int(50 + 205 * t)))
    faces = []
    for j in range(k - 1):
        for i in range(k - 1):
            a = j * k + i
            b, c, d = a + 1, a + k + 1, a + k
            faces += [[a, d, c], [a, c, b]]
    faces = far_to_near(faces, points)
    props = ["float x", "float y", "float z", "uchar red", "uchar green",
             "uchar blue"]
    out = bytearray(ply_header("binary_little_endian", len(points), props,
                               len(faces)))
    for p, c in zip(centred(points), colours):
        out += struct.pack("<3f3B", *p, *c)
    for f in faces:
        out += struct.pack("<B3i", 3, *f)
    return bytes(out)


def cloud_ply():
    """A point cloud, binary big-endian: points on a spiral about a sphere,
    vertices without faces (nothing the window draws; told so)."""
    count = 600
    points = []
    for i in range(count):
        y = 1 - 2 * (i + 0.5) / count
        r = math.sqrt(1 - y * y)
        a = i * math.pi * (3 - math.sqrt(5))
        points.append((1.2 * r * math.cos(a), 1.2 * y, 1.2 * r * math.sin(a)))
    out = bytearray(ply_header("binary_big_endian", count,
                               ["float x", "float y", "float z"], None))
    for p in points:
        out += struct.pack(">3f", *p)
    return bytes(out)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..",
                                                             "models")
    os.makedirs(out, exist_ok=True)
    for name, make in [("cube", cube), ("torus", torus), ("ribbon", ribbon),
                       ("globe", globe)]:
        with open(os.path.join(out, name + ".obj"), "w") as f:
            f.write("\n".join(make()) + "\n")
    for name, make in [("bracket.stl", bracket_stl), ("gear.stl", gear_stl),
                       ("dome.ply", dome_ply), ("hills.ply", hills_ply),
                       ("cloud.ply", cloud_ply)]:
        with open(os.path.join(out, name), "wb") as f:
            f.write(make())


if __name__ == "__main__":
    main()
