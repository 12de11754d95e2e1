// SPDX-License-Identifier: MIT
// The viewer: what the driver sees of it.
#pragma once

#include <chrono>

#include "model/mesh.h"
#include "model/obj_reader/reader_tools.h"
#include "viewer/thumbnail_fit.h"

// Fits the model's bounding box into the window, opens the window and sets
// the lighting. Ends the program with status 1 when the window cannot open.
void init_display(double xmax, double xmin, double ymax, double ymin,
                  double zmax, double zmin);

// Hands the model to the viewer and runs the main loop; never returns.
void draw(face_struct *faces, int num_faces, int normals);

// Off-screen pictures, for programs that save what the viewer draws: each
// draws one frame of the model with the viewer's lighting and drawing into
// a picture in memory (the off-screen toolkit, no display) and gives its
// pixels through *pixels, *w and *h: four bytes a pixel (red, green, blue,
// alpha), rows from the top, valid until the next picture. Each returns
// null, or a short text saying why nothing could be drawn. Call one of
// them once per process.

// A thumbnail of size x size on a transparent background, with picture
// rules of its own: the faces with depth and shading, the line and point
// elements, or the vertices as points when the file has nothing else; seen
// as thumbnail_view says, with up the model's up axis. The faces go to GL in
// pieces, and between two pieces the clock is read: past deadline the drawing
// stops and says so. Also says why when nothing would be drawn. Faces with
// normals of the file's are drawn in as many parts at once, each in a GL
// context and by a thread of its own, where parts is more than 1 and the
// parts can start, and the view in as many shares; the picture is the
// same.
const char *draw_thumbnail(const model_records &model, up_axis up, int size,
                           int parts,
                           std::chrono::steady_clock::time_point deadline,
                           const unsigned char **pixels, int *w, int *h);

// The thumbnail's view of what it draws: fit_thumbnail on the box of the
// vertices drawn, narrowed by fit_outline to their outline; *cloud set when
// that is every vertex, drawn as points. Null, or why nothing would be
// drawn. Worked out in as many shares at once, each by a thread of its own
// where one starts: the same view whatever their number.
const char *thumbnail_view(const model_records &model, up_axis up,
                           thumbnail_fit *fit, bool *cloud, int shares);

// How many vertices the thumbnail of model sends through GL's vertex
// stage at most (three for each of its triangles, shared or not, two for
// each segment of its lines, one for each point), counted only up to just
// past limit.
long long thumbnail_vertices(const model_records &model, long long limit);

// Whether the current GL context names the extension, as a whole word of
// its list (GL_ARB_sync is not GL_ARB_sync_more).
bool has_extension(const char *name);

// The viewer's first frame as its window shows it: 320 x 480, the viewer's
// own fit, black background.
const char *draw_first_frame(face_struct *faces, int num_faces, int normals,
                             const double box[6], const unsigned char **pixels,
                             int *w, int *h);
