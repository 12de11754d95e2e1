// SPDX-License-Identifier: MIT
// The fuzz targets' checks of the reader, one per target, for the targets
// themselves and for the regression replay, which runs them all. Each takes
// one input, reads it and aborts with a message on the first fault.
#pragma once

#include <cstddef>
#include <cstdint>

// The fast target: the input, as a file in memory, read once by the
// program's reader and once by the reference; the model must be sound and
// both readings the same, messages included.
int check_read_once(const uint8_t *data, size_t size);

// The input through a pipe, which the reader copies into memory, against
// the same input read as a file: the same model and the same messages.
int check_piped(const uint8_t *data, size_t size);

// The input after its first byte as the text of a gzip file made of valid
// members (the first byte chooses how many, the level, optional header
// fields, an empty member, a file or a pipe): read decompressed, the same
// model and the same messages as the text read as a plain file.
int check_gzipped(const uint8_t *data, size_t size);

// The input as a file that grows between the two passes: the reading must
// fail with its one message.
int check_changed(const uint8_t *data, size_t size);

// The input read by readobj, the program's own entry, which ends the
// process on a failure: it must return, with the counts, the normals flag
// and the messages of read_records.
int check_readobj(const uint8_t *data, size_t size);

// STL and PLY: the input's first byte, when below 5, puts a start of one
// of the formats before the rest (an ASCII PLY header's first lines, a
// whole binary PLY header of either byte order, an ASCII STL's first words,
// a binary STL's header with a count that matches the size), so that the
// fuzzer works on bodies the readers take; any other input is read as it
// is. Then as check_read_once and check_piped.
int check_formats(const uint8_t *data, size_t size);
