// The mirror onto the same skeleton, timed in memory: a long animation (100
// paired and centre bones, 10,000 frames listing every bone) on one thread,
// and the benchmark's skinned model with --same-skeleton beside the default
// run, --keep-digits and --skeleton, on one thread and on all CPUs,
// interleaved, medians; each option's ratio is the median of its rounds'
// ratios to the default.
//
//   smd_same_skeleton_bench SKINNED_MODEL [ROUNDS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "smd_reflect.h"

namespace {

// Times a single pass into a fresh string whose space is reserved before the clock starts. A
// failure ends the program here, so callers get a plain number and have no error to check.
double seconds_of(const std::string& input, const smd_options_t& options)
{
    std::string output;
    output.reserve(input.size() + input.size() / 4);
    auto start = std::chrono::steady_clock::now();
    if (reflect_buffer(input.data(), input.size(), &output, options) != 0) {
        std::fprintf(stderr, "the pass failed\n");
        std::exit(1);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Sorts its own copy, so the caller's values keep their round order. It needs at least one value;
// for an even count it gives the upper middle one, so 1, 2, 3, 4 gives 3.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The generator's seed is fixed, so the text is the same on each run of one build. Every frame
// lists every bone, with no bone left to carry over from an earlier frame.
std::string animation(int bones, int frames)
{
    std::mt19937_64 random(1);
    std::uniform_real_distribution<double> position(-5, 5), angle(-3, 3);
    std::string text = "version 1\nnodes\n";
    char line[256];
    for (int b = 0; b < bones; ++b) {
        // A third on each side, paired by name; the rest centre bones.
        const char* side = b % 3 == 1 ? "L_" : b % 3 == 2 ? "R_" : "";
        // Bones 4 and 5 become "bip_L_bone01" and "bip_R_bone01", both children of centre bone 3,
        // as (b - 1) / 3 * 3 is 3 for either. With 100 bones this makes 33 pairs and 34 centre
        // bones.
        std::snprintf(line, sizeof line, "%3d \"bip_%sbone%02d\" %d\n", b, side, b / 3, b == 0 ? -1 : (b - 1) / 3 * 3);
        text += line;
    }
    text += "end\nskeleton\n";
    for (int f = 0; f < frames; ++f) {
        std::snprintf(line, sizeof line, "time %d\n", f);
        text += line;
        for (int b = 0; b < bones; ++b) {
            // The middle angle is halved to between -1.5 and 1.5, just inside a quarter turn
            // (1.5708) either way, while the other two span -3 to 3.
            std::snprintf(line, sizeof line, "%3d %.6f %.6f %.6f %.6f %.6f %.6f\n", b, position(random),
                          position(random), position(random), angle(random), angle(random) / 2, angle(random));
            text += line;
        }
    }
    return text + "end\n";
}

// A file that cannot be opened and an empty one both give an empty string; main reports either as
// unreadable.
std::string read_all(const char* path)
{
    std::string text;
    if (FILE* file = std::fopen(path, "rb")) {
        char buffer[1 << 16];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
            text.append(buffer, n);
        std::fclose(file);
    }
    return text;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s SKINNED_MODEL [ROUNDS]\n", argv[0]);
        return 2;
    }
    int rounds = argc > 2 ? std::atoi(argv[2]) : 7;
    // 100 bones in 10,000 frames make a million bone lines, so one pass is long enough to time
    // singly.
    std::string anim = animation(100, 10000);
    // Its rest pose: the first frame.
    std::string reference = anim.substr(0, anim.find("time 1\n")) + "end\n";
    std::vector<smd_rest_bone_t> rest(smd_max_bones);
    size_t count = 0;
    // A reading position in a string, standing in for an open file: at is the count of bytes
    // already handed out.
    struct memory_t {
        const std::string* text;
        size_t at;
    } source{&reference, 0};
    // Captures nothing; the text and position reach it through context, which must point to a
    // memory_t.
    auto read = [](void* context, char* buffer, size_t capacity) -> ptrdiff_t {
        auto* m = static_cast<memory_t*>(context);
        // Hands out what fits and then what is left: for 10,000 bytes and a capacity of 4096 the
        // calls return 4096, 4096, 1808 and then 0, the end of the input.
        size_t n = std::min(capacity, m->text->size() - m->at);
        std::copy_n(m->text->data() + m->at, n, buffer);
        m->at += n;
        return static_cast<ptrdiff_t>(n);
    };
    // The rest pose is read once, before any clock starts, so the animation's times do not include
    // it.
    if (read_rest_pose({read, &source}, rest.data(), rest.size(), &count) != 0)
        return 1;
    smd_options_t same;
    same.same_skeleton = true;
    same.workers = 1;
    // The options hold a pointer into rest, not a copy, so the vector must stay alive and
    // unresized while same is in use. Just the first count of its smd_max_bones entries are
    // filled.
    same.rest = rest.data();
    same.rest_count = count;
    std::printf("| input | threads | option | time | rate | to default |\n| --- | --- | --- | --- | --- | --- |\n");
    double mb = static_cast<double>(anim.size()) / 1e6;
    // One thread for everything; then the frames on one thread (they must
    // be) while the pass behind them has its workers.
    for (int workers : {1, 0}) {
        // 1 keeps the pass on the calling thread; 0 leaves it all CPUs, as the printed labels say.
        same.workers = workers;
        std::vector<double> times;
        for (int r = 0; r < rounds; ++r)
            times.push_back(seconds_of(anim, same));
        std::printf("| animation, 100 bones x 10,000 frames (%.0f MB) | %s | --same-skeleton | %.1f ms | %.0f MB/s | |\n",
                    mb, workers == 1 ? "1 thread" : "frames on 1 thread, the pass on all CPUs",
                    1000 * median(times), mb / median(times));
    }

    std::string model = read_all(argv[1]);
    if (model.empty()) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    mb = static_cast<double>(model.size()) / 1e6;
    struct mode_t {
        const char* name;
        smd_options_t options;
    };
    std::vector<mode_t> modes(4);
    // The default must stay first: the ratios below divide by times[0].
    modes[0].name = "default";
    modes[1].name = "--keep-digits";
    modes[1].options.keep_digits = true;
    modes[2].name = "--skeleton";
    modes[2].options.skeleton = true;
    modes[3].name = "--same-skeleton";
    // Unlike the animation's options, these carry no rest pose of their own.
    modes[3].options.same_skeleton = true;
    for (int workers : {1, 0}) {
        std::vector<std::vector<double>> times(modes.size()), ratios(modes.size());
        for (mode_t& mode : modes) {
            mode.options.workers = workers;
            // An untimed run of each option first, its time thrown away, so the first round does
            // not pay for a cold start. An option that fails on this model also ends the program
            // here, before any round.
            seconds_of(model, mode.options);
        }
        for (int r = 0; r < rounds; ++r) {
            for (size_t m = 0; m < modes.size(); ++m)
                times[m].push_back(seconds_of(model, modes[m].options));
            // Each time is divided by the default's from the same round, taken close to it. If the
            // default takes 100 ms and then 200 ms while an option takes 110 and 220, both ratios
            // are 1.10, though the times doubled.
            for (size_t m = 0; m < modes.size(); ++m)
                ratios[m].push_back(times[m].back() / times[0].back());
        }
        // The printed ratio is the median of the rounds' ratios, so it can differ slightly from
        // the quotient of the two median times in the table. The default's own row shows 1.00x.
        for (size_t m = 0; m < modes.size(); ++m)
            std::printf("| skinned model (%.0f MB) | %s | %s | %.1f ms | %.0f MB/s | %.2fx |\n", mb,
                        workers == 1 ? "1 thread" : "all CPUs", modes[m].name, 1000 * median(times[m]),
                        mb / median(times[m]), median(ratios[m]));
    }
    return 0;
}
