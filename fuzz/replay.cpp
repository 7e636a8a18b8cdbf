// The fuzz target without libFuzzer, for any compiler and platform: runs
// its checks on each file named and on seeded variations of it (bytes of
// numbers and blanks changed, put in, taken out; whole fields put in), so
// that every Linux build the suite runs on, ARM64 under qemu included,
// meets the fuzzer's comparison of every number kernel and tier with the
// exact path. Its reference is the C library's: glibc only.
//   smd_fuzz_replay VARIATIONS FILE...
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

// What is being checked, told when a check aborts.
char current[512];

void tell_current(int)
{
    if (std::fputs(current, stderr) >= 0)
        std::fflush(stderr);
    std::_Exit(1);
}

void run(const std::string& input)
{
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
}

std::string varied(std::string text, std::mt19937& rng)
{
    static const char bytes[] = "0123456789.-+ eE\t\r\n";
    // Ties, carries and the certificate's bound, where the tiers differ.
    static const char* const fields[] = {" 0.00005 ", " 9.99995", " -1.234550", " 99.999951", " 0.12345 ",
                                         " 1.00004999 ", " -0.000000", " 8388607.5", " .5 ", " 5. "};
    for (int step = 0, steps = 1 + static_cast<int>(rng() % 8); step < steps && !text.empty(); ++step) {
        size_t at = rng() % text.size();
        char byte = bytes[rng() % (sizeof bytes - 1)];
        switch (rng() % 4) {
        case 3:
            text.insert(at, fields[rng() % (sizeof fields / sizeof *fields)]);
            break;
        case 0:
            text[at] = byte;
            break;
        case 1:
            text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), byte);
            break;
        default:
            text.erase(at, 1);
            break;
        }
    }
    return text;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: smd_fuzz_replay VARIATIONS FILE...\n");
        return 2;
    }
    std::signal(SIGABRT, tell_current);
    int variations = std::atoi(argv[1]);
    for (int i = 2; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        std::string input((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!in.eof() && in.fail()) {
            std::fprintf(stderr, "cannot read %s\n", argv[i]);
            return 1;
        }
        std::snprintf(current, sizeof current, "failed on %s\n", argv[i]);
        run(input);
        std::mt19937 rng(static_cast<unsigned>(i));
        for (int v = 0; v < variations; ++v) {
            std::snprintf(current, sizeof current, "failed on %s, variation %d\n", argv[i], v);
            run(varied(input, rng));
        }
    }
    std::printf("%d inputs, %d variations each: every check held\n", argc - 2, variations);
    return 0;
}
