// The two hot pieces of the pass alone: the line classifier and the vertex
// writer, on realistic vertex lines (six decimals, some with bone links),
// each beside the frozen copy of the code they replaced (baseline_*).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "baseline_numbers.h"
#include "smd_reflect.h"

namespace {

// The seed is fixed, so every benchmark that asks for the same count times the same text. The
// draws inside one snprintf call happen in whatever order the compiler evaluates its arguments, so
// another build may put other numbers in the columns.
std::vector<std::string> vertex_lines(size_t count)
{
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> position(-40, 40), unit(-1, 1), uv(0, 1);
    std::vector<std::string> lines;
    for (size_t i = 0; i < count; ++i) {
        char text[256];
        int size = std::snprintf(text, sizeof text, "%u %.6f %.6f %.6f %.6f %.6f %.6f %.6f %.6f", static_cast<unsigned>(rng() % 40),
                                 position(rng), position(rng), position(rng), unit(rng), unit(rng), unit(rng), uv(rng),
                                 uv(rng));
        // The length snprintf returns is the real one: even the widest line, with a two-digit id,
        // "-40.000000" positions and "-1.000000" normals, stays under 90 characters and is not cut
        // at 256.
        std::string line(text, static_cast<size_t>(size));
        if (i % 3 == 0)
            line += " 2 1 0.750000 4 0.250000";
        lines.push_back(line);
    }
    return lines;
}

// The scanner is a template argument, fixed at compile time, so the new and the baseline one run
// in the same loop and neither pays for a pointer chosen at run time. Both must have exactly this
// signature.
template <bool (*scan)(const char*, size_t, smd_vertex_t*, size_t*)>
void classify_with(benchmark::State& state)
{
    std::vector<std::string> lines = vertex_lines(4096);
    // Counts the text without line ends, which the lines do not hold, so the byte rate covers just
    // what the scanner is given.
    size_t bytes = 0;
    for (const std::string& line : lines)
        bytes += line.size();
    for (auto _ : state) {
        for (const std::string& line : lines) {
            smd_vertex_t vertex;
            size_t consumed;
            // Both the result and the filled vertex are marked as used; without that the compiler
            // could drop stores, or a whole inlined scan, whose results nobody reads.
            benchmark::DoNotOptimize(scan(line.c_str(), line.size(), &vertex, &consumed));
            benchmark::DoNotOptimize(vertex);
        }
    }
    // One iteration scans all 4096 lines, so the item rate is lines per second, not passes per
    // second.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(lines.size()));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
}
void classify(benchmark::State& state) { classify_with<scan_vertex_line>(state); }
void baseline_classify(benchmark::State& state) { classify_with<baseline::scan_vertex_line>(state); }
BENCHMARK(classify);
BENCHMARK(baseline_classify);

template <size_t (*format)(const smd_vertex_t&, char*)>
void write_vertex_with(benchmark::State& state)
{
    std::vector<smd_vertex_t> vertices;
    for (const std::string& line : vertex_lines(4096)) {
        smd_vertex_t vertex;
        size_t consumed;
        // Scanning and mirroring happen before the timed loop, and with the current scanner for
        // both writers, so the two format identical values and the scan costs neither of them
        // anything.
        scan_vertex_line(line.c_str(), line.size(), &vertex, &consumed);
        vertices.push_back(reflect_vertex(vertex));
    }
    char out[smd_max_formatted_vertex];
    for (auto _ : state) {
        for (const smd_vertex_t& vertex : vertices) {
            benchmark::DoNotOptimize(format(vertex, out));
            // Each vertex overwrites the text of the one before in out, which is not read here.
            // The barrier makes the compiler treat memory as observed between two vertices, so the
            // stores are not dead ones it may remove.
            benchmark::ClobberMemory();
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(vertices.size()));
}
void write_vertex(benchmark::State& state) { write_vertex_with<format_vertex_line>(state); }
void baseline_write_vertex(benchmark::State& state) { write_vertex_with<baseline::format_vertex_line>(state); }
BENCHMARK(write_vertex);
BENCHMARK(baseline_write_vertex);

// The whole pass on the calling thread alone: line splitting, runs,
// classifier and writer together, on a model of about 300 KB, by default
// and with each option that changes the vertex lines' path.
constexpr size_t block_vertices = 3 * 1200;

// The vertex count is a multiple of 3, so the last triangle is whole. The closing "end" is left to
// the caller: skinned_block adds it, while mirror_block times the text without it.
std::string triangles_block()
{
    std::string model = "triangles\n";
    std::vector<std::string> lines = vertex_lines(block_vertices);
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i % 3 == 0)
            model += "skin.bmp\n";
        model += lines[i] + "\n";
    }
    return model;
}

// Takes the options by value because it forces one worker whatever the caller set; the caller's
// copy stays as it was.
void mirror_model(benchmark::State& state, const std::string& model, smd_options_t options)
{
    options.workers = 1;
    std::string output;
    // Room for twice the input is set aside before timing, and clear() keeps it, so the loop does
    // not measure the string growing.
    output.reserve(2 * model.size());
    for (auto _ : state) {
        output.clear();
        benchmark::DoNotOptimize(reflect_buffer(model.data(), model.size(), &output, options));
    }
    // Items are the vertices of triangles_block, 3600 a pass. This holds for each model given here
    // because they all contain that block once; a model with another vertex count would need its
    // own number.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(block_vertices));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(model.size()));
}

void mirror_block(benchmark::State& state) { mirror_model(state, triangles_block(), {}); }
BENCHMARK(mirror_block);

void mirror_block_keep_digits(benchmark::State& state)
{
    smd_options_t options;
    options.keep_digits = true;
    mirror_model(state, triangles_block(), options);
}
BENCHMARK(mirror_block_keep_digits);

void mirror_block_skeleton(benchmark::State& state)
{
    smd_options_t options;
    options.skeleton = true;
    mirror_model(state, triangles_block(), options);
}
BENCHMARK(mirror_block_skeleton);

// The same triangles after nodes for the 40 bones their lines name, a third
// of them left and a third right, and a rest frame.
std::string skinned_block()
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> position(-5, 5), angle(-3, 3);
    std::string model = "version 1\nnodes\n";
    char line[256];
    // The 40 nodes match the ids 0 to 39 that vertex_lines draws, so no vertex names a bone
    // without a node.
    for (int bone = 0; bone < 40; ++bone) {
        const char* side = bone % 3 == 1 ? "L_" : bone % 3 == 2 ? "R_" : "";
        // Three bones in a row share a number: 3 is "bone01", 4 "L_bone01" and 5 "R_bone01". The
        // integer division gives 4 and 5 the same parent, (4 - 1) / 3 * 3 = 3 and (5 - 1) / 3 * 3
        // = 3, so a pair hangs from one centre bone, and each parent is listed before its
        // children.
        std::snprintf(line, sizeof line, "%d \"%sbone%02d\" %d\n", bone, side, bone / 3, bone == 0 ? -1 : (bone - 1) / 3 * 3);
        model += line;
    }
    model += "end\nskeleton\ntime 0\n";
    for (int bone = 0; bone < 40; ++bone) {
        std::snprintf(line, sizeof line, "%d %.6f %.6f %.6f %.6f %.6f %.6f\n", bone, position(rng), position(rng),
                      position(rng), angle(rng), angle(rng), angle(rng));
        model += line;
    }
    return model + "end\n" + triangles_block() + "end\n";
}

// The triangles as written, from the keyword on.
std::string written_triangles(const std::string& model, const smd_options_t& options)
{
    std::string output;
    // A failed pass and an output without the keyword both come back as an empty string, which the
    // caller takes as failure.
    if (reflect_buffer(model.data(), model.size(), &output, options) != 0)
        return {};
    size_t start = output.find("triangles\n");
    return start == std::string::npos ? std::string() : output.substr(start);
}

void mirror_block_same_skeleton(benchmark::State& state)
{
    std::string model = skinned_block();
    smd_options_t options;
    options.same_skeleton = true;
    // The positions are reflected as by default: only the paired bones'
    // ids can make the triangles differ, and they must.
    std::string same = written_triangles(model, options);
    // Checked once before timing: a pass that failed early or left the ids alone would otherwise
    // still report a believable speed.
    if (same.empty() || same == written_triangles(model, {})) {
        // SkipWithError marks the run as failed but does not leave the function, hence the return
        // after it.
        state.SkipWithError("the same-skeleton pass failed or changed no bone id");
        return;
    }
    mirror_model(state, model, options);
}
BENCHMARK(mirror_block_same_skeleton);

// Scans the same 4096 lines as classify, so the item rates compare directly. It reads the nine
// leading fields and ignores any links after them.
void reference_sscanf(benchmark::State& state)
{
    std::vector<std::string> lines = vertex_lines(4096);
    for (auto _ : state) {
        for (const std::string& line : lines) {
            smd_vertex_t v;
            benchmark::DoNotOptimize(std::sscanf(line.c_str(), "%d %f %f %f %f %f %f %f %f", &v.boneindex, &v.x, &v.y,
                                                 &v.z, &v.nx, &v.ny, &v.nz, &v.u, &v.v));
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(lines.size()));
}
BENCHMARK(reference_sscanf);

}  // namespace

// Stands outside the unnamed namespace because it defines main, which must be global.
BENCHMARK_MAIN();
