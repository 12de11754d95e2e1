// SPDX-License-Identifier: MIT
// STL models, binary and ASCII: every facet a polygon of its own corners
// with its normal, the pair layout throughout. Internal to the reader.
#pragma once

#include "model/obj_reader/reader_tools.h"
#include "model/obj_reader/reading_log.h"
#include "normals/fast_paths.h"

MESHLARK_BEGIN_NAMESPACE

// A binary STL: an 80-byte header, a little-endian count of facets, then 50
// bytes a facet: its normal, its three corners (twelve little-endian
// floats) and two bytes of attributes, which are read past.
inline const long long stl_header_bytes = 84;
inline const long long stl_facet_bytes = 50;

// Reads the binary STL in the open regular file fd, of size bytes, into
// *m and widens box (xmax, xmin, ymax, ymin, zmax, zmin) with every corner.
// Facets are read as far as the size holds them; a count in the header that
// disagrees, and a cut last facet, are told once. A normal of zero or not
// finite length is made from the corners (of unit length); a coordinate that
// is not finite reads as 0, told.
read_status read_binary_stl(int fd, long long size, reading_log *r,
                            model_records *m, double box[6]);

// Reads the ASCII STL ("solid", then "facet normal ... outer loop, vertex
// lines, endloop, endfacet", "endsolid"; solids may follow one another) in
// the open regular file fd, of size bytes, in two passes (the first counts
// the facets and corners), as read_binary_stl does. A facet
// of more than three corners is a polygon; a facet whose words break the
// form is left empty, the first such told with its line, the rest counted.
read_status read_ascii_stl(int fd, long long size, reading_log *r,
                           model_records *m, double box[6]);

MESHLARK_END_NAMESPACE
