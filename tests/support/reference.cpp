#include "reference.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "fakes.h"
#include "pass/pass_tuning.h"

bool reference_scan(const std::string& text, smd_vertex_t* vertex, size_t* consumed)
{
    long long bone = 0;
    int end = 0;
    smd_vertex_t v{};
    // %lld scans exactly as %d does, but keeps the value whole (saturated)
    // so that a bone index beyond 32 bits can be told (long has 32 bits on
    // Windows).
    int count = std::sscanf(text.c_str(), "%lld %f %f %f %f %f %f %f %f%n", &bone, &v.x, &v.y, &v.z, &v.nx, &v.ny,
                            &v.nz, &v.u, &v.v, &end);
    if (count != 9 || bone < INT32_MIN || bone > INT32_MAX)
        return false;
    v.boneindex = static_cast<int32_t>(bone);
    *vertex = v;
    *consumed = static_cast<size_t>(end);
    return true;
}

std::string reference_format(const smd_vertex_t& v)
{
    char text[1024];
    int size = std::snprintf(text, sizeof text, "%3d %.4f %.4f %.4f %.4f %.4f %.4f %.4f %.4f", v.boneindex,
                             static_cast<double>(v.x), static_cast<double>(v.y), static_cast<double>(v.z),
                             static_cast<double>(v.nx), static_cast<double>(v.ny), static_cast<double>(v.nz),
                             static_cast<double>(v.u), static_cast<double>(v.v));
    return std::string(text, static_cast<size_t>(size));
}

const reference_plane_t& reference_plane(smd_axis_t axis)
{
    // x: x nx; px ry rz; px nx. y: y ny; py rx rz; py ny. z: z nz; pz rx ry; pz nz.
    static const reference_plane_t planes[3] = {
        {{1, 4}, {1, 5, 6}, {1, 4}},
        {{2, 5}, {2, 4, 6}, {2, 5}},
        {{3, 6}, {3, 4, 5}, {3, 6}},
    };
    return planes[static_cast<int>(axis)];
}

bool reference_fields(const std::string& text, size_t begin[9], size_t end[9])
{
    // " %n" records where the blanks before a field end.
    int b[9], e[9];
    long long bone;
    float r[8];
    int count = std::sscanf(text.c_str(), " %n%lld%n %n%f%n %n%f%n %n%f%n %n%f%n %n%f%n %n%f%n %n%f%n %n%f%n", &b[0],
                            &bone, &e[0], &b[1], &r[0], &e[1], &b[2], &r[1], &e[2], &b[3], &r[2], &e[3], &b[4], &r[3],
                            &e[4], &b[5], &r[4], &e[5], &b[6], &r[5], &e[6], &b[7], &r[6], &e[7], &b[8], &r[7], &e[8]);
    if (count != 9)
        return false;
    for (int k = 0; k < 9; ++k) {
        begin[k] = static_cast<size_t>(b[k]);
        end[k] = static_cast<size_t>(e[k]);
    }
    return true;
}

namespace {

bool is_blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool only_space(std::string_view text)
{
    for (char c : text)
        if (!is_blank(c))
            return false;
    return true;
}

std::string trimmed(std::string_view text)
{
    while (!text.empty() && is_blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back()))
        text.remove_suffix(1);
    return std::string(text);
}

// The sign rule on a number's text: a leading '-' goes, a leading '+'
// becomes '-', otherwise '-' is put in front.
std::string negated(const std::string& number)
{
    if (number[0] == '-')
        return number.substr(1);
    std::string out(1, '-');
    out.append(number, number[0] == '+' ? 1 : 0);
    return out;
}

// A vertex line's text with the plane's fields sign-changed on their text.
// Where that would let the number before run on into the changed field
// (it no longer ends where it did), a blank is put in front of the field
// instead, and takes the place of a removed '-'.
std::string kept_digits_vertex(std::string text, const reference_plane_t& plane)
{
    for (int field : plane.vertex) {
        size_t begin[9], end[9];
        if (!reference_fields(text, begin, end))
            return "(no fields)";
        std::string head = text.substr(0, begin[field]);
        std::string number = text.substr(begin[field], end[field] - begin[field]);
        std::string tail = text.substr(end[field]);
        std::string plain = head + negated(number) + tail;
        size_t plain_begin[9], plain_end[9];
        bool kept = reference_fields(plain, plain_begin, plain_end) && plain_end[field - 1] == end[field - 1];
        if (kept)
            text = plain;
        else if (number[0] == '-')
            text = head + " " + number.substr(1) + tail;
        else
            text = head + " " + negated(number) + tail;
    }
    return text;
}

// The blank-separated words of a line.
std::vector<std::string> words(std::string_view text)
{
    std::vector<std::string> out;
    size_t i = 0;
    while (i < text.size()) {
        if (is_blank(text[i])) {
            ++i;
            continue;
        }
        size_t start = i;
        while (i < text.size() && !is_blank(text[i]))
            ++i;
        out.emplace_back(text.substr(start, i - start));
    }
    return out;
}

// The numbers of a skeleton frame or vertex animation line, as the README
// says: the first an integer, the others decimals.

// How many digits stand at `at`.
size_t digits_at(const std::string& word, size_t at)
{
    size_t end = word.find_first_not_of("0123456789", at);
    return (end == std::string::npos ? word.size() : end) - at;
}

size_t sign_at(const std::string& word, size_t at)
{
    return at < word.size() && (word[at] == '+' || word[at] == '-') ? 1 : 0;
}

// [+-]digits
bool integer_form(const std::string& word)
{
    size_t sign = sign_at(word, 0);
    size_t digits = digits_at(word, sign);
    return digits > 0 && sign + digits == word.size();
}

// [+-](digits[.digits*] | .digits)[(e|E)[+-]digits]
bool decimal_form(const std::string& word)
{
    size_t at = sign_at(word, 0);
    size_t whole = digits_at(word, at);
    at += whole;
    size_t fraction = 0;
    if (at < word.size() && word[at] == '.') {
        fraction = digits_at(word, at + 1);
        at += 1 + fraction;
    }
    if (whole + fraction == 0)
        return false;
    if (at < word.size() && (word[at] == 'e' || word[at] == 'E')) {
        at += 1 + sign_at(word, at + 1);
        size_t exponent = digits_at(word, at);
        if (exponent == 0)
            return false;
        at += exponent;
    }
    return at == word.size();
}

// The decimal digits `digits` plus `delta` (-1 or +1), as many digits.
std::string add_one(std::string digits, int delta)
{
    for (size_t k = digits.size(); k-- > 0;) {
        if (delta > 0 && digits[k] != '9') {
            ++digits[k];
            return digits;
        }
        if (delta < 0 && digits[k] != '0') {
            --digits[k];
            return digits;
        }
        digits[k] = delta > 0 ? '0' : '9';
    }
    return "(overflow)";
}

// Corner 3t+1 becomes 3t+2 and 3t+2 becomes 3t+1, on numbers of any size.
std::string mirrored_corner(const std::string& number, bool keep_digits)
{
    std::string sign = number[0] == '+' ? "+" : "";
    std::string digits = number.substr(sign.size());
    int remainder = 0;
    for (char c : digits)
        remainder = (remainder * 10 + (c - '0')) % 3;
    if (remainder == 0)
        return number;
    std::string changed = add_one(digits, remainder == 1 ? +1 : -1);
    if (keep_digits)
        return sign + changed;
    size_t first = changed.find_first_not_of('0');
    return first == std::string::npos ? "0" : changed.substr(first);
}

// A bone line of a skeleton frame or a vertex line of a vertex animation,
// mirrored; empty when `text` is neither.
std::string mirrored_animation_line(const std::string& section, std::string_view text, const reference_plane_t& plane,
                                    bool keep_digits)
{
    if (section != "skeleton" && section != "vertexanimation")
        return "";
    std::vector<std::string> numbers = words(text);
    if (numbers.size() != 7 || !integer_form(numbers[0]))
        return "";
    for (size_t k = 1; k < 7; ++k)
        if (!decimal_form(numbers[k]))
            return "";
    bool skeleton = section == "skeleton";
    if (!skeleton && numbers[0][0] == '-')
        return "";
    std::vector<bool> negate(7, false);
    if (skeleton)
        for (int field : plane.bone)
            negate[static_cast<size_t>(field)] = true;
    else
        for (int field : plane.animation)
            negate[static_cast<size_t>(field)] = true;
    // Rebuild the line word by word, the blanks between as they were.
    std::string out;
    size_t at = 0;
    for (size_t k = 0; k < 7; ++k) {
        size_t start = text.find(numbers[k], at);
        out += text.substr(at, start - at);
        if (k == 0)
            out += skeleton ? numbers[0] : mirrored_corner(numbers[0], keep_digits);
        else
            out += negate[k] ? negated(numbers[k]) : numbers[k];
        at = start + numbers[k].size();
    }
    return out + std::string(text.substr(at));
}

}  // namespace

std::string reference_reflect(std::string_view input, const smd_options_t& options)
{
    const reference_plane_t& plane = reference_plane(options.axis);
    std::string output;
    std::string section;  // the block the file is in, for the whole-model mirror
    int vindex = 0;
    std::string written[3];
    std::string line_end[3];
    size_t begin = 0;
    while (begin < input.size()) {
        size_t newline = input.find('\n', begin);
        size_t next = newline == std::string_view::npos ? input.size() : newline + 1;
        std::string_view line = input.substr(begin, next - begin);
        begin = next;

        std::string_view text = line;
        std::string end;
        if (!text.empty() && text.back() == '\n') {
            text.remove_suffix(1);
            end = "\n";
            if (!text.empty() && text.back() == '\r') {
                text.remove_suffix(1);
                end = "\r\n";
            }
        }
        smd_vertex_t vertex;
        size_t consumed;
        if (text.size() <= smd_max_vertex_line && reference_scan(std::string(text), &vertex, &consumed)) {
            if (vindex >= 3)
                continue;
            if (options.keep_digits) {
                written[vindex] = kept_digits_vertex(std::string(text), plane);
            } else {
                float* reals = &vertex.x;
                for (int field : plane.vertex)
                    reals[field - 1] = -reals[field - 1];
                std::string_view trailing = text.substr(consumed);
                std::string kept(only_space(trailing) ? "" : trailing);
                // An "inf" v and kept text from an i on would read as
                // "infinity": the README's blank goes between.
                if (std::isinf(vertex.v) && !kept.empty() && (kept[0] == 'i' || kept[0] == 'I'))
                    kept = " " + kept;
                written[vindex] = reference_format(vertex) + kept;
            }
            // The re-formatted run ends every line; kept digits keep a
            // missing line end missing.
            line_end[vindex] = end.empty() && !options.keep_digits ? "\n" : end;
            if (++vindex == 3) {
                for (size_t position = 0; position < 3; ++position)
                    output += written[written_corner[position]] + line_end[position];
            }
            continue;
        }
        vindex = 0;
        std::string mirrored;
        if (options.skeleton && text.size() <= smd_max_vertex_line)
            mirrored = mirrored_animation_line(section, text, plane, options.keep_digits);
        output += mirrored.empty() ? std::string(line) : mirrored + end;
        if (options.skeleton && text.size() <= smd_max_vertex_line) {
            std::string word = trimmed(text);
            if (word == "end")
                section.clear();
            else if (word == "nodes" || word == "skeleton" || word == "triangles" || word == "vertexanimation")
                section = word;
        }
    }
    return output;
}

int reflect_in_chunks(std::string_view input, size_t chunk, std::string* output, const smd_options_t& options)
{
    fake_source_t source{input, chunk};
    fake_sink_t sink;
    int result = reflect_stream(source_of(source), sink_of(sink), options);
    output->append(sink.taken);
    return result;
}

int reflect_tuned(std::string_view input, const smd_internal::pass_tuning_t& tuning, std::string* output, const smd_options_t& options)
{
    fake_source_t source{input};
    fake_sink_t sink;
    int result = smd_internal::reflect_stream_tuned(source_of(source), sink_of(sink), options, nullptr, tuning);
    output->append(sink.taken);
    return result;
}

smd_options_t options_number(int index)
{
    smd_options_t options;
    options.axis = static_cast<smd_axis_t>(index % 3);
    options.keep_digits = (index / 3) % 2 != 0;
    options.skeleton = (index / 6) % 2 != 0;
    return options;
}

const char* options_name(int index)
{
    static const char* names[option_count] = {
        "x",          "y",          "z",          "x keep",          "y keep",          "z keep",
        "x skeleton", "y skeleton", "z skeleton", "x keep skeleton", "y keep skeleton", "z keep skeleton"};
    return names[index];
}
