// SPDX-License-Identifier: MIT
// The one switch between the fast paths of the reader and of normal
// generation and their plain reference code; here, in the lower of the two
// libraries, so that both include it. Each fast path is a sibling of the
// plain function it replaces,
// chosen at one named point in its file under MESHLARK_FAST_PATHS; built
// with MESHLARK_FAST_PATHS=0 (the reference library, or the whole program
// with the CMake option off) every choice takes the plain code.
#pragma once

#ifndef MESHLARK_FAST_PATHS
#define MESHLARK_FAST_PATHS 1
#endif

#if defined(MESHLARK_REFERENCE_LIBRARY) && MESHLARK_FAST_PATHS
#error "the reference library is built with the fast paths off"
#endif

// The reference library (meshlark_model_reference, with
// meshlark_normals_reference) is built from the same sources with the fast
// paths off and MESHLARK_REFERENCE_LIBRARY defined: its functions are then
// in the namespace meshlark_reference, so a test or the fuzzer can link it
// beside the program's own library and compare the two. The records and
// the reader's result types stay outside, shared by both.
#ifdef MESHLARK_REFERENCE_LIBRARY
#define MESHLARK_BEGIN_NAMESPACE namespace meshlark_reference {
#define MESHLARK_END_NAMESPACE }
#else
#define MESHLARK_BEGIN_NAMESPACE
#define MESHLARK_END_NAMESPACE
#endif

// The vector code, a switch of its own: with MESHLARK_SIMD=0 the fast
// paths keep all but their SSE2 and AVX2 code, as on machines without them
// (the digit words, the mapped file, the huge-page blocks).
#ifndef MESHLARK_SIMD
#define MESHLARK_SIMD 1
#endif

// SSE2 vector code: x86-64 with the fast paths and the vector code on.
#if MESHLARK_FAST_PATHS && MESHLARK_SIMD && defined(__SSE2__) && \
    defined(__x86_64__)
#define MESHLARK_SSE2 1
#else
#define MESHLARK_SSE2 0
#endif

// AVX2 vector code: built on x86-64 with the fast paths and the vector code
// on, in functions of its own, and run only where the processor has AVX2.
#if MESHLARK_FAST_PATHS && MESHLARK_SIMD && defined(__x86_64__)
#define MESHLARK_AVX2 1
#else
#define MESHLARK_AVX2 0
#endif
