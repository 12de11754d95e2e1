// SPDX-License-Identifier: MIT
// The toolkit's window as an off-screen picture: a pbuffer on EGL's
// surfaceless platform with a desktop GL context. No display is needed;
// Mesa draws on a render node where one can be opened (the hardware) and
// with its software rasteriser where none can, as inside a sandbox that
// has nothing but the libraries. There are no events and no pointer.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "toolkit/offscreen.h"
#include "toolkit/platform.h"
#include "toolkit/toolkit_core.h"

// A picture drawn in part by a thread of its own.
struct egl_part {
  EGLSurface surface;
  EGLContext context;
};

struct egl_state {
  EGLDisplay display;
  EGLConfig config;
  EGLSurface surface;
  EGLContext context;
  int width, height;
  const char *failure;                // why the last open failed
  char failure_text[160];             // its words with EGL's error, if any
  std::vector<unsigned char> pixels;  // the last frame, rows from the top
  bool drawn;
  std::vector<egl_part> parts;
};

static egl_state egl = {EGL_NO_DISPLAY, nullptr, EGL_NO_SURFACE,
                        EGL_NO_CONTEXT, 0,       0,
                        nullptr,        {},      {},
                        false,          {}};

// The surfaceless display. It is a client extension of Mesa's; without it
// (another vendor, or no Mesa EGL at all) there is nothing to draw on.
static EGLDisplay surfaceless_display() {
  const char *extensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  if (!list_has_name(extensions, "EGL_MESA_platform_surfaceless"))
    return EGL_NO_DISPLAY;
  auto get_display = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
      eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (get_display == nullptr)
    return EGL_NO_DISPLAY;
  return get_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY,
                     nullptr);
}

// EGL's name for an error code, as its headers spell it.
static const char *egl_error_name(EGLint error) {
  switch (error) {
  case EGL_NOT_INITIALIZED: return "EGL_NOT_INITIALIZED";
  case EGL_BAD_ACCESS: return "EGL_BAD_ACCESS";
  case EGL_BAD_ALLOC: return "EGL_BAD_ALLOC";
  case EGL_BAD_ATTRIBUTE: return "EGL_BAD_ATTRIBUTE";
  case EGL_BAD_CONFIG: return "EGL_BAD_CONFIG";
  case EGL_BAD_CONTEXT: return "EGL_BAD_CONTEXT";
  case EGL_BAD_CURRENT_SURFACE: return "EGL_BAD_CURRENT_SURFACE";
  case EGL_BAD_DISPLAY: return "EGL_BAD_DISPLAY";
  case EGL_BAD_MATCH: return "EGL_BAD_MATCH";
  case EGL_BAD_NATIVE_PIXMAP: return "EGL_BAD_NATIVE_PIXMAP";
  case EGL_BAD_NATIVE_WINDOW: return "EGL_BAD_NATIVE_WINDOW";
  case EGL_BAD_PARAMETER: return "EGL_BAD_PARAMETER";
  case EGL_BAD_SURFACE: return "EGL_BAD_SURFACE";
  case EGL_CONTEXT_LOST: return "EGL_CONTEXT_LOST";
  default: return nullptr;
  }
}

// Gives back the context and the surface the failed open had made, so that
// nothing is left current or half made. The display stays initialised: a
// later open takes it up again, and Mesa's eglTerminate keeps memory of its
// own that a leak checker then reports.
static void close_egl() {
  if (egl.display != EGL_NO_DISPLAY) {
    eglMakeCurrent(egl.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (egl.surface != EGL_NO_SURFACE)
      eglDestroySurface(egl.display, egl.surface);
    if (egl.context != EGL_NO_CONTEXT)
      eglDestroyContext(egl.display, egl.context);
  }
  eglReleaseThread();
  egl.surface = EGL_NO_SURFACE;
  egl.context = EGL_NO_CONTEXT;
}

// Records why the open failed, with the error EGL gives for its last call
// ("no OpenGL context (EGL_BAD_MATCH)"), and cleans up.
static open_result fail(open_result result, const char *why) {
  const EGLint error = eglGetError();
  if (error == EGL_BAD_ALLOC) {
    egl.failure = "out of memory";
  } else if (error == EGL_SUCCESS) {
    egl.failure = why;
  } else {
    const char *name = egl_error_name(error);
    if (name != nullptr)
      std::snprintf(egl.failure_text, sizeof egl.failure_text, "%s (%s)", why,
                    name);
    else
      std::snprintf(egl.failure_text, sizeof egl.failure_text,
                    "%s (EGL error 0x%x)", why, unsigned(error));
    egl.failure = egl.failure_text;
  }
  close_egl();
  return result;
}

open_result platform_open_window(const window_request *request) {
  egl.failure = nullptr;
  if ((request->mode & AUX_INDEX) != 0)
    return fail(OPEN_NO_VISUAL, "colour-index pictures are not drawn");
  egl.display = surfaceless_display();
  if (egl.display == EGL_NO_DISPLAY)
    return fail(OPEN_NO_DISPLAY, "no EGL surfaceless display (Mesa's EGL)");
  if (!eglInitialize(egl.display, nullptr, nullptr))
    return fail(OPEN_NO_DISPLAY, "EGL does not initialise");
  if (!eglBindAPI(EGL_OPENGL_API))
    return fail(OPEN_NO_CONTEXT, "EGL offers no desktop OpenGL");

  // Alpha always, so that a picture can have a transparent background; a
  // depth buffer when the mode asks for one, as a window would have.
  const EGLint depth = (request->mode & AUX_DEPTH) != 0 ? 1 : 0;
  const EGLint config_attributes[] = {EGL_SURFACE_TYPE,
                                      EGL_PBUFFER_BIT,
                                      EGL_RENDERABLE_TYPE,
                                      EGL_OPENGL_BIT,
                                      EGL_RED_SIZE,
                                      8,
                                      EGL_GREEN_SIZE,
                                      8,
                                      EGL_BLUE_SIZE,
                                      8,
                                      EGL_ALPHA_SIZE,
                                      8,
                                      EGL_DEPTH_SIZE,
                                      depth,
                                      EGL_NONE};
  EGLConfig config;
  EGLint configs = 0;
  if (!eglChooseConfig(egl.display, config_attributes, &config, 1, &configs) ||
      configs < 1)
    return fail(OPEN_NO_VISUAL, "no EGL configuration for an RGBA picture");
  egl.config = config;

  // No version asked for: the compatibility profile, which the viewer's
  // fixed-function drawing needs.
  egl.context = eglCreateContext(egl.display, config, EGL_NO_CONTEXT, nullptr);
  if (egl.context == EGL_NO_CONTEXT)
    return fail(OPEN_NO_CONTEXT, "no OpenGL context");
  const EGLint surface_attributes[] = {EGL_WIDTH, request->width, EGL_HEIGHT,
                                       request->height, EGL_NONE};
  egl.surface =
      eglCreatePbufferSurface(egl.display, config, surface_attributes);
  if (egl.surface == EGL_NO_SURFACE)
    return fail(OPEN_NO_VISUAL, "no picture of that size");
  if (!eglMakeCurrent(egl.display, egl.surface, egl.surface, egl.context))
    return fail(OPEN_NOT_CURRENT, "the OpenGL context does not become current");
  egl.width = request->width;
  egl.height = request->height;
  egl.drawn = false;

  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  glClearIndex(0.0f);
  glLoadIdentity();
  return OPEN_OK;
}

bool platform_next_event(platform_event *) { return false; }

bool platform_peek_event(platform_event *) { return false; }

bool platform_take_quit_event(platform_event *) { return false; }

// Nothing can ever arrive; the main loop is not for pictures.
void platform_wait(int) {}

void platform_query_pointer(int *x, int *y) {
  *x = 0;
  *y = 0;
}

// A pbuffer has one buffer: the frame is read back from it when finished.
// Memory for the pixels that cannot be had leaves no frame.
void platform_swap(void) {
  const size_t row = size_t(egl.width) * 4;
  egl.drawn = false;
  try {
    egl.pixels.resize(row * size_t(egl.height));
  } catch (const std::bad_alloc &) {
    std::vector<unsigned char>().swap(egl.pixels);
    return;
  }
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, egl.width, egl.height, GL_RGBA, GL_UNSIGNED_BYTE,
               egl.pixels.data());
  // GL counts rows from the bottom; a picture file from the top.
  for (int y = 0; y < egl.height / 2; ++y) {
    unsigned char *top = egl.pixels.data() + size_t(y) * row;
    unsigned char *bottom =
        egl.pixels.data() + size_t(egl.height - 1 - y) * row;
    std::swap_ranges(top, top + row, bottom);
  }
  egl.drawn = true;
}

void platform_default_reshape(int width, int height) {
  glViewport(0, 0, width, height);
}

const char *platform_display_name(void) { return nullptr; }

const char *auxInitOffscreen(void) {
  if (platform_open_window(&toolkit.request) != OPEN_OK)
    return egl.failure;
  toolkit.reshape = platform_default_reshape;
  toolkit.keys.insert(toolkit.keys.begin(), key_binding{AUX_ESCAPE, auxQuit});
  return nullptr;
}

const unsigned char *auxOffscreenPixels(int *width, int *height) {
  *width = egl.width;
  *height = egl.height;
  return egl.drawn ? egl.pixels.data() : nullptr;
}

void auxCloseOffscreenParts(void) {
  for (const egl_part &part : egl.parts) {
    if (part.surface != EGL_NO_SURFACE)
      eglDestroySurface(egl.display, part.surface);
    if (part.context != EGL_NO_CONTEXT)
      eglDestroyContext(egl.display, part.context);
  }
  egl.parts.clear();
}

const char *auxOpenOffscreenParts(int count) {
  if (egl.context == EGL_NO_CONTEXT)
    return "no picture to draw parts of";
  try {
    egl.parts.reserve(size_t(count));
  } catch (const std::bad_alloc &) {
    return "out of memory";
  }
  const EGLint surface_attributes[] = {EGL_WIDTH, egl.width, EGL_HEIGHT,
                                       egl.height, EGL_NONE};
  for (int i = 0; i < count; ++i) {
    egl_part part = {EGL_NO_SURFACE, EGL_NO_CONTEXT};
    part.context =
        eglCreateContext(egl.display, egl.config, EGL_NO_CONTEXT, nullptr);
    if (part.context != EGL_NO_CONTEXT)
      part.surface =
          eglCreatePbufferSurface(egl.display, egl.config, surface_attributes);
    egl.parts.push_back(part);
    if (part.surface == EGL_NO_SURFACE) {
      const bool memory = eglGetError() == EGL_BAD_ALLOC;
      auxCloseOffscreenParts();
      return memory ? "out of memory" : "no picture for a part";
    }
  }
  return nullptr;
}

bool auxMakeOffscreenPartCurrent(int part) {
  if (part < 0) {
    const bool released = eglMakeCurrent(egl.display, EGL_NO_SURFACE,
                                         EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglReleaseThread();
    return released;
  }
  if (size_t(part) >= egl.parts.size())
    return false;
  const egl_part &p = egl.parts[size_t(part)];
  return eglMakeCurrent(egl.display, p.surface, p.surface, p.context);
}
