// Times whole processes side by side and prints the benchmark's table:
// median wall time, throughput and peak resident memory of smd-reflect, the
// plain stdio pass and cat, on the inputs generate_models writes.
//
//   smd_bench_harness DATA_DIR SMD_REFLECT STDIO_BASELINE [RUNS]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

struct sample_t {
    double wall;     // seconds
    double rss_mib;  // peak resident set of the child
};

double now()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Runs `args` once, its standard output into `stdout_path` when given.
sample_t run(const std::vector<std::string>& args, const std::string& stdout_path = "")
{
    double start = now();
    pid_t child = fork();
    if (child == 0) {
        int devnull = open("/dev/null", O_WRONLY);
        int out = stdout_path.empty() ? devnull : open(stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        std::vector<char*> argv;
        for (const std::string& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    double wall = now() - start;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "failed: %s\n", args[0].c_str());
        std::exit(1);
    }
    return {wall, static_cast<double>(usage.ru_maxrss) / 1024.0};
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct figure_t {
    double wall;
    double rss_mib;
};

// One warm-up, then `runs` counted runs; the median wall and the largest peak.
template <typename Run>
figure_t measure(int runs, Run once)
{
    once();
    std::vector<double> walls;
    double rss = 0;
    for (int i = 0; i < runs; ++i) {
        sample_t s = once();
        walls.push_back(s.wall);
        rss = std::max(rss, s.rss_mib);
    }
    return {median(walls), rss};
}

double file_mb(const std::string& path)
{
    struct stat st{};
    stat(path.c_str(), &st);
    return static_cast<double>(st.st_size) / 1e6;
}

void row(const std::string& input, const std::string& program, figure_t f, double mb)
{
    std::printf("| %s | %s | %.3f | %.0f | %.1f |\n", input.c_str(), program.c_str(), f.wall, mb / f.wall, f.rss_mib);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s DATA_DIR SMD_REFLECT STDIO_BASELINE [RUNS]\n", argv[0]);
        return 2;
    }
    std::string dir = argv[1], tool = argv[2], baseline = argv[3];
    int runs = argc > 4 ? std::atoi(argv[4]) : 7;
    std::string out = dir + "/out.smd";

    std::printf("| input | program | median wall s | MB/s | peak RSS MiB |\n|---|---|---|---|---|\n");
    for (const char* name : {"model.smd", "model_crlf.smd"}) {
        std::string in = dir + "/" + name;
        double mb = file_mb(in);
        std::string label = std::string(name) + " (" + std::to_string(static_cast<int>(mb)) + " MB)";
        figure_t ours = measure(runs, [&] { return run({tool, in, out}); });
        figure_t stdio = measure(runs, [&] { return run({baseline, in, out}); });
        figure_t cat = measure(runs, [&] { return run({"cat", in}, out); });
        row(label, "smd-reflect", ours, mb);
        row(label, "stdio pass", stdio, mb);
        row(label, "cat", cat, mb);
        std::printf("| %s | throughput smd-reflect / stdio pass | %.1fx (target at least 10x) | | |\n", label.c_str(),
                    stdio.wall / ours.wall);
        std::printf("| %s | wall smd-reflect / cat | %.2fx (target at most 3x) | | |\n", label.c_str(),
                    ours.wall / cat.wall);
    }
    for (const char* name : {"vertices.smd", "no_newline.smd"}) {
        std::string in = dir + "/" + name;
        double mb = file_mb(in);
        figure_t ours = measure(std::min(runs, 3), [&] { return run({tool, in, out}); });
        row(std::string(name) + " (" + std::to_string(static_cast<int>(mb)) + " MB)", "smd-reflect", ours, mb);
    }
    unlink(out.c_str());

    // 2,000 small models, one process each, one after the other.
    std::vector<std::string> small;
    for (int i = 0; i < 2000; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "/small/%04d.smd", i);
        small.push_back(dir + name);
    }
    double small_mb = 0;
    for (const std::string& path : small)
        small_mb += file_mb(path);
    auto batch = [&](const std::string& program) {
        return measure(3, [&] {
            double start = now();
            double rss = 0;
            for (const std::string& in : small)
                rss = std::max(rss, run({program, in, out}).rss_mib);
            return sample_t{now() - start, rss};
        });
    };
    figure_t ours = batch(tool);
    figure_t stdio = batch(baseline);
    std::string label = "2,000 models of 100 KB, a process each";
    row(label, "smd-reflect", ours, small_mb);
    row(label, "stdio pass", stdio, small_mb);
    std::printf("| %s | total smd-reflect / stdio pass | %.2fx (target at most 1x) | | |\n", label.c_str(),
                ours.wall / stdio.wall);
    unlink(out.c_str());
    return 0;
}
