// The mirror onto the same skeleton. See same_skeleton.h.
//
// With column vectors, M the reflection, W_b a bone's model-space transform
// in a frame, R_b its rest transform and p(b) its pair, the new model-space
// transform is W'_b = M·W_p(b)·R_p(b)^-1·M·R_b, and the written local is
// W'_parent^-1·W'_b. A vertex bound to b at rest position v is then posed
// at W'_b·R_b^-1·(M·v') for the mirrored v' = M·u of a vertex u bound to
// p(b): M·W_p(b)·R_p(b)^-1·u, the mirror of where the input poses u.
//
// Built with floating-point contraction off (see bone_math.h): the frames'
// text is the same bytes on every platform.
#include "pass/same_skeleton.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "pass/animation.h"
#include "pass/bone_ids.h"
#include "pass/bone_math.h"
#include "pass/bone_pairs.h"
#include "pass/window.h"
#include "numbers/cpu.h"
#include "numbers/numbers.h"

#if SMD_X86_64
#include <immintrin.h>
#endif

namespace smd_internal {

namespace {

// Below this |cos ry| a rotation is taken as in gimbal lock: rx and rz are
// then one degree of freedom, and rx stays as it was.
constexpr double gimbal_lock = 1e-6;
// Bone positions read past this are refused (the products would leave the
// range of the exact six-decimal text).
constexpr double largest_position = 1e9;
// The input is read this much at a time; a line longer than this can be
// neither a keyword, nor a node, bone or vertex line.
constexpr size_t read_size = 72 * 1024;
static_assert(read_size > smd_max_vertex_line + 2);
// Output handed on at a time: small, since the pass behind keeps its own.
constexpr size_t hand_on = 16 * 1024;
// Blank lines kept inside one skeleton frame, written after its bones.
constexpr size_t most_pending = 64 * 1024;
// The most a written bone line takes: "%3d" of an id, six values, "\r\n".
constexpr size_t bone_line_room = 8 * 24 + 2;
// The nodes are held until they end; real ones take a few dozen KiB.
constexpr size_t most_held = 2 * 1024 * 1024;
// Skeleton blocks after which the output's lines are told by their input
// lines (see line_shift_t): real files have one or two.
constexpr size_t most_shifts = 64 * 1024;
// Written frames are told to the window in runs of about this size (see
// known_run_t), at most most_runs of them ahead of it.
constexpr size_t run_size = 16 * 1024;
constexpr size_t most_runs = 1024;

bool is_blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// ---- transforms ---------------------------------------------------------

// A rigid transform: rotation r (row major) then translation t.
struct transform_t {
    double r[9];
    double t[3];
};

constexpr transform_t identity{{1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 0}};

transform_t compose(const transform_t& a, const transform_t& b)
{
    transform_t c;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            c.r[i * 3 + j] = a.r[i * 3] * b.r[j] + a.r[i * 3 + 1] * b.r[3 + j] + a.r[i * 3 + 2] * b.r[6 + j];
        c.t[i] = a.r[i * 3] * b.t[0] + a.r[i * 3 + 1] * b.t[1] + a.r[i * 3 + 2] * b.t[2] + a.t[i];
    }
    return c;
}

transform_t inverse(const transform_t& a)
{
    transform_t c;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            c.r[i * 3 + j] = a.r[j * 3 + i];
    for (int i = 0; i < 3; ++i)
        c.t[i] = -(c.r[i * 3] * a.t[0] + c.r[i * 3 + 1] * a.t[1] + c.r[i * 3 + 2] * a.t[2]);
    return c;
}

// M·a and a·M for the reflection in the plane where coordinate `axis` is 0.
transform_t reflect_left(transform_t a, int axis)
{
    for (int j = 0; j < 3; ++j)
        a.r[axis * 3 + j] = -a.r[axis * 3 + j];
    a.t[axis] = -a.t[axis];
    return a;
}

transform_t reflect_right(transform_t a, int axis)
{
    for (int i = 0; i < 3; ++i)
        a.r[i * 3 + axis] = -a.r[i * 3 + axis];
    return a;
}

}  // namespace

// The format's rotation of a bone line: translation by p after
// R = Rz(rz)·Ry(ry)·Rx(rx).
void bone_transform(const double values[6], double rotation[9])
{
    double ca, sa, cb, sb, cc, sc;
    bone_sincos(values[3], &sa, &ca);
    bone_sincos(values[4], &sb, &cb);
    bone_sincos(values[5], &sc, &cc);
    rotation[0] = cc * cb;
    rotation[1] = cc * sb * sa - sc * ca;
    rotation[2] = cc * sb * ca + sc * sa;
    rotation[3] = sc * cb;
    rotation[4] = sc * sb * sa + cc * ca;
    rotation[5] = sc * sb * ca - cc * sa;
    rotation[6] = -sb;
    rotation[7] = cb * sa;
    rotation[8] = cb * ca;
}

// The angles (rx, ry, rz) of `rotation`, of the two Euler branches and every
// shift by whole turns the one nearest `reference` (largest component
// difference); at gimbal lock rx is reference[0].
void bone_angles(const double rotation[9], const double reference[3], double angles[3])
{
    const double* r = rotation;
    double cb = std::sqrt(r[0] * r[0] + r[3] * r[3]);
    double b = bone_atan2(-r[6], cb);
    auto nearest = [](double x, double to) {
        constexpr double turn = 2 * pi;
        constexpr double turns_per_radian = 1 / turn;
        return x + turn * std::floor((to - x) * turns_per_radian + 0.5);
    };
    if (cb < gimbal_lock) {
        double a = reference[0];
        double c = r[6] < 0 ? a - bone_atan2(r[1], r[4]) : bone_atan2(-r[1], r[4]) - a;
        angles[0] = a;
        angles[1] = nearest(b, reference[1]);
        angles[2] = nearest(c, reference[2]);
        return;
    }
    double a = bone_atan2(r[7], r[8]);
    double c = bone_atan2(r[3], r[0]);
    double first[3] = {nearest(a, reference[0]), nearest(b, reference[1]), nearest(c, reference[2])};
    double second[3] = {nearest(a + pi, reference[0]), nearest(pi - b, reference[1]), nearest(c + pi, reference[2])};
    double first_gap = 0, second_gap = 0;
    for (int k = 0; k < 3; ++k) {
        first_gap = std::max(first_gap, std::fabs(first[k] - reference[k]));
        second_gap = std::max(second_gap, std::fabs(second[k] - reference[k]));
    }
    std::memcpy(angles, second_gap < first_gap ? second : first, sizeof first);
}

namespace {

transform_t from_values(const double values[6])
{
    transform_t x;
    bone_transform(values, x.r);
    std::memcpy(x.t, values, sizeof x.t);
    return x;
}

// ---- lines --------------------------------------------------------------

struct token_t {
    size_t begin;
    size_t end;
};

// Up to `most` blank-separated tokens; returns how many there are (most + 1
// when there are more).
int split(const char* line, size_t size, token_t* tokens, int most)
{
    int found = 0;
    size_t i = 0;
    for (;;) {
        while (i < size && is_blank(line[i]))
            ++i;
        if (i == size)
            return found;
        if (found == most)
            return most + 1;
        tokens[found].begin = i;
        while (i < size && !is_blank(line[i]))
            ++i;
        tokens[found++].end = i;
    }
}

// [+-]digits, within [-2^31, 2^31).
bool read_integer(const char* text, size_t size, int64_t* value)
{
    size_t i = text[0] == '+' || text[0] == '-';
    if (i == size || size - i > 18)
        return false;
    int64_t n = 0;
    for (size_t k = i; k < size; ++k) {
        if (!is_digit(text[k]))
            return false;
        n = n * 10 + (text[k] - '0');
    }
    *value = text[0] == '-' ? -n : n;
    return true;
}

bool is_word(const char* text, size_t size, const char* word)
{
    size_t length = std::strlen(word);
    return size == length && std::memcmp(text, word, length) == 0;
}

bool only_blanks(const char* text, size_t size)
{
    for (size_t i = 0; i < size; ++i)
        if (!is_blank(text[i]))
            return false;
    return true;
}

// A node line: ID "NAME" PARENT (a name without blanks may stand unquoted).
bool read_node(const char* line, size_t size, int64_t* id, std::string_view* name, int64_t* parent)
{
    size_t i = 0;
    auto skip = [&] {
        while (i < size && is_blank(line[i]))
            ++i;
    };
    auto integer = [&](int64_t* value) {
        skip();
        size_t begin = i;
        while (i < size && !is_blank(line[i]))
            ++i;
        return i > begin && read_integer(line + begin, i - begin, value);
    };
    if (!integer(id))
        return false;
    skip();
    if (i < size && line[i] == '"') {
        size_t begin = ++i;
        while (i < size && line[i] != '"')
            ++i;
        if (i == size)
            return false;
        *name = std::string_view(line + begin, i - begin);
        ++i;
    } else {
        size_t begin = i;
        while (i < size && !is_blank(line[i]))
            ++i;
        if (i == begin)
            return false;
        *name = std::string_view(line + begin, i - begin);
    }
    if (!integer(parent))
        return false;
    skip();
    return i == size;
}

// The reader of whole lines from a source.
struct line_reader_t {
    smd_source_t source;
    std::unique_ptr<char[]> data;  // read_size + 1 bytes
    size_t begin = 0;
    size_t end = 0;
    bool ended = false;
    bool in_long = false;  // inside a line longer than read_size
    uint64_t line = 0;  // the number of the line last handed on
};

enum class got_t { line, long_part, end, read_error };

// The next line with its line end, or (long_part) the next part of a line
// too long to be held; `*text` is its size without the line end. A last line
// without a line end is followed by a NUL.
got_t next_line(line_reader_t& r, const char** line, size_t* size, size_t* text)
{
    for (;;) {
        const char* start = r.data.get() + r.begin;
        auto* newline = static_cast<const char*>(std::memchr(start, '\n', r.end - r.begin));
        if (newline || (r.ended && r.begin < r.end) || (r.end - r.begin == read_size)) {
            size_t length = newline ? static_cast<size_t>(newline - start) + 1 : r.end - r.begin;
            *line = start;
            *size = length;
            r.begin += length;
            bool long_part = r.in_long || (!newline && !r.ended);
            r.in_long = long_part && !newline;
            if (!r.in_long)
                ++r.line;
            size_t t = length;
            if (t > 0 && start[t - 1] == '\n') {
                --t;
                if (t > 0 && start[t - 1] == '\r')
                    --t;
            }
            *text = t;
            if (!newline)
                r.data[r.end] = '\0';
            return long_part ? got_t::long_part : got_t::line;
        }
        if (r.ended)
            return got_t::end;
        std::memmove(r.data.get(), start, r.end - r.begin);
        r.end -= r.begin;
        r.begin = 0;
        while (r.end < read_size) {
            ptrdiff_t n = r.source.read(r.source.context, r.data.get() + r.end, read_size - r.end);
            if (n < 0 || static_cast<size_t>(n) > read_size - r.end)
                return got_t::read_error;
            if (n == 0) {
                r.ended = true;
                break;
            }
            r.end += static_cast<size_t>(n);
            if (std::memchr(r.data.get() + r.end - static_cast<size_t>(n), '\n', static_cast<size_t>(n)))
                break;
        }
    }
}

// Whether the whole line at `line` (its end found before `end`) is a
// keyword line; false too when it has no line end there.
bool keyword_line_at(const char* line, const char* end)
{
    auto* newline = static_cast<const char*>(std::memchr(line, '\n', static_cast<size_t>(end - line)));
    if (!newline)
        return true;  // not whole: not taken here
    size_t text = static_cast<size_t>(newline - line);
    if (text > 0 && line[text - 1] == '\r')
        --text;
    section_t block;
    return keyword_line(line, text, &block);
}

#if SMD_X86_64
SMD_TARGET_AVX2 uint64_t lane_sum(__m256i counts)
{
    __m256i sums = _mm256_sad_epu8(counts, _mm256_setzero_si256());
    return static_cast<uint64_t>(_mm256_extract_epi64(sums, 0)) + static_cast<uint64_t>(_mm256_extract_epi64(sums, 1)) +
           static_cast<uint64_t>(_mm256_extract_epi64(sums, 2)) + static_cast<uint64_t>(_mm256_extract_epi64(sums, 3));
}

// copied_lines' loop, 32 bytes at a time where AVX2 runs: moves `p`,
// `start`, `count` and `taken` on as that loop does, and returns the
// keyword line it stops at (null when it stops at none).
SMD_TARGET_AVX2 const char* copied_lines_avx2(const char*& p, const char* end, unsigned& start, uint64_t& count,
                                              const char*& taken)
{
    const __m256i newline = _mm256_set1_epi8('\n'), tab = _mm256_set1_epi8('\t'), four = _mm256_set1_epi8(4);
    const __m256i space = _mm256_set1_epi8(' '), e = _mm256_set1_epi8('e'), n = _mm256_set1_epi8('n');
    const __m256i s = _mm256_set1_epi8('s'), t = _mm256_set1_epi8('t'), v = _mm256_set1_epi8('v');
    __m256i counts = _mm256_setzero_si256();
    int counted = 0;
    for (; end - p >= 32; p += 32) {
        __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        __m256i is_end = _mm256_cmpeq_epi8(bytes, newline);
        auto ends = static_cast<uint32_t>(_mm256_movemask_epi8(is_end));
        uint32_t starts = start | ends << 1;
        start = ends >> 31;
        __m256i control = _mm256_sub_epi8(bytes, tab);
        __m256i may = _mm256_cmpeq_epi8(_mm256_min_epu8(control, four), control);
        may = _mm256_or_si256(may, _mm256_or_si256(_mm256_cmpeq_epi8(bytes, space), _mm256_cmpeq_epi8(bytes, e)));
        may = _mm256_or_si256(may, _mm256_or_si256(_mm256_cmpeq_epi8(bytes, n), _mm256_cmpeq_epi8(bytes, s)));
        may = _mm256_or_si256(may, _mm256_or_si256(_mm256_cmpeq_epi8(bytes, t), _mm256_cmpeq_epi8(bytes, v)));
        for (uint32_t hits = starts & static_cast<uint32_t>(_mm256_movemask_epi8(may)); hits != 0; hits &= hits - 1) {
            auto at = static_cast<unsigned>(std::countr_zero(hits));
            if (keyword_line_at(p + at, end)) {
                count += lane_sum(counts) + static_cast<unsigned>(std::popcount(ends & ((1u << at) - 1)));
                return p + at;
            }
        }
        counts = _mm256_sub_epi8(counts, is_end);
        if (++counted == 255) {
            count += lane_sum(counts);
            counts = _mm256_setzero_si256();
            counted = 0;
        }
        if (ends != 0)
            taken = p + 32 - std::countl_zero(ends);
    }
    count += lane_sum(counts);
    return nullptr;
}

// Byte b may start a keyword line where this holds b at b & 63: \t to \r,
// the space, e, n, s, t and v. Every other slot holds a byte of another
// slot, which no byte matches.
struct keyword_starts_t {
    alignas(64) uint8_t at[64];
};
constexpr keyword_starts_t keyword_starts = [] {
    keyword_starts_t table{};
    for (int i = 0; i < 64; ++i)
        table.at[i] = static_cast<uint8_t>(i ^ 32);
    for (char c : std::string_view("\t\n\v\f\r envst"))
        table.at[c & 63] = static_cast<uint8_t>(c);
    return table;
}();

// copied_lines_avx2's loop 64 bytes at a time where the AVX-512 line kernel
// runs (a byte permute finds the lines to look at closely), with the same
// contract.
SMD_TARGET_AVX512_LANES const char* copied_lines_avx512(const char*& p, const char* end, unsigned& start,
                                                        uint64_t& count, const char*& taken)
{
    const __m512i newline = _mm512_set1_epi8('\n');
    const __m512i may_start = _mm512_load_si512(keyword_starts.at);
    const char* first = p;
    uint64_t lines = 0;
    for (; end - p >= 64; p += 64) {
        __m512i bytes = _mm512_loadu_si512(p);
        uint64_t ends = _mm512_cmpeq_epi8_mask(bytes, newline);
        uint64_t starts = start | ends << 1;
        start = static_cast<unsigned>(ends >> 63);
        uint64_t may = _mm512_cmpeq_epi8_mask(_mm512_maskz_permutexvar_epi8(~__mmask64{0}, bytes, may_start), bytes);
        for (uint64_t hits = starts & may; hits != 0; hits &= hits - 1) {
            auto at = static_cast<unsigned>(_tzcnt_u64(hits));
            if (keyword_line_at(p + at, end)) {
                count += lines + static_cast<uint64_t>(_mm_popcnt_u64(ends & ((uint64_t{1} << at) - 1)));
                return p + at;
            }
        }
        lines += static_cast<uint64_t>(_mm_popcnt_u64(ends));
    }
    count += lines;
    if (lines > 0) {
        const char* line_end = p;
        while (line_end > first && line_end[-1] != '\n')
            --line_end;
        taken = line_end;
    }
    return nullptr;
}
#endif

// The whole lines from `from` before `end` up to the first keyword line,
// which pass as they are in a block of copied lines: where they end, and
// the count of line ends before that in `*lines`. With `line_start` false,
// `from` is inside a line that is no keyword line. Only a line whose first
// byte is a blank or a keyword's first letter is looked at closely; one
// whose end is not before `end` is taken as a keyword line.
const char* copied_lines(const char* from, const char* end, bool line_start, uint64_t* lines)
{
    const char* p = from;
    const char* taken = from;  // the end of the last whole line passed
    uint64_t count = 0;
    unsigned start = line_start;  // a line starts at p
#if SMD_X86_64
    const __m128i newline = _mm_set1_epi8('\n'), tab = _mm_set1_epi8('\t'), four = _mm_set1_epi8(4);
    const __m128i space = _mm_set1_epi8(' '), e = _mm_set1_epi8('e'), n = _mm_set1_epi8('n');
    const __m128i s = _mm_set1_epi8('s'), t = _mm_set1_epi8('t'), v = _mm_set1_epi8('v');
    static const bool avx2 = cpu_features().avx2, avx512 = cpu_features().avx512_lanes;
    if (avx512) {
        if (const char* keyword = copied_lines_avx512(p, end, start, count, taken)) {
            *lines = count;
            return keyword;
        }
    }
    if (avx2) {
        if (const char* keyword = copied_lines_avx2(p, end, start, count, taken)) {
            *lines = count;
            return keyword;
        }
    }
    // Line ends counted in byte lanes (a compare gives -1), summed before
    // a lane can overflow.
    __m128i counts = _mm_setzero_si128();
    int counted = 0;
    auto sum_counts = [&] {
        __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
        count += static_cast<uint64_t>(_mm_cvtsi128_si32(sums)) + static_cast<uint64_t>(_mm_extract_epi16(sums, 4));
        counts = _mm_setzero_si128();
        counted = 0;
    };
    for (; end - p >= 16; p += 16) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        __m128i is_end = _mm_cmpeq_epi8(bytes, newline);
        auto ends = static_cast<unsigned>(_mm_movemask_epi8(is_end));
        unsigned starts = start | (ends << 1 & 0xffff);
        start = ends >> 15;
        __m128i control = _mm_sub_epi8(bytes, tab);  // \t to \r as 0 to 4
        __m128i may = _mm_cmpeq_epi8(_mm_min_epu8(control, four), control);
        may = _mm_or_si128(may, _mm_or_si128(_mm_cmpeq_epi8(bytes, space), _mm_cmpeq_epi8(bytes, e)));
        may = _mm_or_si128(may, _mm_or_si128(_mm_cmpeq_epi8(bytes, n), _mm_cmpeq_epi8(bytes, s)));
        may = _mm_or_si128(may, _mm_or_si128(_mm_cmpeq_epi8(bytes, t), _mm_cmpeq_epi8(bytes, v)));
        for (unsigned hits = starts & static_cast<unsigned>(_mm_movemask_epi8(may)); hits != 0; hits &= hits - 1) {
            auto at = static_cast<unsigned>(std::countr_zero(hits));
            if (keyword_line_at(p + at, end)) {
                sum_counts();
                *lines = count + static_cast<unsigned>(std::popcount(ends & ((1u << at) - 1)));
                return p + at;
            }
        }
        counts = _mm_sub_epi8(counts, is_end);
        if (++counted == 255)
            sum_counts();
        if (ends != 0)
            taken = p + 16 - std::countl_zero(ends << 16);
    }
    sum_counts();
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

bool start_reader(line_reader_t& r, smd_source_t source)
{
    r.source = source;
    r.data.reset(new (std::nothrow) char[read_size + 1]);
    return r.data != nullptr;
}

// A bone line of a frame: ID PX PY PZ RX RY RZ. 0 when it is one, else the
// reason it is not (nullptr when it is no bone line at all).
enum class bone_line_t { bone, other, out_of_range };

// The fields are the number grammar's tokens (numbers.h), each ending at a
// blank or the line's end: an integer, then six decimals (an exponent or
// not; no hexadecimal, inf or nan). `line[size]` ends a token.
bone_line_t read_bone_line(const char* line, size_t size, int64_t* id, double values[6])
{
    const char* at = line;
    const char* end = line + size;
    auto skip = [&] {
        while (at < end && is_blank(*at))
            ++at;
    };
    auto ends_field = [end](const char* p) { return p == end || is_blank(*p); };
    skip();
    const char* past = at < end ? integer_end(at) : nullptr;
    if (!past || !ends_field(past) || !read_integer(at, static_cast<size_t>(past - at), id))
        return bone_line_t::other;
    at = past;
    for (int k = 0; k < 6; ++k) {
        skip();
        if (at == end)
            return bone_line_t::other;
        // Most fields are plain ([-]digits.digits), read in one go.
        past = read_plain_decimal(at, end, &values[k]);
        if (!past) {
            field_class kind;
            past = real_end(at, &kind);
            if (!past || kind != field_class::decimal || !ends_field(past) ||
                !read_decimal(at, static_cast<size_t>(past - at), &values[k]))
                return bone_line_t::other;
        }
        at = past;
    }
    skip();
    if (at != end)
        return bone_line_t::other;
    for (int k = 0; k < 6; ++k) {
        double bound = k < 3 ? largest_position : largest_angle;
        if (!(std::fabs(values[k]) <= bound))
            return bone_line_t::out_of_range;
    }
    return bone_line_t::bone;
}

// ---- the stage ----------------------------------------------------------

// Frames are written with other bone lines than they were read with; every
// other line is handed on as it is. From output line `from` on, up to the
// next shift, each output line is input line `lines` later.
struct line_shift_t {
    uint64_t from;
    int64_t lines;
};

// Written frames the window hands on unread, as known_lines_t: output
// bytes [begin, begin + size), whole lines, none a vertex line.
struct known_run_t {
    uint64_t begin;
    uint64_t size;
    uint64_t lines;
    uint32_t time_lines;
};

struct bone_t {
    bool defined = false;
    bool listed = false;  // in the frame being read
    bool written = false;
    int32_t parent = -1;
    int32_t pair = -1;
    uint64_t node_line = 0;
    std::string name;
    transform_t rest = identity;  // R_b
    transform_t fix = identity;  // R_p(b)^-1·M·R_b
    transform_t local = identity;  // the input's, as last read
    transform_t world = identity;  // W_b
    transform_t mirrored = identity;  // W'_b
    transform_t mirrored_inverse = identity;
    double angles[3] = {0, 0, 0};  // as last written
    int64_t text[6] = {};  // as last written, in millionths
};

}  // namespace

struct same_skeleton_t {
    line_reader_t in;
    mirror_rule_t rule;
    int axis = 0;
    const smd_options_t* options = nullptr;

    std::string out;  // output not yet handed on, from out_begin
    size_t out_begin = 0;
    uint64_t out_offset = 0;  // where `out` starts in the output
    // The input read straight into the pass ends inside a line that is no
    // keyword line.
    bool mid_line = false;
    // The runs of written frames not yet passed by the window: a ring of
    // most_runs, from runs_head, runs_count of them.
    std::unique_ptr<known_run_t[]> runs;
    size_t runs_head = 0;
    size_t runs_count = 0;
    // Nothing is handed on until the nodes have ended (and the rest pose was
    // found to fit them), unless the input is no model.
    bool holding = true;
    bool done = false;
    section_t section = section_t::none;

    std::vector<bone_t> bones;  // by id
    std::vector<int32_t> order;  // defined ids, each after its parent
    // Each id's pair, -1 for an id that is no bone: read by the triangle
    // rule on the workers, through `pass_rule`, once the nodes have ended.
    std::vector<int32_t> pair_table;
    mirror_rule_t* pass_rule = nullptr;
    bool handed_on = false;  // bytes went to the pass before the nodes ended
    bool nodes_seen = false;
    bool nodes_done = false;
    bool rest_known = false;

    bool in_frame = false;
    bool first_written = false;
    std::string frame_head;
    std::unique_ptr<char[]> frame_text;  // room for a bone line of every bone
    std::string pending;  // blank lines inside the frame
    const char* line_end = "\n";
    std::vector<int32_t> listed;
    bool saw_frames = false;
    bool saw_triangles = false;

    // Bone lines read less bone lines written, so far; the changes past
    // each skeleton block, up to most_shifts of them (no line is named past
    // that many).
    int64_t lines_dropped = 0;
    int64_t frame_bones_read = 0;
    std::vector<line_shift_t> shifts;
    bool shifts_full = false;

    bool failed = false;
    smd_error_t error = smd_error_t::none;
    std::string reason;
    uint64_t error_line = 0;
    std::string warnings;
    std::string notes;
    uint64_t bone_lines = 0;
    uint64_t animation_lines = 0;
};

void same_skeleton_free_t::operator()(same_skeleton_t* stage) const { delete stage; }

namespace {

void refuse(same_skeleton_t& s, smd_error_t error, std::string reason, uint64_t line)
{
    if (s.failed)
        return;
    s.failed = true;
    s.error = error;
    s.reason = std::move(reason);
    s.error_line = line;
}

void refuse_line(same_skeleton_t& s, const char* reason) { refuse(s, smd_error_t::bad_model, reason, s.in.line); }

const bone_t* bone_at(const same_skeleton_t& s, int64_t id)
{
    if (id < 0 || static_cast<uint64_t>(id) >= s.bones.size() || !s.bones[static_cast<size_t>(id)].defined)
        return nullptr;
    return &s.bones[static_cast<size_t>(id)];
}

// The nodes as read: each bone's parent defined, no cycle; `order` puts each
// bone after its parent.
bool order_bones(std::vector<bone_t>& bones, std::vector<int32_t>& order, std::string* reason, uint64_t* line)
{
    order.clear();
    std::vector<uint8_t> state(bones.size(), 0);  // 0 new, 1 on the path, 2 placed
    std::vector<int32_t> path;
    for (size_t b = 0; b < bones.size(); ++b) {
        if (!bones[b].defined || state[b] == 2)
            continue;
        path.clear();
        auto at = static_cast<int32_t>(b);
        while (at >= 0 && state[static_cast<size_t>(at)] != 2) {
            const bone_t& bone = bones[static_cast<size_t>(at)];
            if (state[static_cast<size_t>(at)] == 1) {
                *reason = "the bone's parents form a cycle";
                *line = bone.node_line;
                return false;
            }
            state[static_cast<size_t>(at)] = 1;
            path.push_back(at);
            int32_t parent = bone.parent;
            if (parent >= 0 && (static_cast<size_t>(parent) >= bones.size() || !bones[static_cast<size_t>(parent)].defined)) {
                *reason = "the bone's parent is not among the nodes";
                *line = bone.node_line;
                return false;
            }
            at = parent;
        }
        for (size_t k = path.size(); k-- > 0;) {
            state[static_cast<size_t>(path[k])] = 2;
            order.push_back(path[k]);
        }
    }
    return true;
}

void compute_fix(same_skeleton_t& s)
{
    for (int32_t b : s.order) {
        bone_t& bone = s.bones[static_cast<size_t>(b)];
        const bone_t& partner = s.bones[static_cast<size_t>(bone.pair)];
        bone.fix = compose(reflect_right(inverse(partner.rest), s.axis), bone.rest);
    }
    s.rest_known = true;
}

// Model-space transforms of a rest pose's bones in its own hierarchy.
bool rest_worlds(const smd_rest_bone_t* rest, size_t count, std::vector<transform_t>& worlds)
{
    worlds.assign(count, identity);
    std::vector<uint8_t> done(count, 0);
    std::vector<size_t> path;
    for (size_t b = 0; b < count; ++b) {
        path.clear();
        size_t at = b;
        while (!done[at]) {
            if (path.size() > count)
                return false;  // a cycle
            path.push_back(at);
            int32_t parent = rest[at].parent;
            if (parent < 0)
                break;
            if (static_cast<size_t>(parent) >= count)
                return false;
            at = static_cast<size_t>(parent);
        }
        for (size_t k = path.size(); k-- > 0;) {
            size_t bone = path[k];
            if (done[bone])
                continue;
            transform_t local = identity;
            if (rest[bone].posed) {
                double values[6] = {rest[bone].position[0], rest[bone].position[1], rest[bone].position[2],
                                    rest[bone].rotation[0], rest[bone].rotation[1], rest[bone].rotation[2]};
                local = from_values(values);
            }
            int32_t parent = rest[bone].parent;
            worlds[bone] = parent < 0 ? local : compose(worlds[static_cast<size_t>(parent)], local);
            done[bone] = 1;
        }
    }
    return true;
}

void end_nodes(same_skeleton_t& s)
{
    s.nodes_done = true;
    s.holding = false;
    std::string reason;
    uint64_t line = 0;
    if (!order_bones(s.bones, s.order, &reason, &line)) {
        refuse(s, smd_error_t::bad_model, reason, line);
        return;
    }
    // Pairs among the defined bones, by their position in `order`.
    std::vector<std::string_view> names;
    for (int32_t b : s.order)
        names.push_back(s.bones[static_cast<size_t>(b)].name);
    std::vector<given_pair_t> given;
    for (size_t k = 0; k < s.options->pair_count; ++k)
        given.push_back({s.options->pairs[k].first, s.options->pairs[k].second});
    std::vector<int32_t> pair(names.size());
    pairing_notes_t notes;
    pair_bones(names.data(), names.size(), given.data(), given.size(), pair.data(), &notes);
    for (size_t k = 0; k < s.order.size(); ++k)
        s.bones[static_cast<size_t>(s.order[k])].pair = s.order[static_cast<size_t>(pair[k])];
    // The workers read the table from the first vertex line on, and no byte
    // has reached them yet: the stage held everything until here.
    if (s.handed_on) {
        refuse(s, smd_error_t::bad_model, "the nodes come after more than 2 MiB of other lines", s.in.line);
        return;
    }
    s.frame_text.reset(new char[s.bones.size() * bone_line_room]);
    s.pair_table.assign(s.bones.size(), -1);
    for (int32_t b : s.order)
        s.pair_table[static_cast<size_t>(b)] = s.bones[static_cast<size_t>(b)].pair;
    s.pass_rule->bone_pair = s.pair_table.data();
    s.pass_rule->bone_pair_count = s.pair_table.size();
    note_kept_bones(*s.pass_rule);
    if (!notes.unpaired.empty())
        s.warnings += "no partner found for " + notes.unpaired + " (pair them with --pair NAME=NAME)\n";
    if (!notes.missing.empty())
        s.notes += "--pair names no bone here: " + notes.missing + " (ignored)\n";
    std::string pairs;
    for (int32_t b : s.order) {
        const bone_t& bone = s.bones[static_cast<size_t>(b)];
        if (bone.pair > b) {
            pairs += pairs.empty() ? "" : ", ";
            pairs += bone.name + " = " + s.bones[static_cast<size_t>(bone.pair)].name;
        }
    }
    s.notes += "bone pairs: " + (pairs.empty() ? std::string("none") : pairs) + "\n";

    if (s.options->rest_count > 0) {
        std::vector<transform_t> worlds;
        const smd_rest_bone_t* rest = s.options->rest;
        size_t count = s.options->rest_count;
        if (!rest_worlds(rest, count, worlds)) {
            refuse(s, smd_error_t::rest_pose, "the rest pose's parents are not a tree", 0);
            return;
        }
        std::vector<std::string_view> rest_names(count);
        for (size_t k = 0; k < count; ++k)
            rest_names[k] = std::string_view(rest[k].name, strnlen(rest[k].name, sizeof rest[k].name));
        for (int32_t b : s.order) {
            bone_t& bone = s.bones[static_cast<size_t>(b)];
            int32_t found = find_bone(rest_names.data(), count, bone.name);
            if (found < 0) {
                refuse(s, smd_error_t::rest_pose, "the rest pose has no bone \"" + bone.name + "\"", bone.node_line);
                return;
            }
            bone.rest = worlds[static_cast<size_t>(found)];
        }
        compute_fix(s);
    }
}

void take_node(same_skeleton_t& s, const char* line, size_t text)
{
    int64_t id, parent;
    std::string_view name;
    if (only_blanks(line, text))
        return;
    if (!read_node(line, text, &id, &name, &parent))
        return refuse_line(s, "not a node line (ID \"NAME\" PARENT)");
    if (id < 0 || static_cast<uint64_t>(id) >= smd_max_bones)
        return refuse_line(s, "bone id out of range (at most 2047)");
    if (name.size() > smd_max_bone_name)
        return refuse_line(s, "bone name longer than 255 bytes");
    if (parent < -1 || parent >= static_cast<int64_t>(smd_max_bones))
        return refuse_line(s, "the bone's parent is not among the nodes");
    auto index = static_cast<size_t>(id);
    if (index >= s.bones.size())
        s.bones.resize(index + 1);
    bone_t& bone = s.bones[index];
    if (bone.defined)
        return refuse_line(s, "bone id defined twice");
    bone.defined = true;
    bone.parent = static_cast<int32_t>(parent);
    bone.name.assign(name);
    bone.node_line = s.in.line;
}

char* put_bone(char* at, int32_t id, const int64_t text[6], const char* line_end)
{
    int64_t n = id;
    char digits[12];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n > 0);
    for (int pad = count; pad < 3; ++pad)
        *at++ = ' ';  // as "%3d", like the vertex lines
    while (count > 0)
        *at++ = digits[--count];
    for (int k = 0; k < 6; ++k) {
        *at++ = ' ';
        at = put_millionths(at, text[k]);
    }
    *at = line_end[0];
    at[1] = line_end[1];
    return at + (line_end[1] ? 2 : 1);
}

// Adds a frame written at output bytes [begin, begin + size) to the known
// runs: to the last one where it follows on from it and that is still
// short. Past most_runs the frame is left to the pass.
void note_run(same_skeleton_t& s, uint64_t begin, uint64_t size, uint64_t lines, bool time_line)
{
    if (s.runs_count > 0) {
        known_run_t& last = s.runs[(s.runs_head + s.runs_count - 1) % most_runs];
        if (last.begin + last.size == begin && last.size < run_size) {
            last.size += size;
            last.lines += lines;
            last.time_lines += time_line;
            return;
        }
    }
    if (s.runs_count == most_runs)
        return;
    s.runs[(s.runs_head + s.runs_count) % most_runs] = {begin, size, lines, time_line};
    ++s.runs_count;
}

// known_lines_t's find over the stage's runs; those the window has passed
// are dropped.
size_t find_known(void* context, uint64_t at, size_t read, uint64_t* lines, uint32_t* time_lines, uint64_t* next)
{
    auto& s = *static_cast<same_skeleton_t*>(context);
    auto run = [&s](size_t k) -> known_run_t& { return s.runs[(s.runs_head + k) % most_runs]; };
    // Runs the window has reached the inside of, or passed, are no use.
    while (s.runs_count > 0 && run(0).begin < at) {
        s.runs_head = (s.runs_head + 1) % most_runs;
        --s.runs_count;
    }
    *next = s.runs_count > 0 ? run(0).begin : UINT64_MAX;
    *lines = 0;
    *time_lines = 0;
    uint64_t end = at;
    size_t whole = 0;
    while (whole < s.runs_count && run(whole).begin == end && end + run(whole).size - at <= read) {
        end += run(whole).size;
        *lines += run(whole).lines;
        *time_lines += run(whole).time_lines;
        ++whole;
    }
    s.runs_head = (s.runs_head + whole) % most_runs;
    s.runs_count -= whole;
    return static_cast<size_t>(end - at);
}

// Writes the frame read so far.
void end_frame(same_skeleton_t& s)
{
    if (!s.in_frame || s.failed)
        return;
    s.in_frame = false;
    bool first = !s.first_written;
    // The input's model-space transforms.
    for (int32_t b : s.order) {
        bone_t& bone = s.bones[static_cast<size_t>(b)];
        const transform_t* parent = bone.parent >= 0 ? &s.bones[static_cast<size_t>(bone.parent)].world : nullptr;
        if (first && !bone.listed) {
            // Not in the first frame: at rest under its parent (the file's
            // own first frame, as rest pose, leaves it where its parent is).
            bone.local = !s.rest_known ? identity : parent ? compose(inverse(*parent), bone.rest) : bone.rest;
        }
        bone.world = parent ? compose(*parent, bone.local) : bone.local;
    }
    if (!s.rest_known) {
        for (int32_t b : s.order)
            s.bones[static_cast<size_t>(b)].rest = s.bones[static_cast<size_t>(b)].world;
        compute_fix(s);
    }
    for (int32_t b : s.order) {
        bone_t& bone = s.bones[static_cast<size_t>(b)];
        bone.mirrored = reflect_left(compose(s.bones[static_cast<size_t>(bone.pair)].world, bone.fix), s.axis);
        bone.mirrored_inverse = inverse(bone.mirrored);
    }
    uint64_t frame_begin = s.out_offset + s.out.size();
    uint64_t frame_lines = 1;
    s.out += s.frame_head;
    char* frame_end = s.frame_text.get();
    for (size_t b = 0; b < s.bones.size(); ++b) {
        bone_t& bone = s.bones[b];
        if (!bone.defined)
            continue;
        transform_t local = bone.parent >= 0
                                ? compose(s.bones[static_cast<size_t>(bone.parent)].mirrored_inverse, bone.mirrored)
                                : bone.mirrored;
        double angles[3];
        bone_angles(local.r, bone.angles, angles);
        double values[6] = {local.t[0], local.t[1], local.t[2], angles[0], angles[1], angles[2]};
        int64_t text[6];
        for (int k = 0; k < 6; ++k) {
            if (!(std::fabs(values[k]) < largest_written)) {
                refuse(s, smd_error_t::bad_model, "the mirrored bone leaves the range of its values", s.in.line);
                return;
            }
            text[k] = millionths(values[k]);
        }
        bool write = first || s.bones[static_cast<size_t>(bone.pair)].listed ||
                     std::memcmp(text, bone.text, sizeof text) != 0;
        if (!write)
            continue;
        std::memcpy(bone.text, text, sizeof text);
        std::memcpy(bone.angles, angles, sizeof angles);
        frame_end = put_bone(frame_end, static_cast<int32_t>(b), text, s.line_end);
        ++frame_lines;
        ++s.bone_lines;
        --s.lines_dropped;
    }
    s.lines_dropped += s.frame_bones_read;
    s.frame_bones_read = 0;
    s.out.append(s.frame_text.get(), static_cast<size_t>(frame_end - s.frame_text.get()));
    // A time line the window would not hold whole stays with the pass.
    if (s.frame_head.size() <= longest_held_line)
        note_run(s, frame_begin, s.out_offset + s.out.size() - frame_begin, frame_lines,
                 counts_as_time_line(s.frame_head.data(), s.frame_head.size()));
    s.first_written = true;
    for (int32_t b : s.listed)
        s.bones[static_cast<size_t>(b)].listed = false;
    s.listed.clear();
    s.out += s.pending;
    s.pending.clear();
}

void take_frame_line(same_skeleton_t& s, const char* line, size_t size, size_t text)
{
    token_t tokens[2];
    int count = split(line, text, tokens, 1);
    if (count >= 1 && is_word(line + tokens[0].begin, tokens[0].end - tokens[0].begin, "time")) {
        if (!s.nodes_done)
            return refuse_line(s, "a skeleton frame before any nodes");
        end_frame(s);
        s.in_frame = true;
        s.saw_frames = true;
        s.frame_head.assign(line, size);
        s.line_end = size - text == 2 ? "\r\n" : "\n";
        if (size == text)
            s.frame_head += '\n';
        return;
    }
    if (count == 0) {
        if (!s.in_frame) {
            s.out.append(line, size);
            return;
        }
        if (s.pending.size() + size > most_pending)
            return refuse_line(s, "too many blank lines in one frame");
        s.pending.append(line, size);
        return;
    }
    int64_t id;
    double values[6];
    switch (read_bone_line(line, text, &id, values)) {
    case bone_line_t::other:
        return refuse_line(s, "not a bone line (ID PX PY PZ RX RY RZ) in a skeleton frame");
    case bone_line_t::out_of_range:
        return refuse_line(s, "bone value out of range");
    case bone_line_t::bone:
        break;
    }
    if (!s.nodes_done)
        return refuse_line(s, "a skeleton frame before any nodes");
    if (!s.in_frame)
        return refuse_line(s, "a bone line before the frame's time line");
    if (!bone_at(s, id))
        return refuse_line(s, "bone id not among the nodes");
    bone_t& bone = s.bones[static_cast<size_t>(id)];
    bone.local = from_values(values);
    ++s.frame_bones_read;
    if (!bone.listed) {
        bone.listed = true;
        s.listed.push_back(static_cast<int32_t>(id));
    }
}

// Past a skeleton block: from this line on, the output's lines are
// `lines_dropped` before the input's.
void note_shift(same_skeleton_t& s)
{
    int64_t last = s.shifts.empty() ? 0 : s.shifts.back().lines;
    if (s.lines_dropped == last || s.shifts_full)
        return;
    if (s.shifts.size() == most_shifts) {
        s.shifts_full = true;
        return;
    }
    s.shifts.push_back({s.in.line - static_cast<uint64_t>(s.lines_dropped), s.lines_dropped});
}

// The input line of output line `line`; 0 where that is not known.
uint64_t input_line(const same_skeleton_t& s, int64_t line)
{
    if (line <= 0)
        return 0;
    auto output = static_cast<uint64_t>(line);
    auto after = std::upper_bound(s.shifts.begin(), s.shifts.end(), output,
                                  [](uint64_t at, const line_shift_t& shift) { return at < shift.from; });
    if (s.shifts_full && after == s.shifts.end())
        return 0;  // past the shifts kept
    return after == s.shifts.begin() ? output : output + static_cast<uint64_t>((after - 1)->lines);
}

void take_animation_line(same_skeleton_t& s, const char* line, size_t size, size_t text)
{
    size_t at = s.out.size();
    s.out.resize(at + text + 8);
    size_t mirrored = mirror_animation_line(section_t::vertexanimation, s.rule, line, text, s.out.data() + at);
    if (mirrored == SIZE_MAX) {
        s.out.resize(at);
        s.out.append(line, size);
        return;
    }
    s.out.resize(at + mirrored);
    s.out.append(line + text, size - text);
    ++s.animation_lines;
}

void take_line(same_skeleton_t& s, const char* line, size_t size, size_t text)
{
    // Keywords start with a letter; most lines start with a number.
    size_t first = 0;
    while (first < text && (line[first] == ' ' || line[first] == '\t'))
        ++first;
    // Keywords: end, nodes, skeleton, triangles, vertexanimation.
    char c = first < text ? line[first] : ' ';
    bool may_be_keyword = c == 'e' || c == 'n' || c == 's' || c == 't' || c == 'v' || (first < text && is_blank(c));
    section_t next = may_be_keyword ? section_after(s.section, line, text) : s.section;
    if (next != s.section) {
        if (s.section == section_t::skeleton) {
            end_frame(s);
            note_shift(s);
        }
        if (s.section == section_t::nodes)
            end_nodes(s);
        if (s.failed)
            return;
        if (next == section_t::nodes) {
            if (s.nodes_seen)
                return refuse_line(s, "a second nodes block");
            s.nodes_seen = true;
        }
        if (next == section_t::triangles)
            s.saw_triangles = true;
        s.section = next;
        s.out.append(line, size);
        return;
    }
    switch (s.section) {
    case section_t::nodes:
        take_node(s, line, text);
        s.out.append(line, size);
        return;
    case section_t::skeleton:
        return take_frame_line(s, line, size, text);
    case section_t::vertexanimation:
        return take_animation_line(s, line, size, text);
    default:
        s.out.append(line, size);
        return;
    }
}

void end_input(same_skeleton_t& s)
{
    s.done = true;
    s.holding = false;
    if (s.section == section_t::skeleton)
        end_frame(s);
    if (s.section == section_t::nodes)
        end_nodes(s);
    if (!s.failed && s.saw_frames && !s.saw_triangles && s.options->rest_count == 0)
        refuse(s, smd_error_t::no_rest_pose,
               "an animation has no rest pose of its own: give the model's with --rest REFERENCE", 0);
}

// Most of a model: in a block of lines that pass as they are, the whole
// lines up to the next keyword line, at most `most` bytes, taken at once
// from the input; their size (0 for none), the input moved past them.
size_t take_copied_lines(same_skeleton_t& s, size_t most)
{
    if (s.in.in_long || (s.section != section_t::triangles && s.section != section_t::none))
        return 0;
    const char* from = s.in.data.get() + s.in.begin;
    uint64_t lines;
    const char* to = copied_lines(from, from + std::min(most, s.in.end - s.in.begin), true, &lines);
    auto size = static_cast<size_t>(to - from);
    s.in.begin += size;
    s.in.line += lines;
    return size;
}

// Empties `out`, all of it handed on.
void clear_out(same_skeleton_t& s)
{
    s.out_offset += s.out.size();
    s.out.clear();
    s.out_begin = 0;
}

// Whether the start of a line [line, end), whose end is not read yet, may
// be the start of a keyword line.
bool may_start_keyword_line(const char* line, const char* end)
{
    if (end - line > static_cast<ptrdiff_t>(smd_max_vertex_line + 1))
        return false;  // longer than a keyword line's text and "\r"
    const char* at = line;
    while (at < end && is_blank(*at))
        ++at;
    const char* word = at;
    while (at < end && !is_blank(*at))
        ++at;
    const std::string_view read(word, static_cast<size_t>(at - word));
    bool keyword = false;
    for (std::string_view name : {"end", "nodes", "skeleton", "triangles", "vertexanimation"}) {
        if (at == end ? name.substr(0, read.size()) == read : name == read)
            keyword = true;
    }
    while (at < end && is_blank(*at))
        ++at;
    return keyword && at == end;
}

// In a block of lines that pass as they are, with nothing read ahead: the
// input read straight into the pass's `buffer` and handed on up to the next
// keyword line, the bytes from there on kept for the stage. Returns the
// size handed on, 0 when none was (the stage reads on as usual) and -1 on
// a read error.
ptrdiff_t read_straight(same_skeleton_t& s, char* buffer, size_t capacity)
{
    const size_t most = std::min(capacity, read_size);
    ptrdiff_t n = s.in.source.read(s.in.source.context, buffer, most);
    if (n < 0 || static_cast<size_t>(n) > most) {
        refuse(s, smd_error_t::input_read, "", 0);
        return -1;
    }
    if (n == 0) {
        s.in.ended = true;
        return 0;
    }
    const char* end = buffer + n;
    uint64_t lines;
    const char* stop = copied_lines(buffer, end, !s.mid_line, &lines);
    s.in.line += lines;
    bool within_line = s.mid_line && stop == buffer;  // no line end at all
    s.mid_line = false;
    if (stop < end && (within_line || (!std::memchr(stop, '\n', static_cast<size_t>(end - stop)) &&
                                       !may_start_keyword_line(stop, end)))) {
        s.mid_line = true;  // the rest is part of a line that is no keyword line
        stop = end;
    }
    if (stop < end) {
        std::memcpy(s.in.data.get(), stop, static_cast<size_t>(end - stop));
        s.in.begin = 0;
        s.in.end = static_cast<size_t>(end - stop);
    }
    auto size = static_cast<size_t>(stop - buffer);
    if (size > 0) {
        clear_out(s);
        s.out_offset += size;
        s.handed_on = true;
    }
    return static_cast<ptrdiff_t>(size);
}

// Reads on until `wanted` bytes of output are ready to hand on, the input
// ends or it fails.
void advance(same_skeleton_t& s, size_t wanted)
{
    while (!s.failed && !s.done && (s.out.size() - s.out_begin < wanted || s.holding)) {
        if (s.holding && s.out.size() > most_held) {
            if (s.section == section_t::nodes) {
                refuse(s, smd_error_t::bad_model, "the nodes block is too long", s.in.line);
                break;
            }
            s.holding = false;
        }
        if (s.out_begin > 0 && s.out_begin == s.out.size())
            clear_out(s);
        if (size_t size = take_copied_lines(s, SIZE_MAX)) {
            s.out.append(s.in.data.get() + s.in.begin - size, size);
            continue;
        }
        const char* line;
        size_t size, text;
        switch (next_line(s.in, &line, &size, &text)) {
        case got_t::end:
            end_input(s);
            break;
        case got_t::read_error:
            refuse(s, smd_error_t::input_read, "", 0);
            break;
        case got_t::long_part:
            if (s.section == section_t::nodes || s.section == section_t::skeleton)
                refuse(s, smd_error_t::bad_model, "line too long for a node or bone line", s.in.line + 1);
            else
                s.out.append(line, size);
            break;
        case got_t::line:
            take_line(s, line, size, text);
            break;
        }
    }
}

ptrdiff_t read_stage(void* context, char* buffer, size_t capacity)
{
    auto& s = *static_cast<same_skeleton_t*>(context);
    if (s.out.size() == s.out_begin && !s.holding && !s.failed && !s.done) {
        if (s.in.begin == s.in.end && !s.in.ended && !s.in.in_long &&
            (s.section == section_t::triangles || s.section == section_t::none)) {
            if (ptrdiff_t size = read_straight(s, buffer, capacity))
                return size;
        }
        // Copied lines go from the input straight to the pass.
        if (size_t size = take_copied_lines(s, capacity)) {
            clear_out(s);
            s.out_offset += size;
            std::memcpy(buffer, s.in.data.get() + s.in.begin - size, size);
            s.handed_on = true;
            return static_cast<ptrdiff_t>(size);
        }
    }
    try {
        if (s.out.size() == s.out_begin)
            advance(s, std::min(capacity, hand_on));
    } catch (const std::bad_alloc&) {
        refuse(s, smd_error_t::no_memory, "", 0);
    }
    if (s.failed)
        return -1;
    size_t size = std::min(capacity, s.out.size() - s.out_begin);
    s.handed_on = s.handed_on || size > 0;
    std::memcpy(buffer, s.out.data() + s.out_begin, size);
    s.out_begin += size;
    return static_cast<ptrdiff_t>(size);
}

}  // namespace

same_skeleton_ptr same_skeleton_start(smd_source_t source, const smd_options_t& options, mirror_rule_t& rule)
{
    same_skeleton_ptr stage(new (std::nothrow) same_skeleton_t);
    if (!stage || !start_reader(stage->in, source))
        return nullptr;
    stage->runs.reset(new (std::nothrow) known_run_t[most_runs]);
    if (!stage->runs)
        return nullptr;
    stage->rule = rule;
    stage->axis = static_cast<int>(rule.axis);
    stage->options = &options;
    stage->pass_rule = &rule;
    // Until the nodes end, every id is unknown to the triangle rule.
    rule.bone_pair = stage->pair_table.data();
    rule.bone_pair_count = 0;
    return stage;
}

smd_source_t same_skeleton_source(same_skeleton_t& stage) { return {read_stage, &stage}; }

known_lines_t same_skeleton_known(same_skeleton_t& stage) { return {find_known, &stage}; }

bool same_skeleton_end(same_skeleton_t& s, const line_counts_t& counts, smd_report_t* report)
{
    if (!s.failed && counts.unknown_bone_ids > 0) {
        std::string reason = "bone id of a vertex or its links not among the nodes";
        if (counts.unknown_bone_ids > 1)
            reason += " (" + std::to_string(counts.unknown_bone_ids) + " such ids)";
        refuse(s, smd_error_t::bad_model, reason, input_line(s, counts.first_unknown_bone_id_line));
    }
    if (counts.odd_link_lines > 0) {
        uint64_t line = input_line(s, counts.first_odd_link_line);
        if (line != 0)
            s.warnings += "line " + std::to_string(line) + ": ";
        s.warnings += "vertex links not of the form COUNT BONE WEIGHT ...: kept unchanged";
        if (counts.odd_link_lines > 1)
            s.warnings += " (" + std::to_string(counts.odd_link_lines) + " such lines)";
        s.warnings += "\n";
    }
    if (!report)
        return s.failed;
    uint64_t changed = s.bone_lines + s.animation_lines;
    report->copied_lines = report->copied_lines > changed ? report->copied_lines - changed : 0;
    report->bone_lines = s.bone_lines;
    report->vertex_animation_lines = s.animation_lines;
    report->warnings = s.warnings;
    report->notes = s.notes;
    if (s.failed) {
        report->error = s.error;
        report->reason = s.reason;
        report->error_line = s.error_line;
    }
    return s.failed;
}

int read_rest_pose_from(smd_source_t source, smd_rest_bone_t* bones, size_t capacity, size_t* count,
                        smd_report_t* report)
{
    smd_report_t local;
    smd_report_t& r = report ? *report : local;
    auto refuse_rest = [&](smd_error_t error, const char* reason, uint64_t line) {
        r.error = error;
        r.reason = reason;
        r.error_line = line;
        return -1;
    };
    line_reader_t in;
    if (!start_reader(in, source))
        return refuse_rest(smd_error_t::no_memory, "", 0);
    std::vector<int32_t> index_of;  // bone id to index in `bones`
    std::vector<int32_t> parent_id;
    *count = 0;
    section_t section = section_t::none;
    bool nodes_done = false, in_frame = false, frame_done = false;
    try {
        while (!frame_done) {
            const char* line;
            size_t size, text;
            got_t got = next_line(in, &line, &size, &text);
            if (got == got_t::read_error)
                return refuse_rest(smd_error_t::input_read, "", 0);
            if (got == got_t::end)
                break;
            if (got == got_t::long_part) {
                if (section == section_t::nodes || section == section_t::skeleton)
                    return refuse_rest(smd_error_t::rest_pose, "line too long for a node or bone line", in.line + 1);
                continue;
            }
            section_t next = section_after(section, line, text);
            if (next != section) {
                if (section == section_t::nodes)
                    nodes_done = true;
                if (section == section_t::skeleton && in_frame)
                    frame_done = true;
                section = next;
                continue;
            }
            if (section == section_t::nodes) {
                int64_t id, parent;
                std::string_view name;
                if (only_blanks(line, text))
                    continue;
                if (!read_node(line, text, &id, &name, &parent))
                    return refuse_rest(smd_error_t::rest_pose, "not a node line (ID \"NAME\" PARENT)", in.line);
                if (id < 0 || static_cast<uint64_t>(id) >= smd_max_bones || *count >= capacity)
                    return refuse_rest(smd_error_t::rest_pose, "bone id out of range (at most 2047)", in.line);
                if (name.size() > smd_max_bone_name)
                    return refuse_rest(smd_error_t::rest_pose, "bone name longer than 255 bytes", in.line);
                if (static_cast<size_t>(id) >= index_of.size())
                    index_of.resize(static_cast<size_t>(id) + 1, -1);
                if (index_of[static_cast<size_t>(id)] >= 0)
                    return refuse_rest(smd_error_t::rest_pose, "bone id defined twice", in.line);
                index_of[static_cast<size_t>(id)] = static_cast<int32_t>(*count);
                smd_rest_bone_t& bone = bones[*count];
                bone = {};
                std::memcpy(bone.name, name.data(), name.size());
                parent_id.push_back(static_cast<int32_t>(parent));
                ++*count;
            } else if (section == section_t::skeleton) {
                token_t tokens[2];
                int found = split(line, text, tokens, 1);
                if (found == 0)
                    continue;
                if (is_word(line + tokens[0].begin, tokens[0].end - tokens[0].begin, "time")) {
                    if (in_frame)
                        frame_done = true;
                    in_frame = true;
                    continue;
                }
                int64_t id;
                double values[6];
                bone_line_t kind = read_bone_line(line, text, &id, values);
                if (kind != bone_line_t::bone)
                    return refuse_rest(smd_error_t::rest_pose,
                                       kind == bone_line_t::other ? "not a bone line in the first frame"
                                                                  : "bone value out of range",
                                       in.line);
                if (!nodes_done || !in_frame)
                    return refuse_rest(smd_error_t::rest_pose, "a bone line before the nodes or the time line", in.line);
                if (id < 0 || static_cast<size_t>(id) >= index_of.size() || index_of[static_cast<size_t>(id)] < 0)
                    return refuse_rest(smd_error_t::rest_pose, "bone id not among the nodes", in.line);
                smd_rest_bone_t& bone = bones[static_cast<size_t>(index_of[static_cast<size_t>(id)])];
                bone.posed = true;
                std::memcpy(bone.position, values, sizeof bone.position);
                std::memcpy(bone.rotation, values + 3, sizeof bone.rotation);
            }
        }
    } catch (const std::bad_alloc&) {
        return refuse_rest(smd_error_t::no_memory, "", 0);
    }
    if (!in_frame)
        return refuse_rest(smd_error_t::rest_pose, "no skeleton frame", 0);
    for (size_t k = 0; k < *count; ++k) {
        int32_t parent = parent_id[k];
        if (parent < 0) {
            bones[k].parent = -1;
            continue;
        }
        if (static_cast<size_t>(parent) >= index_of.size() || index_of[static_cast<size_t>(parent)] < 0)
            return refuse_rest(smd_error_t::rest_pose, "a bone's parent is not among the nodes", 0);
        bones[k].parent = index_of[static_cast<size_t>(parent)];
    }
    std::vector<transform_t> worlds;
    if (!rest_worlds(bones, *count, worlds))
        return refuse_rest(smd_error_t::rest_pose, "the bones' parents form a cycle", 0);
    return 0;
}

}  // namespace smd_internal
