#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes the hostile model files of tests/hostile/corpus/.

One file per kind of bad input the reader must survive. The files are
committed; this script documents how the binary ones (NUL bytes, byte-order
marks, UTF-16, random bytes) were made and rewrites them all byte for byte.
The expected outcome of each file is in hostile_test.cpp.
"""

import gzip
import os
import random
import struct
import sys

TRIANGLE = "v 0 0 0\nv 1 0 0\nv 0 1 0\n"


def one_page(head, last_line, page=4096):
    """head, a comment padded so that the file is one page, and last_line."""
    return head + "x" * (page - len(head) - 1 - len(last_line)) + "\n" + last_line


def corpus():
    files = {}

    # Numbers that resolve outside the vertex list, in every direction.
    files["range_past_end.obj"] = TRIANGLE + (
        "f 1 2 3\n"
        "f 1 2 4\n"
        "t 1 2 3 4\n"
        "q 4\n"
        "f 1 2 3\n"
    )
    files["range_before_start.obj"] = TRIANGLE + (
        "f -1 -2 -3\n"
        "f -1 -2 -4\n"
        "f 0 -3 -2\n"
        "f -2147483648 1 2\n"
        "f 1 2 3\n"
    )
    files["range_empty_list.obj"] = (
        "# a model without a single vertex line\n"
        "f 1 2 3\n"
        "f 0\n"
        "f -1\n"
        "t 1 2 3 4\n"
    )
    files["range_int_overflow.obj"] = TRIANGLE + (
        "f 1 2 3\n"
        "f 1 2 2147483648\n"
        "f 1 2 99999999999999999999999\n"
        "f 1 2 -99999999999999999999999\n"
        "f 2147483647 1 2\n"
        "f 3 2 1\n"
    )
    # Normal numbers outside the normal list; 0 and -1 are its last entry.
    files["range_normals.obj"] = TRIANGLE + (
        "vn 0 0 1\n"
        "vn 0 0 -1\n"
        "f 1//1 2//2 3//1\n"
        "f 1//3 2//1 3//1\n"
        "f 1//-3 2//1 3//1\n"
        "f 1/1/2 2/1/0 3/1/-1\n"
        "f 1/1/1 2/1/9 3/1/1\n"
        "f 1 2 3\n"
    )
    # Texture numbers index nothing and are never range-checked.
    files["range_texture.obj"] = TRIANGLE + (
        "f 1/99 2/-99 3/0\n"
        "f 1/99999999999999999999 2/1 3/1\n"
    )
    # More bad faces than the reader warns about one by one.
    files["range_many.obj"] = TRIANGLE + "f 1 2 9\n" * 14 + "f 1 2 3\n"

    # Corners that are not one of the four shapes, or do not share one.
    files["malformed_corners.obj"] = TRIANGLE + "v 1 1 0\n" + (
        "f 1 2 3 # 4\n"
        "f 1.0 2 3\n"
        "f 1a2 2 3\n"
        "f //1 2 3\n"
        "f 1/2/3/4 2/2/3 3/2/3\n"
        "f 1 2/1 3\n"
        "f 1// 2// 3//\n"
        "f 1- 2 3\n"
        "f - 1 2 3\n"
        "f 1 2 3#4\n"
        "f -1-2 1 2\n"
        "f 1 2 3\n"
    )
    # One-corner lines in each form, in a file with normals.
    files["one_corner.obj"] = (
        "v 0 0 0\n"
        "vn 0 0 1\n"
        "f 1/1/1\n"
        "t 1\n"
        "q 1/1\n"
        "f 1//1\n"
    )

    # Normal numbers in a file without normal lines.
    files["normals_missing_vn.obj"] = TRIANGLE + "f 1//5 2//6 3//7\n"
    files["normals_missing_vtn.obj"] = TRIANGLE + "f 1/1/5 2/1/6 3/1/-9\n"

    # Vertex and normal lines with fewer than three numbers.
    files["short_lines.obj"] = (
        "v 1 2\n"
        "v 3\n"
        "v\n"
        "vn 0 1\n"
        "vn\n"
        "f 1//1 2//2 3//1\n"
    )
    # Coordinates that are not finite numbers.
    files["nonfinite.obj"] = (
        "v nan 1 2\n"
        "v 1 inf 2\n"
        "v -Infinity 1e999 -1e999\n"
        "v NAN 0 0\n"
        "vn 0 0 nan\n"
        "f 1//1 2//1 3//1 4//1\n"
    )

    # Coordinates at the ends of the double range: their triangle normals
    # overflow or underflow, and must still come out finite.
    files["extreme_coordinates.obj"] = (
        "v 1e200 0 0\n"
        "v 0 1e200 0\n"
        "v 0 0 0\n"
        "v 1e-200 0 0\n"
        "v 0 1e-200 0\n"
        "v 1.7976931348623157e308 -1.7976931348623157e308 4.9e-324\n"
        "f 1 2 3\n"
        "f 3 4 5\n"
        "t 1 6 3 2\n"
    )

    # Lines longer than the old 253- and 599-character pieces. Each comment
    # holds what looks like a vertex or face line exactly where a piece would
    # begin.
    pad253 = "#" + "x" * 252
    pad599 = pad253 + "x" * (599 - 253)
    long_face = "f" + " 1 2 3" * 140
    long_strip = "t" + " 1 2 3" * 110
    files["long_lines.obj"] = TRIANGLE + (
        pad253 + "v 9 9 9\n"
        + pad599 + "f 1 2 3 " + "y" * 300 + "\n"
        + "v" + " " * 700 + "7 8 9\n"
        + long_face + "\n"
        + long_strip + "\n"
        + "q" + " 3" * 400 + "\n"
    )

    # Face and vertex lines out of order: a face names vertices whose lines
    # come later.
    files["forward_refs.obj"] = (
        "f 1 2 3\n"
        "v 0 0 0\n"
        "v 1 0 0\n"
        "v 0 1 0\n"
        "v 1 1 0\n"
        "f 2 4 3\n"
    )
    # A continuation line before any polygon or strip.
    files["leading_continuation.obj"] = (
        "v 1 1 1\n"
        "v 2 1 1\n"
        "v 1 2 1\n"
        "v 2 2 1\n"
        "q 2 3 4\n"
        "f 1 2 3\n"
    )
    # Face lines with and without texture numbers in a file without normals.
    files["mixed_last_texture.obj"] = TRIANGLE + "f 1 2 3\nf 1/1 2/1 3/1\n"
    files["mixed_last_plain.obj"] = TRIANGLE + "f 1/1 2/1 3/1\nf 1 2 3\n"
    # The last face line, emptied, still sets the flag by its first corner;
    # the faces kept must follow it.
    files["mixed_last_emptied.obj"] = TRIANGLE + "f 1/1 2/1 3/1\nf 1 2 9\n"
    files["mixed_last_emptied_texture.obj"] = TRIANGLE + "f 1 2 3\nf 1/1 2/1 9/1\n"

    # NUL bytes: after a vertex's numbers, as a line's first byte, in a
    # comment and glued to a face's last corner.
    files["nul_bytes.obj"] = (
        "v 0 0 0\0 junk\n"
        "\0v 5 5 5\n"
        "v 1 0 0\n"
        "v 0 1 0\n"
        "# \0 f 1 2 3\n"
        "f 1 2 3\0\n"
        "f 1 2 3\n"
    )
    # A byte-order mark at the start is skipped; one later starts no line.
    bom = "\ufeff"
    files["bom_utf8.obj"] = bom + TRIANGLE + bom + "v 9 9 9\nf 1 2 3\n"
    utf16_text = TRIANGLE + "f 1 2 3\n"
    files["utf16le.obj"] = b"\xff\xfe" + utf16_text.encode("utf-16-le")
    files["utf16be.obj"] = b"\xfe\xff" + utf16_text.encode("utf-16-be")

    # The same text in UTF-16 without the mark, and in UTF-32 with and
    # without it: read as 8-bit text, with one warning.
    files["utf16le_nobom.obj"] = utf16_text.encode("utf-16-le")
    files["utf16be_nobom.obj"] = utf16_text.encode("utf-16-be")
    files["utf32le.obj"] = b"\xff\xfe\0\0" + utf16_text.encode("utf-32-le")
    files["utf32be_nobom.obj"] = utf16_text.encode("utf-32-be")

    # Models the fit cannot bring to single precision: too small (a tiny
    # and a subnormal extent) and too large.
    files["extent_tiny.obj"] = "v 1e-38 0 0\nv 0 -1e-38 0\nv 0 0 0\nf 1 2 3\n"
    files["extent_subnormal.obj"] = "v 4e-310 0 0\nv 0 4e-310 0\nv 0 0 0\nf 1 2 3\n"
    files["extent_huge.obj"] = "v 1e38 0 0\nv 0 1e38 0\nv 0 0 0\nf 1 2 3\n"

    # What files made by other programs hold: negative numbers meant to
    # count back from the face line (each part's vertices just before its
    # faces), kinds of vertex line other than "v", indented lines, and
    # normal numbers on every face of a file without normal lines.
    files["relative_per_part.obj"] = (
        "v 0 0 0\nv 1 0 0\nv 0 1 0\n"
        "f -3 -2 -1\n"
        "v 5 0 0\nv 6 0 0\nv 5 1 0\n"
        "f -3 -2 -1\n"
        "f 1 2 0\n"
    )
    files["vertex_kinds.obj"] = TRIANGLE + (
        "vp 0.5 0.5\n"
        "vw 1 2 3\n"
        "v2 3 4\n"
        "f 1 2 3\n"
    )
    files["indented.obj"] = TRIANGLE + (
        "  v 9 9 9\n"
        "\tf 1 2 3\n"
        "   # a comment\n"
        "f 1 2 3\n"
        " t 1 2 3\n"
    )
    files["normals_missing_many.obj"] = TRIANGLE + "f 1//1 2//1 3//1\n" * 12

    # Line ends: carriage returns alone (one long line), CR LF, white space
    # other than blanks between corners, no final newline.
    files["cr_only.obj"] = TRIANGLE.replace("\n", "\r") + "f 1 2 3\r"
    files["cr_only_comment.obj"] = (
        "# written on an old Mac\r" + TRIANGLE.replace("\n", "\r") + "f 1 2 3\r")
    files["crlf.obj"] = (TRIANGLE + "f 1 2 3\n").replace("\n", "\r\n")
    files["whitespace.obj"] = TRIANGLE + (
        "f\t1\t2\t3\n"
        "f 1\v2\f3\n"
        "f  1 \t 2\r3 \n"
    )
    files["no_newline_face.obj"] = TRIANGLE + "f 1 2 3"
    files["no_newline_vertex.obj"] = "f 1 2 3\nv 0 0 0\nv 1 0 0\nv 0 1 0"

    # Files of exactly one page whose last line, without a newline, ends in
    # a number: reading past the end of a mapped file's text would leave the
    # mapping.
    files["page_end_face.obj"] = one_page(TRIANGLE + "#", "f 1 2 3")
    files["page_end_vertex.obj"] = one_page("f 1 2 3\nv 0 0 0\nv 1 0 0\n#", "v 0 1 2345")

    # Line ("l") and point ("p") elements, which are not drawn: alone, and
    # beside a face.
    files["lines_points_only.obj"] = TRIANGLE + "l 1 2 3\np 1\np 2 3\n"
    files["lines_points_faces.obj"] = TRIANGLE + "l 1 2\nf 1 2 3\nlod 1\np 3\n"

    # gzip text, read decompressed: whole, cut short, and with its check
    # of the text wrong.
    packed = gzip.compress((TRIANGLE + "f 1 2 3\n").encode(), mtime=0)
    files["gzip_whole.obj"] = packed
    files["gzip_cut.obj"] = packed[: len(packed) // 2]
    files["gzip_check.obj"] = packed[:-8] + bytes([packed[-8] ^ 0x55]) + packed[-7:]

    files["empty.obj"] = ""
    rng = random.Random(20240611)
    files["random.bin"] = bytes(rng.randrange(256) for _ in range(4096))
    files.update(stl_files())
    files.update(ply_files())
    return files


def stl_binary(header, count, facets, tail=b""):
    """A binary STL: each facet its normal and three corners, twelve floats."""
    out = header.ljust(80, b" ") + struct.pack("<I", count)
    for f in facets:
        out += struct.pack("<12f", *f) + b"\0\0"
    return out + tail


NAN, INF = float("nan"), float("inf")
FACET = (0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0)


def stl_files():
    files = {}
    # A count of 2^32 - 1 in a header that starts with "solid", two facets:
    # the two are read, the count told.
    files["stl_count_huge.stl"] = stl_binary(b"solid liar", 0xFFFFFFFF,
                                             [FACET, FACET])
    # The last facet cut after 20 of its 50 bytes.
    files["stl_cut.stl"] = stl_binary(b"", 3, [FACET, FACET]) + \
        stl_binary(b"", 0, [FACET])[84:104]
    # Normals that are not numbers, zero or infinite, and a corner that is
    # no finite number.
    files["stl_nonfinite.stl"] = stl_binary(b"", 3, [
        (NAN, NAN, NAN) + FACET[3:],
        (0, INF, 0) + FACET[3:],
        (0, 0, 0, INF, 0, 0) + FACET[6:],
    ])
    # ASCII: a facet with a word out of place, one with a number that is
    # none, one with two corners, then the text ends inside a facet.
    good = ("facet normal 0 0 1\n outer loop\n  vertex 0 0 0\n"
            "  vertex 1 0 0\n  vertex 0 1 0\n endloop\nendfacet\n")
    files["stl_ascii_broken.stl"] = (
        "solid broken\n" + good +
        good.replace("outer loop", "outer lop") +
        good.replace("vertex 1 0 0", "vertex 1 x 0") +
        good.replace("  vertex 0 1 0\n", "") + good +
        "facet normal 0 0 1\n outer loop\n  vertex 0 0 0\n")
    # Words between the facets that begin none, and a solid with no end.
    files["stl_ascii_stray.stl"] = (
        "solid stray\n" + good + "garbage here\n" + good +
        "endsolid stray\nsolid second\n" + good)
    # What a reading in parts could take for facets: a solid whose name is
    # a whole facet, an endsolid whose name holds facet words, CRLF line
    # ends, and a text that ends right after its last facet's word.
    crlf = good.replace("\n", "\r\n")
    files["stl_ascii_named.stl"] = (
        "solid facet normal 0 0 1 outer loop vertex 9 9 9 vertex 9 9 9 "
        "vertex 9 9 9 endloop endfacet\r\n" + crlf + crlf +
        "endsolid facet vertex\r\nsolid b\r\n" + crlf[:-2])
    # Every facet of the form read in parts, in the forms files write it:
    # tabs, CRLF, numbers with a sign, an exponent or no point, a zero
    # normal, two solids, no line end after the last facet.
    files["stl_ascii_tight.stl"] = (
        "solid tight\r\nfacet normal 0 0 0\r\nouter loop\r\n"
        "\tvertex 0 0 0\r\n\tvertex 1e0 -0 0.0\r\n\tvertex +0 1.000 0\r\n"
        "endloop\r\nendfacet\r\nendsolid tight\r\nsolid again\r\n" +
        crlf + crlf[:-2])
    return files


def ply_files():
    files = {}
    xyz = "property float x\nproperty float y\nproperty float z\n"
    corners = "property list uchar int vertex_indices\n"
    head = "ply\nformat %s 1.0\n"
    # 2^31 vertices announced in a file of a few bytes: refused before any
    # allocation.
    files["ply_count_huge.ply"] = (
        head % "binary_little_endian" + "element vertex 2147483648\n" + xyz +
        "end_header\n").encode() + bytes(36)
    # An element of no properties, a billion times: nothing to read, and no
    # time spent on it; then a triangle.
    files["ply_empty_elements.ply"] = (
        head % "ascii" + "element nothing 1000000000000\n" +
        "element vertex 3\n" + xyz + "element face 1\n" + corners +
        "end_header\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n")
    # A header line of no kind, and a header that never ends.
    files["ply_bad_header.ply"] = (
        head % "ascii" + "element vertex 3\n" + xyz + "propery float w\n" +
        "end_header\n0 0 0\n1 0 0\n0 1 0\n")
    files["ply_no_end.ply"] = head % "ascii" + "element vertex 3\n" + xyz
    # Faces before the vertices they name, numbers out of range (past the
    # end, negative), a list of 2^32 - 1 items in a short file.
    files["ply_faces_first.ply"] = (
        head % "ascii" + "element face 3\n" + corners + "element vertex 3\n" +
        xyz + "end_header\n3 0 1 2\n3 0 1 3\n3 -1 0 1\n"
        "0 0 0\n1 0 0\n0 1 0\n")
    big = (head % "binary_big_endian" + "element vertex 3\n" + xyz +
           "element face 2\nproperty list uint int vertex_indices\n" +
           "end_header\n").encode()
    big += struct.pack(">9f", 0, 0, 0, 1, 0, 0, 0, 1, 0)
    big += struct.pack(">I3i", 3, 0, 1, 2) + struct.pack(">I", 0xFFFFFFFF)
    files["ply_list_huge.ply"] = big
    # A binary body cut inside its last face.
    cut = (head % "binary_little_endian" + "element vertex 3\n" + xyz +
           "element face 2\n" + corners + "end_header\n").encode()
    cut += struct.pack("<9f", 0, 0, 0, 1, 0, 0, 0, 1, 0)
    cut += struct.pack("<B3i", 3, 0, 1, 2) + struct.pack("<B2i", 3, 0, 1)
    files["ply_cut.ply"] = cut
    return files


def main():
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")
    if len(sys.argv) > 1:
        out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for name, content in corpus().items():
        if isinstance(content, str):
            content = content.encode("utf-8")
        with open(os.path.join(out, name), "wb") as f:
            f.write(content)


if __name__ == "__main__":
    main()
