// A reference pass for tests, built on the C library's sscanf and snprintf
// the plain way: it defines what the real pass must write, byte for byte.
#pragma once

#include <string>
#include <string_view>

#include "smd_reflect.h"

// sscanf with the vertex format on `text` (up to its first NUL); true when
// nine values were read and the bone index fits 32 bits.
bool reference_scan(const std::string& text, smd_vertex_t* vertex, size_t* consumed);

// snprintf with the vertex format, no line end.
std::string reference_format(const smd_vertex_t& vertex);

// The whole pass on `input`, held in memory.
std::string reference_reflect(std::string_view input);

// The real pass with its input arriving `chunk` bytes at a time, into
// `*output`; returns what reflect_stream returns.
int reflect_in_chunks(std::string_view input, size_t chunk, std::string* output, const smd_options_t& options = {});
