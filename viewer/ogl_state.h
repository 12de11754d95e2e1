// SPDX-License-Identifier: MIT
// The viewer's process-wide state and its routines, for the viewer's own
// files and for tests; the driver sees only viewer/ogl.h.
#pragma once

#include <sys/time.h>
#include <unistd.h>

#include <string>

#include "model/mesh.h"
#include "toolkit/toolkit.h"
#include "viewer/ogl.h"

// The toolkit hands its callbacks no context, so everything that lives from
// one callback to the next is here. Each variable holds its start value from
// process start (noted after it).
extern face_struct *f;  // the model's face array (null); set once by draw
extern int n;           // number of faces in f (0)
extern int nor;         // normals flag (0): non-zero means the pair layout
extern double scale;    // fit scale for x and y (1.0); set once by get_scale
extern double colorx;   // drawing colour sent after every entry (0.0, 1.0, 1.0)
extern double colory;
extern double colorz;
// The fit size and the drag divisor (320 x 480); they never follow the
// window's real size, which only ChangeSize sees.
extern int width;
extern int height;
extern int incpitch;     // rotation about x in whole degrees (0), never wrapped
extern int incyaw;       // rotation about y in whole degrees (0), never wrapped
extern double fov;       // gain of the left drag (60.0), kept within 20 to 140
extern int leftbutton;   // left button held (0)
extern int rightbutton;  // right button held (0)
extern int origy;        // pointer y at the last left or right press (0)
extern int ox;           // last pointer position a drag took into account (0)
extern int oy;
extern struct timeval tm;  // last wall-clock reading (zero)
extern double et;  // frame start in seconds, then the frame's duration (0.0)

// Sets scale once, before the window opens, so that the box (measured from
// the model's origin, not its centre) fits a quarter of the fit size per
// side: shrunk until it does, or enlarged until one side reaches it; zmax and
// zmin play no part. A box with no extent in x and y keeps 1.0.
void get_scale(double xmax, double xmin, double ymax, double ymin, double zmax,
               double zmin);

// Reshape and expose handler: viewport w x h, an orthographic projection in
// which the shorter side spans -100 to 100, then the modelview matrix
// selected and set to identity. A width or height of 0 counts as 1.
void ChangeSize(int w, int h);

// Sets the lighting and clear colour in the current GL context and registers
// the key, mouse and idle bindings.
void SetupRC();

// Display function: one lit frame of the model, swapped, and its time printed
// on standard output as "Time for last frame  = %lf seconds".
void RenderScene();

// One frame's drawing, cleared, turned and moved, without the swap or the
// clock: the window's frame and the saved picture of the first frame alike.
void DrawScene();

// Sends the n faces of f between RenderScene's matrix push and pop.
void RenderHead();

// The colour RenderHead sets before the faces: blue 1.7, beyond 1.0, is
// deliberate; it is the material of the frame's first vertex when the model
// has no normals.
constexpr float first_colour[3] = {1.0f, 1.0f, 1.7f};

// RenderHead's two ways of sending the faces after its set-up: every face its
// own primitive, each strip and polygon whole (the reference); or runs of
// three-corner polygon faces ("f" faces of three corners not continued by a
// "q" face) in one GL_TRIANGLES primitive each, and every other strip or
// polygon through SendInPieces. Both send each entry with the same calls in
// the same order, and look for an Escape, a close or a destroyed window
// (auxCheckQuit) every few thousand entries between primitives, fewer when
// the faces are slow to send; there, while frames are slow (the first, and
// each after a slow one), a renderer that draws inside the program is handed
// each stretch, and one that draws beside it is waited for, looking, when it
// falls behind in a frame that runs long. A run of triangles may then be
// split in two primitives.
void SendFacesPerFace();
void SendFacesBatched();

// Sends faces first to last of f, a strip (mode GL_TRIANGLE_STRIP) or a
// polygon (GL_POLYGON) and the continuations that follow it, with the calls
// and colour of the entries as SendFacesPerFace sends them, in pieces that
// together draw the same triangles with the same corners in the same order as
// the whole would: a strip piece starts at an even corner and repeats the two
// before it, a polygon piece repeats the first corner and the one before.
// colour_before is the colour current before the first entry. Counts
// *entries_left down by each entry; once it has run out, ends the piece at
// the next corner where one can end, calls between() outside any primitive
// (it sets *entries_left anew) and goes on in a new piece.
void SendInPieces(int first, int last, unsigned mode, const float colour[3],
                  const float colour_before[3], int *entries_left,
                  void (*between)());

// RenderScene's hand-over of the frame (glFlush): when the renderer has
// fences, waits until it has drawn the frame, looking for a way out every
// hundredth of a second, so that the swap that follows waits for nothing.
void HandOverFrame();

// Sets the looks back to what they were at process start: what they learnt
// of the renderer and the stretch (for tests).
void ForgetLooks();

// How long the latest frame took in seconds (-1.0 before the first): after a
// fast one the next frame's looks hand nothing over.
extern double last_frame_seconds;

// Timing lines that standard output could not take yet, oldest first. Into a
// pipe or a socket a line is written only when it fits without blocking; a
// regular file, a terminal or a device takes each line at once, as ever.
constexpr int timing_queue_lines = 64;
struct timing_output {
  int fd = STDOUT_FILENO;
  std::string lines[timing_queue_lines];  // a ring: count lines from first
  int first = 0;
  int count = 0;
  size_t written = 0;  // bytes of the first line written already
  long dropped = 0;    // lines dropped since that was last told
  bool error_told = false;
  bool closed = false;  // the reader is gone: no line is kept any more
};
extern timing_output timing_out;  // what RenderScene writes through

// Queues one line (with its newline) and writes what fits. A full queue drops
// its oldest line; the count is told on standard error once lines go on or
// at the end. A closed pipe ends the process by SIGPIPE, or, where SIGPIPE
// is blocked, ends the lines for good, silently; another write error is told
// once and loses the line.
void queue_timing_line(timing_output *out, const char *line);

// Writes what fits of the queue; returns out->fd while lines wait, else -1.
int write_timing_lines(timing_output *out);

// At exit: writes what fits without blocking, then tells what was dropped.
void finish_timing_lines(timing_output *out);

// Input handlers. They change only the state above; the picture follows at
// the next redraw the toolkit makes.
void idle();
void leftdown(AUX_EVENTREC *ev);
void leftup(AUX_EVENTREC *ev);
void rightdown(AUX_EVENTREC *ev);
void rightup(AUX_EVENTREC *ev);
void middledown(AUX_EVENTREC *ev);
void incyaw_sub();
void incyaw_add();
void incpitch_sub();
void incpitch_add();
