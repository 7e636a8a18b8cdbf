// The keyword scanner's kernels, for keyword_scan.cpp: each moves `p`,
// `start`, `count` and `taken` on over whole blocks of its width as the
// portable loop does byte by byte (see lines_before_keyword), and returns
// the keyword line it stops at, null when it stops at none.
#pragma once

#include <cstddef>
#include <cstdint>

#include "numbers/cpu.h"

namespace smd_internal {

// Whether the whole line at `line` (its end found before `end`) is a
// keyword line; true too when it has no line end there (it is not taken).
bool keyword_line_at(const char* line, const char* end);

#if SMD_X86_64
const char* keyword_scan_sse2(const char*& p, const char* end, unsigned& start, uint64_t& count, const char*& taken);
const char* keyword_scan_avx2(const char*& p, const char* end, unsigned& start, uint64_t& count, const char*& taken);
const char* keyword_scan_avx512(const char*& p, const char* end, unsigned& start, uint64_t& count, const char*& taken);
#endif

}  // namespace smd_internal
