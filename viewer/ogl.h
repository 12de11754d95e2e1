// SPDX-License-Identifier: MIT
// The viewer: what the driver sees of it.
#pragma once

#include "model/mesh.h"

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

// A thumbnail of size x size: the whole box (xmax, xmin, ymax, ymin, zmax,
// zmin) centred and scaled so that its larger side across the picture
// fills most of it, every depth kept, on a transparent background.
const char *draw_thumbnail(face_struct *faces, int num_faces, int normals,
                           const double box[6], int size,
                           const unsigned char **pixels, int *w, int *h);

// The viewer's first frame as its window shows it: 320 x 480, the viewer's
// own fit, black background.
const char *draw_first_frame(face_struct *faces, int num_faces, int normals,
                             const double box[6], const unsigned char **pixels,
                             int *w, int *h);
