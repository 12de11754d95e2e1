// The one switch between the reader's fast paths and its plain reference
// code. Each fast path is a sibling of the plain function it replaces,
// chosen at one named point in its file under MESHLARK_FAST_PATHS; built
// with MESHLARK_FAST_PATHS=0 (the reference library, or the whole program
// with the CMake option off) every choice takes the plain code.
#pragma once

#ifndef MESHLARK_FAST_PATHS
#define MESHLARK_FAST_PATHS 1
#endif

// SSE2 vector code: x86-64 with the fast paths on.
#if MESHLARK_FAST_PATHS && defined(__SSE2__) && defined(__x86_64__)
#define MESHLARK_SSE2 1
#else
#define MESHLARK_SSE2 0
#endif
