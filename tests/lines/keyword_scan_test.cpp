// The keyword scanner, on every kernel: the lines up to the next keyword
// line and their count, as a plain walk over the lines finds them, on
// inputs whose lines, keywords and blocks of lanes fall at every offset.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "every_kernel.h"
#include "lines/blocks.h"

namespace {

struct found_t {
    size_t stop;
    uint64_t lines;
    bool operator==(const found_t&) const = default;
};

// Line by line: a line begun before `from` is passed with its line end; a
// line is taken when it is whole and no keyword line.
found_t walk(const std::string& text, size_t from, bool line_start)
{
    size_t at = from;
    uint64_t lines = 0;
    if (!line_start) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            return {from, 0};
        at = end + 1;
        ++lines;
    }
    for (;;) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            return {at, lines};
        size_t size = end - at;
        if (size > 0 && text[end - 1] == '\r')
            --size;
        smd_internal::block_t block;
        if (smd_internal::keyword_line(text.data() + at, size, &block))
            return {at, lines};
        at = end + 1;
        ++lines;
    }
}

found_t scan(const std::string& text, size_t from, bool line_start)
{
    uint64_t lines = 0;
    const char* stop =
        smd_internal::lines_before_keyword(text.data() + from, text.data() + text.size(), line_start, &lines);
    return {static_cast<size_t>(stop - text.data()), lines};
}

std::string random_line(std::mt19937_64& random)
{
    static const char* const lines[] = {"skin.bmp", "  0 1.0 2.0 3.0 0 0 1 0.5 0.5", "", " ", "\t", "e", "ending",
                                        "nodes x", "stop", "time 0", "v", "  end", "end", "\tend\r", "nodes",
                                        "skeleton", " triangles ", "vertexanimation", "endx", "x end", "\r", "s",
                                        "triangle", "  t", "\v", "\f"};
    std::string line = lines[random() % std::size(lines)];
    if (random() % 4 == 0)
        line = std::string(random() % 80, 'a' + static_cast<char>(random() % 26)) + line;
    return line + (random() % 8 == 0 ? "\r\n" : "\n");
}

TEST(KeywordScan, FindsWhatTheWalkFindsOnEveryKernel)
{
    std::mt19937_64 random(26);
    std::vector<std::string> texts;
    for (int k = 0; k < 300; ++k) {
        std::string text;
        size_t lines = random() % 40;
        for (size_t i = 0; i < lines; ++i)
            text += random_line(random);
        if (random() % 3 == 0)
            text += "unfinished";
        texts.push_back(text);
    }
    // More line ends in one byte lane than it counts (blank lines, and lines
    // of two bytes), and lines of other lengths, before a keyword line at
    // every offset of a block of 64.
    for (size_t shift = 0; shift < 64; ++shift) {
        std::string many(shift, 'x');
        many += std::string(600 * 64, '\n');
        for (int i = 0; i < 20000; ++i)
            many += i % 7 ? "x\n" : "material\n";
        texts.push_back(many + "end\n" + many);
    }
    for_each_kernel([&](smd_internal::kernel_t) {
        for (const std::string& text : texts) {
            for (size_t from : {size_t{0}, size_t{1}, text.size() / 3, text.size() / 2}) {
                from = std::min(from, text.size());
                for (bool line_start : {true, false}) {
                    if (line_start && from > 0 && text[from - 1] != '\n')
                        continue;
                    ASSERT_EQ(scan(text, from, line_start), walk(text, from, line_start))
                        << "from " << from << (line_start ? "" : " inside a line") << " of " << text.substr(0, 120);
                }
            }
        }
    });
}

}  // namespace
