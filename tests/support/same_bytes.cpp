/*
 * Compares two byte strings for a gtest assertion and, when they differ, finds the first differing
 * offset and shows the line around it from each text, with unprintable bytes escaped. A separate
 * float comparison works on bit patterns, so 0 and -0 differ, while two NaNs need only share a
 * sign.
 */
#include "same_bytes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The line around `offset`, escaped and cut to a readable length.
std::string line_at(std::string_view text, size_t offset)
{
    // The backward search starts one byte before the offset, so an offset that sits on a newline
    // belongs to the line which that newline ends.
    size_t begin = text.rfind('\n', offset == 0 ? 0 : offset - 1);
    begin = begin == std::string_view::npos || offset == 0 ? 0 : begin + 1;
    size_t end = std::min(text.find('\n', offset), text.size());
    std::string_view line = text.substr(begin, std::min<size_t>(end - begin, 200));
    std::string shown;
    for (char c : line) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u < 0x7f && c != '\\') {
            shown += c;
        } else {
            static const char hex[] = "0123456789abcdef";
            shown += c == '\r' ? "\\r" : c == '\t' ? "\\t" : c == '\\' ? "\\\\" : std::string("\\x") + hex[u >> 4] + hex[u & 15];
        }
    }
    return '"' + shown + '"';
}

}  // namespace

testing::AssertionResult same_bytes(const char* got_expression, const char* want_expression, std::string_view got,
                                    std::string_view want)
{
    if (got == want)
        return testing::AssertionSuccess();
    // Only the shorter length is compared, which keeps mismatch inside both texts. When one is a
    // prefix of the other, the offset is the shorter size: 3 for "abc" and "abcd".
    size_t offset = static_cast<size_t>(std::mismatch(got.begin(), got.begin() + static_cast<ptrdiff_t>(std::min(got.size(), want.size())), want.begin()).first - got.begin());
    size_t line = 1 + static_cast<size_t>(std::count(want.begin(), want.begin() + static_cast<ptrdiff_t>(offset), '\n'));
    return testing::AssertionFailure() << got_expression << " and " << want_expression << " differ at byte " << offset
                                       << ", line " << line << " (sizes " << got.size() << " and " << want.size()
                                       << ")\n  got:  " << line_at(got, offset) << "\n  want: " << line_at(want, offset);
}

bool same_bits(float a, float b)
{
    if (std::isnan(a) || std::isnan(b))
        return std::isnan(a) && std::isnan(b) && std::signbit(a) == std::signbit(b);
    return std::memcmp(&a, &b, sizeof a) == 0;
}
