// Hostile inputs: whatever the bytes, the pass finishes and writes exactly
// what the rules say (checked against the reference pass). The command-line
// tests check the memory the tool takes on such inputs.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "reference.h"
#include "same_bytes.h"

namespace {

std::string mirrored(const std::string& input)
{
    std::string output;
    EXPECT_EQ(reflect_buffer(input.data(), input.size(), &output), 0);
    return output;
}

std::string random_bytes(size_t size, uint64_t seed, const std::string& alphabet = "")
{
    std::mt19937_64 rng(seed);
    std::string text(size, '\0');
    for (char& c : text)
        c = alphabet.empty() ? static_cast<char>(rng()) : alphabet[rng() % alphabet.size()];
    return text;
}

TEST(Hostile, RandomBytes)
{
    for (uint64_t seed = 1; seed <= 4; ++seed) {
        std::string input = random_bytes(1 << 20, seed);
        EXPECT_SAME_BYTES(mirrored(input), reference_reflect(input)) << "seed " << seed;
    }
    // bytes a vertex line is made of, so that some lines are vertex lines
    std::string input = random_bytes(2 << 20, 9, "0123456789 .-\n\r\te+x");
    EXPECT_SAME_BYTES(mirrored(input), reference_reflect(input));
}

TEST(Hostile, NulFilledFileIsCopied)
{
    std::string input(3 << 20, '\0');
    EXPECT_SAME_BYTES(mirrored(input), input);
    input += "\n0 1 2 3 4 5 6 7 8\n0 1 2 3 4 5 6 7 8\n0 1 2 3 4 5 6 7 8\n" + std::string(1000, '\0');
    EXPECT_SAME_BYTES(mirrored(input), reference_reflect(input));
}

TEST(Hostile, CarriageReturnsWithoutLineFeeds)
{
    std::string input;
    for (int i = 0; i < 20000; ++i)
        input += "0 1 2 3 4 5 6 7 8\r";
    EXPECT_SAME_BYTES(mirrored(input), reference_reflect(input));
    input = "m\r\r\r0 1 2 3 4 5 6 7 8\r\r\n\r0 1 2 3 4 5 6 7 8\n0 1 2 3 4 5 6 7 8\r\r\r";
    EXPECT_EQ(mirrored(input), reference_reflect(input));
}

TEST(Hostile, NumbersWithThousandsOfDigits)
{
    std::string many(5000, '9');
    std::string zeros(5000, '0');
    std::string input = "0 " + many + " 0." + zeros + "1 " + zeros + "1.5 1e" + many + " 1e-" + many + " -0." +
                        many + " 0x" + many + "p-" + many + " " + zeros + "\n";
    input += input + input;
    input += zeros + many + " 1 2 3 4 5 6 7 8\n";  // a bone far beyond 32 bits
    EXPECT_SAME_BYTES(mirrored(input), reference_reflect(input));
}

}  // namespace
