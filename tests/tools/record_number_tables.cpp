// Records tests/data/scan_table.txt and tests/data/format_table.txt from
// glibc's sscanf and printf, which define the classifier and the writer.
// Run by hand on Linux with glibc when the cases change (not part of the
// default build):
//   cmake --build build --target smd_record_number_tables && build/tests/smd_record_number_tables tests/data
// number_tables_test.cpp then checks every platform's build against them.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "number_tables.h"

#ifndef __GLIBC__
#error "the tables are glibc's answers: record them where the C library is glibc"
#endif

namespace {

using rng_t = std::mt19937_64;

// n must not be 0. The standard fixes the engine's sequence but not how a library's distributions
// use it, so the remainder is taken directly.
size_t pick(rng_t& rng, size_t n) { return static_cast<size_t>(rng() % n); }

// Copies the bytes instead of converting the value, so that -0 and a NaN's sign and payload reach
// the table: 1.0f gives 3f800000.
uint32_t bits_of(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

float float_of(uint32_t bits)
{
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// A count of 0 gives an empty string, which the callers use to make forms such as "5." and a bare
// exponent mark. Leading zeros are kept.
std::string digits(rng_t& rng, size_t count)
{
    std::string text;
    for (size_t i = 0; i < count; ++i)
        text += static_cast<char>('0' + pick(rng, 10));
    return text;
}

// The odd forms, each as the x of a vertex line, the v of one, and alone
// with a blank before the next field. Not 0x1.000001p-150: glibc 2.36's
// strtof rounds it to 0, though it lies above half the least subnormal; the
// tool rounds it correctly (scan_test.cpp has it).
const char* const odd_numbers[] = {
    // hexadecimal floats
    "0x1p3", "0x.8", "0X.8P1", "0x1.8p+1", "0XaBp-2", "0x1.fffffep127", "0x1.ffffffp127", "0x1p128", "0x1p-149",
    "0x1p-150", "0x1.0000011p-150", "0x1.8p-150", "0x0.000002p-126", "0x1.fffffep-127", "-0x1p-200", "0x1.0000011p0",
    "0x1.00000100000000000000001p0", "0x1.000003p0", "0x123456789abcdef0123p-40", "0x1p", "0x1p+", "0x1p-", "0xp1",
    "0x.p1", "0x.", "0x1.", "+0x1", "-0X1", "0x", "0xg", "00x1", "0x1p99999", "0x1p-99999", "0x0p99999",
    // not-a-number and infinities
    "nan", "NaN", "-nan", "+nan", "nan(123)", "nan()", "nan(", "nanx", "nAn(abc_1)", "na", "n", "inf", "-Inf",
    "+INF", "infinity", "-INFINITY", "InFiNiTy", "infinit", "infin", "infi", "infx", "infinityx", "in", "i",
    // exponents, a dangling exponent mark
    "8e", "8e+", "8e-", "8E", "8e5x", "1e5e", "1e39", "1e38", "3.4e38", "1e-46", "1e-45", "1e-400", "1e400",
    "1e99999999999999", "1e-99999999999999", "0e99999999999", ".5e", "5.e3", "-.e1", ".e1", "1e0005", "1E-3",
    "123e-2", "0.000001e6", "1000000e-6",
    // signs and points
    "+1", "+.5", "-.5", "5.", "-5.", "+", "-", "+-1", "-+1", "--1", "++1", ".", "-.", "+.", "1.2.3", "..5", "-0",
    "+0", "00", "-00.000", "0000000000000000000000000000000000000000001", "1,5",
    // long decimals near halfway between two floats, and the exact-double path
    "0.1083499975502491", "0.1108500026166439", "0.111650001257658", "0.3776470273733139", "16777217",
    "16777219", "16777217.000000001", "16777216.999999999", "0.500000029802322387695312500", "33554434",
    "9007199254740993", "1.00000005960464477539062500001", "1.000000059604644775390625",
    "1.0000000596046447753906249999", "0.1000000000000000055511151231257827021181583404541015625",
    "123456789012345678901234567890", "12345678901234567890", "1234567890123456789",
    "0.00000000000000000000000000000000000001175494350822287507968736537222245677818665556772087521508751706278417"
    "2152",
    // large values, the end of float's range
    "340282346638528859811704183484516925440", "340282356779733661637539395458142568448",
    "340282356779733661637539395458142568447", "340282356779733661637539395458142568449", "3.4028235e38",
    "3.40282357e38", "3.4028235677973366e38", "-3.4028236e38", "1e30", "99999999999999999999999999999999999999",
    // subnormals and the bottom of the range
    "1.4e-45", "7.006e-46", "7.0065e-46", "7.00649232162408535461864791644958065640130970938257885878534141944895541"
    "342930300743319094181060791015625e-46",
    "1e-45", "2.8e-45", "2.1e-45", "1.1754942e-38", "1.17549435e-38", "1.1754943508222875e-38", "5.877472e-39",
    "-1.4e-45", "1e-50", "-1e-60",
};

// Whole lines, for rules that show only between fields. In "1-2-3-4-5-6-7-8-9" each sign ends the
// number before it, which makes nine fields; in "0.5 1 2 3 4 5 6 7" the bone takes 0 and x takes
// .5, so eight words also make nine.
const char* const odd_lines[] = {
    "0 1.5 2 3 0 0 1 0.5 0.25", " \t 3 1 2 3 4 5 6 7 8", "3\t1\v2\f3\r4 5 6 7 8\r", "1-2-3-4-5-6-7-8-9",
    "+1 +2 -3 +.5 -.5 5. -0 +0 00", "0.5 1 2 3 4 5 6 7", "1.5.5.5.5.5.5.5.5", "0 1 2 3 4 5 6 7 8 1 0 1.000000",
    "0 1 2 3 4 5 6 7 8x", "0 1 2 3 4 5 6 7 8 9 10", "0 1e3 1E-3 1e+3 .5e1 5.e-1 1e0005 1e-50 1e50",
    "0 inf -INF +Infinity nan -NaN NAN 0x1p3 0x.8", "0000000000000000000042 1 2 3 4 5 6 7 8",
    "2147483647 1 2 3 4 5 6 7 8", "-2147483648 1 2 3 4 5 6 7 8", "2147483648 1 2 3 4 5 6 7 8",
    "-2147483649 1 2 3 4 5 6 7 8", "99999999999 1 2 3 4 5 6 7 8", "99999999999999999999999 1 2 3 4 5 6 7 8",
    "+5 1 2 3 4 5 6 7 8", "-0 1 2 3 4 5 6 7 8", "+ 1 2 3 4 5 6 7 8", "0x10 1 2 3 4 5 6 7", "", "   \t\r", "triangles",
    "end", "0 1 2 3 4 5 6", "0 1 2 3 4 5 6 7", "x 1 2 3 4 5 6 7 8", "- 1 2 3 4 5 6 7 8", "0 1,5 2 3 4 5 6 7 8",
    "0 0.1083499975502491 0 0 0 0 0 0 0", "0 0.1108500026166439 0 0 0 0 0 0 0", "0 0.111650001257658 0 0 0 0 0 0 0",
    "7 123456.789 -2.5 3 0.1 -0.2 0.3 0.25 0.75 1 0 1.0", "0 -0 0 -0.0 -nan nan -inf 1e-60 -1e-60",
};

// One table being written: main opens and closes the file, and the row functions append to it and
// count.
struct table_t {
    FILE* file;
    size_t rows;
};

// Writes "0", a tab and the line when it is refused; otherwise "1", the bone, eight floats as hex
// bits, the bytes read, a tab and the line. "0 1.5 2 3 0 0 1 0.5 0.25" gives bone 0, 3fc00000 for
// x, 3e800000 for v, and 24 bytes read.
void scan_row(table_t* table, const std::string& line)
{
    long bone = 0;
    int end = 0;
    float v[8] = {};
    // %n stores how many bytes were read but does not add to the count returned, so a full line
    // gives 9 and not 10.
    int count = std::sscanf(line.c_str(), "%ld %f %f %f %f %f %f %f %f%n", &bone, &v[0], &v[1], &v[2], &v[3], &v[4],
                            &v[5], &v[6], &v[7], &end);
    // Where long has 64 bits, %ld reads 2147483648 unharmed and the range test refuses it; a
    // longer run of digits stops at long's own limit and is refused too.
    if (count != 9 || bone < INT32_MIN || bone > INT32_MAX) {
        std::fprintf(table->file, "0\t%s\n", escape_line(line).c_str());
    } else {
        std::fprintf(table->file, "1 %ld", bone);
        for (float value : v)
            std::fprintf(table->file, " %08x", bits_of(value));
        std::fprintf(table->file, " %d\t%s\n", end, escape_line(line).c_str());
    }
    ++table->rows;
}

// v must point at eight floats. The row holds the bone, their bits, a tab and the text printf
// makes of them.
void format_row(table_t* table, int32_t bone, const float* v)
{
    std::fprintf(table->file, "%d", bone);
    for (int k = 0; k < 8; ++k)
        std::fprintf(table->file, " %08x", bits_of(v[k]));
    // Room to spare: the longest %.4f of a float is 45 bytes (a sign, 39 digits, the point, 4
    // decimals), so eight with their blanks take 368, and the bone at most 11 more.
    char text[1024];
    std::snprintf(text, sizeof text, "%3d %.4f %.4f %.4f %.4f %.4f %.4f %.4f %.4f", bone, double{v[0]}, double{v[1]},
                  double{v[2]}, double{v[3]}, double{v[4]}, double{v[5]}, double{v[6]}, double{v[7]});
    std::fprintf(table->file, "\t%s\n", escape_line(text).c_str());
    ++table->rows;
}

// A random number in one of the forms tools and damaged files write.
std::string random_number(rng_t& rng)
{
    const char* signs[] = {"", "", "", "-", "+"};
    std::string sign = signs[pick(rng, 5)];
    // Draws 6 and 7 fall to the default, so the plain four-decimal form comes up twice as often as
    // each of the others.
    switch (pick(rng, 8)) {
    case 0:
        return sign + digits(rng, 1 + pick(rng, 3)) + "." + digits(rng, 6);
    case 1:
        // Both counts can be 0, which leaves a lone point, perhaps with a sign.
        return sign + digits(rng, pick(rng, 12)) + "." + digits(rng, pick(rng, 18));
    case 2:
        // Up to two exponent digits, and with none the mark is left dangling, as in "12e" or
        // "12E-".
        return sign + digits(rng, 1 + pick(rng, 3)) + (pick(rng, 2) ? "e" : "E-") + digits(rng, pick(rng, 3));
    case 3: {
        const char* hex = "0123456789abcdefABCDEF";
        std::string text = sign + "0x";
        for (size_t i = 1 + pick(rng, 8); i > 0; --i)
            text += hex[pick(rng, 22)];
        if (pick(rng, 2)) {
            text += '.';
            text += hex[pick(rng, 22)];
        }
        // The binary exponent runs from -150 to 149, past both ends of float's range.
        return text + "p" + std::to_string(static_cast<int>(pick(rng, 300)) - 150);
    }
    case 4:
        // Returned as it stands, without the sign drawn above, since these forms carry their own.
        return odd_numbers[pick(rng, std::size(odd_numbers))];
    case 5:
        return sign + digits(rng, pick(rng, 40)) + "." + digits(rng, pick(rng, 40));
    default:
        return sign + digits(rng, 1 + pick(rng, 2)) + "." + digits(rng, 4);
    }
}

// Goes from fixed cases to random ones. The draws share one engine, so adding or removing one
// changes the random rows that follow it.
void record_scans(table_t* table)
{
    for (const char* line : odd_lines)
        scan_row(table, line);
    // The explicit lengths keep the bytes after the NUL in the string. sscanf stops at the NUL
    // while the row still records the whole line: the first has nine fields and ends at byte 17,
    // the second only four and is refused.
    scan_row(table, std::string("0 1 2 3 4 5 6 7 8\0junk", 22));
    scan_row(table, std::string("0 1 2 3\0 4 5 6 7 8", 18));
    for (const char* number : odd_numbers) {
        scan_row(table, std::string("1 ") + number + " 0 0 0 0 0 0 0");
        // Here the number meets the end of the text, and in the next row a blank and another
        // digit, so a form cut short is tried against both.
        scan_row(table, std::string("-2 0 0 0 0 0 0 0 ") + number);
        scan_row(table, std::string("3 1 2 3 4 5 6 7 ") + number + " 9");
    }
    rng_t rng(20261221);
    // Decimal texts at and next to the points halfway between two floats.
    for (int i = 0; i < 600; ++i) {
        // The mask clears the sign and the exponent's lowest bit. The exponent field is then at
        // most 254, so the lower float is finite, and adding 1 to its bits gives the next float
        // up.
        uint32_t bits = static_cast<uint32_t>(rng()) & 0x7f7fffffu;
        double low = double{float_of(bits)}, high = double{float_of(bits + 1)};
        double middle = (low + high) / 2;  // exact in double
        const char* forms[] = {"%.9g", "%.17g", "%.25g", "%.60g"};
        // The tie and the doubles on either side of it. Between 0.5 and the next float the tie is
        // 0.5000000298023223876953125, which rounds to the even 0.5, while the double above it
        // rounds up. A short format can move the text off the tie: %.17g prints this one as
        // 0.50000002980232239, just above.
        double values[] = {middle, std::nextafter(middle, 0.0), std::nextafter(middle, INFINITY)};
        char text[128];
        std::snprintf(text, sizeof text, forms[pick(rng, 4)], values[pick(rng, 3)]);
        // The head and the tail are drawn separately, so the number stands as x or as u and the
        // line has 9, 3 or 15 fields. Three make a refused row; of fifteen, the scan reads the
        // first nine.
        scan_row(table, std::string(pick(rng, 2) ? "0 " : "0 1 2 3 4 5 6 ") + (pick(rng, 4) ? "" : "-") + text +
                            (pick(rng, 2) ? " 0 0 0 0 0 0 0" : " 0"));
    }
    // Plain vertex lines of every field length the whole-line paths take,
    // and longer ones that they leave to the field-by-field scan.
    for (int i = 0; i < 800; ++i) {
        std::string line(pick(rng, 4) == 0 ? pick(rng, 70) : 0, ' ');
        line += std::to_string(static_cast<int>(pick(rng, 2000)) - 1000);
        for (int k = 0; k < 8; ++k) {
            line += pick(rng, 6) ? " " : "\t ";
            if (pick(rng, 3) == 0)
                line += '-';
            line += digits(rng, 1 + pick(rng, 9));
            if (pick(rng, 6)) {
                line += '.';
                // May add no digits, which leaves a number ending in its point, such as "12.".
                line += digits(rng, pick(rng, 10));
            }
        }
        // Links after the ninth field lie outside the format, so the recorded end stays in front
        // of them.
        if (pick(rng, 3) == 0)
            line += " 2 1 0.750000 4 0.250000";
        scan_row(table, line);
    }
    // Lines that end on either side of the whole-line paths' 128 bytes,
    // with nine fields or eight.
    for (size_t size = 120; size <= 136; ++size) {
        for (const char* tail : {" 1 2 3 4 5 6 7 8", " 1 2 3 4 5 6 7", " -1.5 2 3 4 5 6 7 0.125", " 1 2 3 4 5 6 7 8 9"}) {
            std::string line = "0";
            // Pads with blanks to exactly size bytes: for 128 and the first tail, 1 + 111 + 16.
            // The second row adds a blank at the end, which makes the line one byte longer without
            // moving the end of its last field.
            line.append(size - 1 - std::strlen(tail), ' ').append(tail);
            scan_row(table, line);
            scan_row(table, line + " ");
        }
    }
    // Lines of random forms and spacing.
    for (int i = 0; i < 1200; ++i) {
        // The empty entry lets two numbers touch: "5" and "1.5" join into 51.5 and leave the line
        // a field short, while a sign would keep them apart.
        const char* blanks[] = {" ", " ", " ", "\t", "  ", "", "\v", "\f", "\r"};
        std::string line = std::to_string(static_cast<int>(pick(rng, 60)) - 2);
        // Nine lines in ten get all eight numbers, the rest from none to nine.
        for (size_t k = pick(rng, 10) ? 8 : pick(rng, 10); k > 0; --k)
            line += blanks[pick(rng, std::size(blanks))] + random_number(rng);
        scan_row(table, line);
    }
}

void record_formats(table_t* table)
{
    // Bones on both sides of the three columns that %3d pads to, with and without a sign, and the
    // ends of the 32-bit range.
    const int32_t bones[] = {0,    1,     9,    10,   99,   100,  999,   1000,      9999,      10000,
                             -1,   -9,    -10,  -99,  -100, -999, -1000, INT32_MAX, INT32_MIN, INT32_MIN + 1,
                             123456, -12345678};
    std::vector<float> values = {
        0.0f, -0.0f, INFINITY, -INFINITY, NAN, -NAN, FLT_MAX, -FLT_MAX, FLT_MIN, -FLT_MIN, FLT_TRUE_MIN,
        -FLT_TRUE_MIN, 1.5f, 123456.789f, 0.00005f, 0.00015f, 9.99995f, -0.00004f, 65535.99995f, 16777216.0f,
        1099511627776.0f, 1e20f, 0.1f, 0.5f, 0.6875f,
    };
    // Exact ties at the fourth decimal (n + odd/32) and their neighbours.
    rng_t rng(1000);
    for (int i = 0; i < 300; ++i) {
        // A whole part below 2^18 and five binary places need 23 bits, so the float holds the tie
        // exactly. An odd count of 32nds has a 5 as its fifth and last decimal: 1/32 is 0.03125,
        // and printf's ties to even give 0.0312.
        float tie = static_cast<float>(pick(rng, 1u << 18)) + static_cast<float>(2 * pick(rng, 16) + 1) / 32.0f;
        tie = pick(rng, 2) ? -tie : tie;
        values.insert(values.end(), {tie, std::nextafter(tie, 0.0f), std::nextafter(tie, INFINITY)});
    }
    // Where the writer's usual fields end: below 10, 100, and |x| * 10^4
    // near 999999.5.
    for (float edge : {9.99995f, 99.99995f, 99.9999f, 100.0f, 10.0f, 9.99994f, 999.99995f, 0.99995f, 0.00005f}) {
        // The literal is only the float nearest to the edge, on one side or the other of it.
        // Taking that float and three more in each direction covers both sides, and the negated
        // copies do the same below zero.
        float below = edge, above = edge;
        for (int k = 0; k < 4; ++k) {
            values.insert(values.end(), {below, above, -below, -above});
            below = std::nextafter(below, 0.0f);
            above = std::nextafter(above, INFINITY);
        }
    }
    // Large values: every power of two from 2^39, and random ones.
    for (int e = 39; e < 128; ++e)
        values.push_back(std::ldexp(1.0f, e) * (e % 2 ? -1.0f : 1.0f));
    // The forced bits put 128 + 32 + 8 = 168 into the exponent field, so each value is at least
    // 2^41 in size, or an infinity or NaN; the sign stays random.
    for (int i = 0; i < 300; ++i)
        values.push_back(float_of(static_cast<uint32_t>(rng()) | (UINT32_C(0x54) << 24)));
    // Subnormals, and any bit pattern.
    for (int i = 0; i < 200; ++i)
        values.push_back(float_of(static_cast<uint32_t>(rng()) & 0x807fffffu));
    for (int i = 0; i < 3000; ++i)
        values.push_back(float_of(static_cast<uint32_t>(rng())));
    // Exponent fields 110 to 139 give sizes from 2^-17 to just below 8192, of either sign.
    for (int i = 0; i < 2000; ++i)  // where models live
        values.push_back(float_of((static_cast<uint32_t>(rng()) & 0x807fffffu) | ((110 + static_cast<uint32_t>(pick(rng, 30))) << 23)));
    // format_row reads eight floats from the address it is given, so the last group must be full.
    while (values.size() % 8)
        values.push_back(0.0f);
    for (size_t i = 0; i < values.size(); i += 8)
        format_row(table, bones[(i / 8) % std::size(bones)], &values[i]);
    // The rotation above ties each bone to whatever values fall in its row; these rows show every
    // bone with the same plain zeros.
    for (int32_t bone : bones) {
        float zeros[8] = {};
        format_row(table, bone, zeros);
    }
}

}  // namespace

// Exits with 2 for wrong arguments and 1 for a file error. Both tables are opened, and any old
// contents emptied, before the first row is written.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DATA_FOLDER\n", argv[0]);
        return 2;
    }
    std::string folder = argv[1];
    table_t scans{std::fopen((folder + "/scan_table.txt").c_str(), "wb"), 0};
    table_t formats{std::fopen((folder + "/format_table.txt").c_str(), "wb"), 0};
    if (!scans.file || !formats.file) {
        std::perror(folder.c_str());
        return 1;
    }
    record_scans(&scans);
    record_formats(&formats);
    // Rows wait in stdio's buffer, so a full disk may show only when fclose writes them out;
    // without this test a table cut short could end with exit code 0.
    if (std::fclose(scans.file) != 0 || std::fclose(formats.file) != 0) {
        std::perror(folder.c_str());
        return 1;
    }
    std::printf("%zu scan rows, %zu format rows\n", scans.rows, formats.rows);
    return 0;
}
