// The viewer: what the driver sees of it.
#pragma once

#include "model/mesh.h"

// Fits the model's bounding box into the window, opens the window and sets
// the lighting. Ends the program with status 1 when the window cannot open.
void init_display(double xmax, double xmin, double ymax, double ymin,
                  double zmax, double zmin);

// Hands the model to the viewer and runs the main loop; never returns.
void draw(face_struct *faces, int num_faces, int normals);
