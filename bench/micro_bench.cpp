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
        std::string line(text, static_cast<size_t>(size));
        if (i % 3 == 0)
            line += " 2 1 0.750000 4 0.250000";
        lines.push_back(line);
    }
    return lines;
}

template <bool (*scan)(const char*, size_t, smd_vertex_t*, size_t*)>
void classify_with(benchmark::State& state)
{
    std::vector<std::string> lines = vertex_lines(4096);
    size_t bytes = 0;
    for (const std::string& line : lines)
        bytes += line.size();
    for (auto _ : state) {
        for (const std::string& line : lines) {
            smd_vertex_t vertex;
            size_t consumed;
            benchmark::DoNotOptimize(scan(line.c_str(), line.size(), &vertex, &consumed));
            benchmark::DoNotOptimize(vertex);
        }
    }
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
        scan_vertex_line(line.c_str(), line.size(), &vertex, &consumed);
        vertices.push_back(reflect_vertex(vertex));
    }
    char out[smd_max_formatted_vertex];
    for (auto _ : state) {
        for (const smd_vertex_t& vertex : vertices) {
            benchmark::DoNotOptimize(format(vertex, out));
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
// classifier and writer together, on a model of about 300 KB; by default
// and with --keep-digits.
void mirror_block_with(benchmark::State& state, bool keep_digits)
{
    std::string model = "triangles\n";
    std::vector<std::string> lines = vertex_lines(3 * 1200);
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i % 3 == 0)
            model += "skin.bmp\n";
        model += lines[i] + "\n";
    }
    smd_options_t options;
    options.workers = 1;
    options.keep_digits = keep_digits;
    std::string output;
    output.reserve(2 * model.size());
    for (auto _ : state) {
        output.clear();
        benchmark::DoNotOptimize(reflect_buffer(model.data(), model.size(), &output, options));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(lines.size()));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(model.size()));
}
void mirror_block(benchmark::State& state) { mirror_block_with(state, false); }
void mirror_block_keep_digits(benchmark::State& state) { mirror_block_with(state, true); }
BENCHMARK(mirror_block);
BENCHMARK(mirror_block_keep_digits);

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

BENCHMARK_MAIN();
