// SPDX-License-Identifier: MIT
// Mesa's compiled shaders, which a run without Mesa's shader cache pays
// for in full: the cheaper compile such a run asks for. Internal to the
// thumbnailer.
#pragma once

// The folder of compiled shaders Mesa keeps from earlier runs, as Mesa
// finds it from these (each null when not set, home the user's home from
// the password database): MESA_SHADER_CACHE_DIR's mesa_shader_cache, else
// XDG_CACHE_HOME's, else the home's .cache/mesa_shader_cache. Empty when
// the cache is off (MESA_SHADER_CACHE_DISABLE true) or there is no home.
// Does not look at the disk.
const char *shader_cache_folder(const char *disable, const char *dir,
                                const char *xdg_cache, const char *home);

// Where Mesa's cache folder holds no index (a sandbox without the user's
// home, such as GNOME's, a first run, the cache off), tells llvmpipe to
// compile its shaders without the optimisation passes, unless the picture
// has more pixels than 1024 square or GALLIVM_PERF is set already. Call
// before the first EGL call.
void choose_shader_compile(long long pixels);

// The most vertices a thumbnail sends for which llvmpipe's vertex stage is
// interpreted rather than compiled (see choose_vertex_stage). The manual
// page gives it.
constexpr long long largest_interpreted = 3000;

// For a thumbnail of at most largest_interpreted vertices, tells llvmpipe
// to run its vertex stage interpreted (DRAW_USE_LLVM=0), unless that is set
// already: its compile is the larger part of a run without the shader
// cache. Whatever the cache, so that a picture is the same with or
// without it. Call before the first EGL call; never for the window's
// picture, whose pixels it would move.
void choose_vertex_stage(long long vertices);
