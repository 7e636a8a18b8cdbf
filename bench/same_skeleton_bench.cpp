// The mirror onto the same skeleton, timed in memory: a long animation (100
// paired and centre bones, 10,000 frames listing every bone) on one thread,
// and the benchmark's skinned model against the default run, on one thread
// and on all CPUs, interleaved, medians.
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

// Allocates the output before the clock starts, so only the pass and its appends are timed. A
// failed pass ends the program here, so callers can use the result without a check.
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

// Takes a copy so that sorting leaves the caller's samples in the order they were measured. The
// list must not be empty; for an even count it returns the upper middle value, 3 for {1, 2, 3, 4}.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::string animation(int bones, int frames)
{
    std::mt19937_64 random(1);
    std::uniform_real_distribution<double> position(-5, 5), angle(-3, 3);
    std::string text = "version 1\nnodes\n";
    char line[256];
    for (int b = 0; b < bones; ++b) {
        // A third on each side, paired by name; the rest centre bones.
        const char* side = b % 3 == 1 ? "L_" : b % 3 == 2 ? "R_" : "";
        // Three consecutive ids share a number: bones 3, 4 and 5 are bip_bone01, bip_L_bone01 and
        // bip_R_bone01. The parent formula hangs 4 and 5 on centre bone 3, and 3 on centre bone 0,
        // so a parent is always listed before its children.
        std::snprintf(line, sizeof line, "%3d \"bip_%sbone%02d\" %d\n", b, side, b / 3, b == 0 ? -1 : (b - 1) / 3 * 3);
        text += line;
    }
    text += "end\nskeleton\n";
    for (int f = 0; f < frames; ++f) {
        std::snprintf(line, sizeof line, "time %d\n", f);
        text += line;
        for (int b = 0; b < bones; ++b) {
            // The middle angle is halved, which keeps it within 1.5 radians either way, just short
            // of a quarter turn.
            std::snprintf(line, sizeof line, "%3d %.6f %.6f %.6f %.6f %.6f %.6f\n", b, position(random),
                          position(random), position(random), angle(random), angle(random) / 2, angle(random));
            text += line;
        }
    }
    return text + "end\n";
}

// Returns an empty string when the file cannot be opened, which main then reports as unreadable,
// as it does a file with no bytes.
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
    std::string anim = animation(100, 10000);
    // Its rest pose: the first frame.
    std::string reference = anim.substr(0, anim.find("time 1\n")) + "end\n";
    // Sized for the largest skeleton the library accepts. The options below point into this
    // vector, so it must outlive every timed pass that uses them.
    std::vector<smd_rest_bone_t> rest(smd_max_bones);
    size_t count = 0;
    struct memory_t {
        const std::string* text;
        size_t at;
    } source{&reference, 0};
    // The lambda captures nothing, so it converts to the plain function pointer the source needs;
    // its position in the text travels through `context` instead.
    auto read = [](void* context, char* buffer, size_t capacity) -> ptrdiff_t {
        auto* m = static_cast<memory_t*>(context);
        // Once `at` reaches the end this is 0, which is how a source signals the end of its input.
        size_t n = std::min(capacity, m->text->size() - m->at);
        std::copy_n(m->text->data() + m->at, n, buffer);
        m->at += n;
        return static_cast<ptrdiff_t>(n);
    };
    // The rest pose is read once, ahead of the timings, because an animation without triangles
    // cannot supply its own.
    if (read_rest_pose({read, &source}, rest.data(), rest.size(), &count) != 0)
        return 1;
    smd_options_t same;
    same.same_skeleton = true;
    same.workers = 1;
    same.rest = rest.data();
    same.rest_count = count;
    double mb = static_cast<double>(anim.size()) / 1e6;
    // One thread for everything; then the frames on one thread (they must
    // be) while the pass behind them has its workers.
    for (int workers : {1, 0}) {
        same.workers = workers;
        std::vector<double> times;
        for (int r = 0; r < rounds; ++r)
            times.push_back(seconds_of(anim, same));
        std::printf("| animation, 100 bones x 10,000 frames (%.0f MB) | %s | %.3f s | %.0f MB/s |\n", mb,
                    workers == 1 ? "1 thread" : "frames on 1 thread, the pass on all CPUs", median(times),
                    mb / median(times));
    }

    std::string model = read_all(argv[1]);
    if (model.empty()) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    mb = static_cast<double>(model.size()) / 1e6;
    for (int workers : {1, 0}) {
        smd_options_t plain;
        plain.workers = workers;
        smd_options_t mesh = plain;
        mesh.same_skeleton = true;
        std::vector<double> a, b, ratios;
        // One discarded run of each kind first, so that first-use costs such as touching fresh
        // memory weigh less on the samples.
        seconds_of(model, plain);
        seconds_of(model, mesh);
        for (int r = 0; r < rounds; ++r) {
            // The two passes run back to back, the same-skeleton one first, so each pair is
            // measured under nearly the same conditions.
            double x = seconds_of(model, mesh), y = seconds_of(model, plain);
            a.push_back(x);
            b.push_back(y);
            // Taken pair by pair, 1.2 s against 1.0 s giving 1.2, so a slowdown that hits both
            // passes of a pair largely cancels. The median of these can differ from the ratio of
            // the two medians.
            ratios.push_back(x / y);
        }
        std::printf("| skinned model (%.0f MB) | %s | --same-skeleton %.3f s (%.0f MB/s) | default %.3f s (%.0f MB/s) | "
                    "%.2fx |\n",
                    mb, workers == 1 ? "1 thread" : "all CPUs", median(a), mb / median(a), median(b), mb / median(b),
                    median(ratios));
    }
    return 0;
}
