// The classifier and the writer against the answers recorded from glibc in
// tests/data (see record_number_tables.cpp): the same bytes on every
// platform and every classifier path, whatever the C library.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "every_kernel.h"
#include "number_tables.h"
#include "numbers/numbers.h"
#include "smd_reflect.h"

namespace {

// Replays recorded answers: read_table splits each line at its first tab into a list of fields and
// an escaped text, and the tests parse the fields into a bone number and eight floats given as
// hexadecimal bit patterns. For scans the text is the input and the fields are the expected
// result; for writes the roles are swapped. Carrying floats as bits keeps the C library's decimal
// conversions out of the comparison.
struct row_t {
    std::string fields;  // before the tab
    std::string text;    // after it, unescaped
    size_t number;       // 1 for the file's first line
};

// A malformed row is reported but still stored, so reading goes on to the end of the file. A file
// that cannot be opened yields no rows, which the callers catch with their minimum row counts.
std::vector<row_t> read_table(const char* name)
{
    std::vector<row_t> rows;
    // Binary mode keeps the bytes as recorded, with no newline translation on platforms that do
    // it.
    std::ifstream in(std::string(SMD_TEST_DATA) + "/" + name, std::ios::binary);
    std::string line;
    for (size_t number = 1; std::getline(in, line); ++number) {
        size_t tab = line.find('\t');
        // Without a tab, substr(0, npos) takes the whole line; the check below must test for npos
        // first, since tab + 1 would then wrap to 0.
        row_t row{line.substr(0, tab), "", number};
        if (tab == std::string::npos || !unescape_line(std::string_view(line).substr(tab + 1), &row.text))
            ADD_FAILURE() << name << ":" << number << ": not a table row";
        rows.push_back(row);
    }
    return rows;
}

// Copies the bits instead of converting the number: 0x3f800000 becomes 1.0f, not 1065353216.0f.
float float_of(uint32_t bits)
{
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// NaNs are told by their sign only: that is all the writer shows of them.
bool same_float(float got, uint32_t want)
{
    uint32_t bits;
    std::memcpy(&bits, &got, sizeof bits);
    if (std::isnan(got) || std::isnan(float_of(want)))
        return std::isnan(got) && std::isnan(float_of(want)) && (bits >> 31) == (want >> 31);
    // Bits rather than values, so that -0.0 and +0.0 count as different.
    return bits == want;
}

TEST(NumberTables, ScansMatchGlibc)
{
    std::vector<row_t> rows = read_table("scan_table.txt");
    // With an empty or truncated table the loop would pass while checking little or nothing.
    ASSERT_GT(rows.size(), 1000u);
    for (const row_t& row : rows) {
        std::istringstream fields(row.fields);
        int vertex = 0;
        long long bone = 0;
        uint32_t bits[8] = {};
        size_t consumed = 0;
        fields >> vertex;
        if (vertex) {
            fields >> bone >> std::hex;
            for (uint32_t& b : bits)
                fields >> b;
            // std::hex stays set on the stream, so without std::dec a recorded count of 17 would
            // be read as 23.
            fields >> std::dec >> consumed;
        }
        ASSERT_FALSE(fields.fail()) << "scan_table.txt:" << row.number;
        for_each_kernel([&](smd_internal::kernel_t kernel) {
            smd_vertex_t got{};
            size_t got_consumed = 0;
            bool is_vertex = smd_internal::scan_vertex_line_with(kernel, row.text.c_str(), row.text.size(), &got, &got_consumed);
            ASSERT_EQ(is_vertex, vertex != 0) << "scan_table.txt:" << row.number;
            // Leaves only the lambda, so the remaining kernels still try this row.
            if (!vertex)
                return;
            EXPECT_EQ(got.boneindex, bone) << "scan_table.txt:" << row.number;
            EXPECT_EQ(got_consumed, consumed) << "scan_table.txt:" << row.number;
            // Indexing from x relies on the eight floats lying one after another in smd_vertex_t,
            // in the order of the table's columns.
            const float* reals = &got.x;
            for (int k = 0; k < 8; ++k)
                EXPECT_TRUE(same_float(reals[k], bits[k])) << "scan_table.txt:" << row.number << " field " << k + 1;
        });
        // A failed ASSERT inside the lambda returns from the lambda alone, so the test has to stop
        // itself here.
        if (HasFatalFailure())
            return;
    }
}

TEST(NumberTables, WritesMatchGlibc)
{
    std::vector<row_t> rows = read_table("format_table.txt");
    ASSERT_GT(rows.size(), 500u);
    for (const row_t& row : rows) {
        std::istringstream fields(row.fields);
        smd_vertex_t vertex{};
        uint32_t bits[8] = {};
        // The bone is extracted before std::hex takes effect, so it is read as decimal and only
        // the bit patterns as hexadecimal.
        fields >> vertex.boneindex >> std::hex;
        for (uint32_t& b : bits)
            fields >> b;
        ASSERT_FALSE(fields.fail()) << "format_table.txt:" << row.number;
        vertex = {vertex.boneindex, float_of(bits[0]), float_of(bits[1]), float_of(bits[2]), float_of(bits[3]),
                  float_of(bits[4]), float_of(bits[5]), float_of(bits[6]), float_of(bits[7])};
        char text[smd_max_formatted_vertex];
        EXPECT_EQ(std::string(text, format_vertex_line(vertex, text)), row.text) << "format_table.txt:" << row.number;
    }
}

}  // namespace
