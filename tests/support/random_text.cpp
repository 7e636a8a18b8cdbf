// Seeded random text rich in odd number forms. See random_text.h.
#include "random_text.h"

#include <cctype>
#include <initializer_list>

namespace {

using rng_t = std::mt19937_64;

// A text listed more than once is drawn more often. The list must not be empty.
std::string one_of(rng_t& rng, std::initializer_list<const char*> options)
{
    return *(options.begin() + random_below(rng, options.size()));
}

// Each letter is raised or left on its own draw, so "inf" may come out as "iNf". The cast to
// unsigned char is needed because toupper is undefined for other negative values.
std::string random_case(rng_t& rng, std::string word)
{
    for (char& ch : word)
        if (random_below(rng, 2))
            ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return word;
}

}  // namespace

// One draw from the generator for each call; `n` must not be 0.
size_t random_below(rng_t& rng, size_t n) { return static_cast<size_t>(rng() % n); }

std::string random_digits(rng_t& rng, size_t count)
{
    std::string text;
    for (size_t i = 0; i < count; ++i)
        text += static_cast<char>('0' + random_below(rng, 10));
    return text;
}

// One number as a modeller's tool or a damaged file might write it.
std::string random_number(rng_t& rng)
{
    std::string sign = one_of(rng, {"", "", "", "-", "+"});
    // Of the sixteen values, 14 and 15 fall to the default.
    switch (random_below(rng, 16)) {
    case 0:
        return sign + random_digits(rng, 1 + random_below(rng, 4));
    case 1:
    case 2:
    case 3:
    case 4:  // the common case: a few digits, six decimals
        return sign + random_digits(rng, 1 + random_below(rng, 3)) + "." + random_digits(rng, 6);
    case 5:
        // Either side of the point may be empty, and both at once leave a bare "." after the sign.
        return sign + random_digits(rng, random_below(rng, 12)) + "." + random_digits(rng, random_below(rng, 12));
    case 6: {
        std::string exponent = one_of(rng, {"e", "E", "e+", "e-", "E-"});
        std::string text = sign + random_digits(rng, 1 + random_below(rng, 3));
        if (random_below(rng, 2))
            text += '.' + random_digits(rng, random_below(rng, 8));
        // The exponent may have no digits, as in "12e+".
        return text + exponent + random_digits(rng, random_below(rng, 4));
    }
    case 7:  // many digits
        return sign + random_digits(rng, random_below(rng, 60)) + "." + random_digits(rng, random_below(rng, 60));
    case 8:
        // The last three words are cut short, so they begin like a special value without
        // completing one.
        return sign + random_case(rng, one_of(rng, {"inf", "infinity", "nan", "nan(12)", "infinit", "na", "in"}));
    case 9: {
        const char* hex = "0123456789abcdefABCDEF";
        std::string text = sign + (random_below(rng, 2) ? "0x" : "0X");
        // The 22 is the number of characters in `hex`, without its closing null. No digits at all
        // is possible, leaving just the prefix.
        for (size_t i = random_below(rng, 8); i > 0; --i)
            text += hex[random_below(rng, 22)];
        if (random_below(rng, 2))
            text += ".";
        for (size_t i = random_below(rng, 4); i > 0; --i)
            text += hex[random_below(rng, 22)];
        if (random_below(rng, 2))
            text += one_of(rng, {"p", "P", "p+", "p-"}) + random_digits(rng, random_below(rng, 3));
        return text;
    }
    case 10:
        return one_of(rng, {".", "-", "+", "e5", "1e", "1e+", "0x", "0x.", "00x1", "1.2.3", "--1", "-.", ".e1", "1e5e"});
    case 11: {  // values near the limits and the halfway points of float
        // An integer below 2^24 is exact in a float. The exponent runs from -170 to 129: 1 at -170
        // falls below the smallest subnormal, 2^-149, and becomes 0, while 1 at 129 overflows to
        // infinity.
        float value = std::ldexp(static_cast<float>(random_below(rng, 1u << 24)), static_cast<int>(random_below(rng, 300)) - 170);
        char text[64];
        // The factor is 1 - 2^-25, 1 or 1 + 2^-25. It is applied in double, as a float would round
        // so small a step away, and puts the value between neighbouring floats. The longest text,
        // "%.6f" of a value near 2^128, has 39 digits before the point and fits the buffer.
        std::snprintf(text, sizeof text, one_of(rng, {"%.9g", "%.17g", "%.6f", "%a", "%.30e"}).c_str(),
                      static_cast<double>(value) * (1 + (static_cast<double>(random_below(rng, 3)) - 1) * 0x1p-25));
        return sign + text;
    }
    case 12:
        return sign + "0" + random_digits(rng, random_below(rng, 20)) + "." + random_digits(rng, random_below(rng, 5));
    case 13:
        return sign + "." + random_digits(rng, 1 + random_below(rng, 7));
    default:
        return sign + random_digits(rng, 1 + random_below(rng, 2)) + "." + random_digits(rng, 4);
    }
}

namespace {

// The empty choice lets two fields run together, and '\r' puts a carriage return in mid-line.
std::string random_blank(rng_t& rng)
{
    return one_of(rng, {" ", " ", " ", " ", "\t", "  ", "", "\v", "\f", "\r", " \t "});
}

}  // namespace

std::string random_line_text(rng_t& rng)
{
    switch (random_below(rng, 12)) {
    case 0:
        return one_of(rng, {"triangles", "end", "nodes", "skeleton", "time 0", "wood.bmp", "", "  ", "version 1"});
    case 1: {
        std::string text = "// ";
        // Any byte may come up, '\n' and null among them, so this text can span several lines.
        for (size_t i = random_below(rng, 400); i > 0; --i)
            text += static_cast<char>(random_below(rng, 256));
        return text;
    }
    default: {
        std::string text = random_below(rng, 4) ? "" : random_blank(rng);
        // The index runs from -2 to 57; one line in ten has an odd number form there instead.
        text += random_below(rng, 10) ? std::to_string(static_cast<int>(random_below(rng, 60)) - 2) : random_number(rng);
        // One line in ten draws 0 to 11 reals, which may still be eight.
        size_t fields = random_below(rng, 10) ? 8 : random_below(rng, 12);
        for (size_t i = 0; i < fields; ++i)
            text += random_blank(rng) + random_number(rng);
        if (random_below(rng, 3) == 0)
            text += " 1 " + std::to_string(random_below(rng, 40)) + " 1.000000";
        if (random_below(rng, 8) == 0)
            text += random_blank(rng);
        // From 200 to 599 leading blanks make the line very long without changing what scanf
        // reads, as it skips them.
        if (random_below(rng, 50) == 0)
            text = std::string(200 + random_below(rng, 400), ' ') + text;
        return text;
    }
    }
}

// Each line draws its own line end, so LF and CRLF mix in one model.
std::string random_text_model(rng_t& rng, size_t lines)
{
    std::string model;
    for (size_t i = 0; i < lines; ++i) {
        model += random_line_text(rng);
        model += random_below(rng, 4) ? "\n" : "\r\n";
    }
    // The model is empty when `lines` is 0, and may become so again when its one '\n' goes, so
    // both are checked before back(). A '\r' left over from a CRLF stays half the time.
    if (random_below(rng, 2) && !model.empty()) {
        model.pop_back();
        if (!model.empty() && model.back() == '\r' && random_below(rng, 2))
            model.pop_back();
    }
    return model;
}
