/*
 * Builds model text from weighted random choices, all drawn from the caller's one generator. The
 * model is a run of blocks, whose frame and vertex lines are put together from the same small
 * makers of numbers, blanks and line ends. Well-formed text is the common case and odd forms are
 * mixed in at fixed odds. Adding, removing or reordering a draw changes all the text that follows
 * for a given seed.
 */
#include "random_smd.h"

#include <initializer_list>

#include "smd_reflect.h"

namespace {

using rng_t = std::mt19937_64;

// `n` must not be 0.
size_t below(rng_t& rng, size_t n) { return static_cast<size_t>(rng() % n); }

// Repeating a text in the list makes it likelier: three of the five entries in sign() are empty,
// so three numbers in five have no sign.
const char* any(rng_t& rng, std::initializer_list<const char*> texts) { return *(texts.begin() + below(rng, texts.size())); }

std::string digit_run(rng_t& rng, size_t count)
{
    std::string text;
    while (count-- > 0)
        text += static_cast<char>('0' + below(rng, 10));
    return text;
}

std::string sign(rng_t& rng) { return any(rng, {"", "", "", "-", "+"}); }

// A number a bone or animation line may hold (mostly), or one it may not.
std::string decimal(rng_t& rng)
{
    // Cases 5 to 9 fall to the default, so half the numbers are plain ones with six decimals.
    switch (below(rng, 10)) {
    case 0:
        return sign(rng) + digit_run(rng, 1 + below(rng, 3));
    case 1:
        return sign(rng) + "." + digit_run(rng, 1 + below(rng, 4));
    case 2:
        // The fraction may have no digits, as in "5.e3".
        return sign(rng) + digit_run(rng, 1) + "." + digit_run(rng, below(rng, 3)) + any(rng, {"e", "E"}) +
               any(rng, {"", "+", "-"}) + digit_run(rng, 1 + below(rng, 2));
    case 3:
        return any(rng, {"0", "-0", "+0", "0.000000", "-0.000000", "5.", "-.5"});
    case 4:
        // The forms a bone or animation line may not hold, though scanf's %f reads some of them,
        // such as "nan" and "0x1p3".
        return any(rng, {"nan", "-inf", "0x1p3", "1e", "six", "--1", "1.2.3"});
    default:
        return sign(rng) + digit_run(rng, 1 + below(rng, 2)) + "." + digit_run(rng, 6);
    }
}

std::string blank(rng_t& rng) { return any(rng, {" ", " ", " ", "  ", "\t", " \t", "\v", "\f", "   "}); }

// Drawn for each line, so one model mixes both ends; about one in four is CRLF.
std::string line_end(rng_t& rng) { return below(rng, 4) ? "\n" : "\r\n"; }

// A vertex line: nine fields (sometimes eight or ten), at times touching
// where scanf lets them, at times with bone links after the ninth.
std::string vertex_line(rng_t& rng)
{
    std::string text = below(rng, 5) ? "" : blank(rng);
    text += below(rng, 8) ? std::to_string(below(rng, 40)) : sign(rng) + digit_run(rng, 1 + below(rng, 4));
    // The reals after the bone index: eight in eleven lines of twelve, else seven or nine.
    size_t fields = below(rng, 12) ? 8 : below(rng, 2) ? 9 : 7;
    for (size_t k = 0; k < fields; ++k) {
        std::string number = below(rng, 12) ? decimal(rng) : any(rng, {"nan", "-nan", "inf", "+inf", "0x1.8p1", "-0x.4"});
        char first = number[0];
        // A sign can start a new field with no blank: "1.5" and "-2" joined as "1.5-2" still scan
        // as two numbers, where "1.5" and "2" would merge into "1.52".
        bool may_touch = first == '-' || first == '+' || (first == '.' && text.back() == 'e');
        text += may_touch && below(rng, 3) == 0 ? "" : blank(rng);
        text += number;
    }
    if (below(rng, 3) == 0)
        text += any(rng, {" 1 0 1.000000", " 0", " 2 1 0.75 3 0.25", "\t ", " x"});
    return text;
}

// A bone line or a vertex animation line: a number and six more (sometimes
// five or seven).
std::string frame_line(rng_t& rng, bool animation)
{
    std::string text = below(rng, 4) ? "" : blank(rng);
    // The leading zeros and the 23-digit number, too big for 64 bits, try code that changes the
    // number as text.
    if (animation)
        text += below(rng, 6) ? std::to_string(below(rng, 30))
                              : any(rng, {"+07", "0010", "-1", "99999999999999999999998", "+0", "x"});
    else
        text += below(rng, 8) ? std::to_string(below(rng, 5)) : any(rng, {"+1", "-1", "007", "b"});
    size_t fields = below(rng, 10) ? 6 : below(rng, 2) ? 7 : 5;
    for (size_t k = 0; k < fields; ++k)
        text += blank(rng) + decimal(rng);
    if (below(rng, 8) == 0)
        text += blank(rng);
    return text;
}

// The blanks around the word vary the line but leave the same keyword once trimmed.
std::string keyword(rng_t& rng, const char* word)
{
    if (below(rng, 6) == 0)
        return blank(rng) + word + blank(rng);
    return word;
}

}  // namespace

std::string random_vertex_line(rng_t& rng) { return vertex_line(rng); }

std::string random_smd_model(rng_t& rng, size_t blocks)
{
    std::string model = "version 1" + line_end(rng);
    auto add = [&](const std::string& text) { model += text + line_end(rng); };
    for (size_t block = 0; block < blocks; ++block) {
        switch (below(rng, 5)) {
        case 0:
            add(keyword(rng, "nodes"));
            // Numbers run downwards and each parent is two less: 3 has parent 1, and 1 has parent
            // -1.
            for (size_t i = below(rng, 4); i > 0; --i)
                add(std::to_string(i) + " \"bone" + std::to_string(i) + "\" " + std::to_string(static_cast<int>(i) - 2));
            break;
        case 1:
        // Two cases share this body, so frame blocks come up twice as often as each other kind.
        case 3: {
            bool animation = below(rng, 2);
            add(keyword(rng, animation ? "vertexanimation" : "skeleton"));
            for (size_t frame = below(rng, 3); frame > 0; --frame) {
                add("time " + std::to_string(frame));
                // One line in eight is a vertex line, out of place in a frame.
                for (size_t i = below(rng, 6); i > 0; --i)
                    add(below(rng, 8) ? frame_line(rng, animation) : vertex_line(rng));
            }
            break;
        }
        case 2:
            add(keyword(rng, "triangles"));
            for (size_t triangle = below(rng, 5); triangle > 0; --triangle) {
                // The seven numbers have the form of a frame line but stand where a material name
                // goes.
                add(any(rng, {"skin.bmp", "metal", "0 1 2 3 4 5 6", ""}));
                // One triangle in eight has a corner too many or too few.
                size_t corners = below(rng, 8) ? 3 : below(rng, 2) ? 4 : 2;
                for (size_t corner = 0; corner < corners; ++corner)
                    add(vertex_line(rng));
            }
            break;
        default:
            // Near misses: "skeleton2" and "end end" contain keywords but are not keywords as
            // whole lines.
            add(any(rng, {"// comment", "skeleton2", "end end", "  ", "time 0"}));
        }
        // Without an `end`, the next block starts while this one is still open.
        if (below(rng, 5))
            add(keyword(rng, "end"));
    }
    // The version line keeps the model from being empty here. Taking the '\n' off a CRLF leaves a
    // lone '\r', which stays half the time.
    if (below(rng, 3) == 0) {
        model.pop_back();
        if (model.back() == '\r' && below(rng, 2))
            model.pop_back();
    }
    return model;
}
