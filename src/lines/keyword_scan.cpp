// The keyword scanner: most of a model is lines that pass as they are up
// to the next keyword line. See lines_before_keyword in blocks.h.
#include <cstring>

#include "lines/blocks.h"
#include "lines/keyword_scan.h"
#include "numbers/kernel.h"

namespace smd_internal {

bool keyword_line_at(const char* line, const char* end)
{
    auto* newline = static_cast<const char*>(std::memchr(line, '\n', static_cast<size_t>(end - line)));
    if (!newline)
        return true;  // not whole: not taken here
    size_t text = static_cast<size_t>(newline - line);
    if (text > 0 && line[text - 1] == '\r')
        --text;
    block_t block;
    return keyword_line(line, text, &block);
}

const char* lines_before_keyword(const char* from, const char* end, bool line_start, uint64_t* lines)
{
    const char* p = from;
    const char* taken = from;  // the end of the last whole line passed
    uint64_t count = 0;
    unsigned start = line_start;  // a line starts at p
#if SMD_X86_64
    // Wider blocks first, the rest by the narrower, the last bytes one by one.
    const char* keyword = nullptr;
    if (kernel_includes(kernel_t::avx512))
        keyword = keyword_scan_avx512(p, end, start, count, taken);
    if (!keyword && kernel_includes(kernel_t::avx2))
        keyword = keyword_scan_avx2(p, end, start, count, taken);
    if (!keyword && kernel_includes(kernel_t::sse2))
        keyword = keyword_scan_sse2(p, end, start, count, taken);
    if (keyword) {
        *lines = count;
        return keyword;
    }
#endif
    if (!start) {
        // The rest of a line begun before: taken with its line end.
        auto* line_end = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
        if (!line_end) {
            *lines = count;
            return taken;
        }
        p = taken = line_end + 1;
        ++count;
    }
    while (p < end && !keyword_line_at(p, end)) {
        p = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p))) + 1;
        taken = p;
        ++count;
    }
    *lines = count;
    return taken;
}

}  // namespace smd_internal
