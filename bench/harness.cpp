// Times whole processes side by side, interleaved (the tool, then its
// yardstick, round after round), and prints the benchmark's tables: the
// wall time of smd-reflect against cat on all CPUs, on eight, four, two
// and one (each pair's ratio, their median), against the plain stdio pass,
// on 2,000 small models a process each, and the peak resident memory on the
// inputs that take the most. Linux only (it pins with sched_setaffinity).
//
//   smd_bench_harness DATA_DIR SMD_REFLECT STDIO_BASELINE [ROUNDS [MODEL [BEFORE]]]
//
// MODEL is the large model of the rows against cat (DATA_DIR/model.smd
// when empty or left out); BEFORE, an earlier build of the tool, is timed
// in the same rounds on those rows.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sched.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

struct sample_t {
    double wall;  // seconds
    double rss_mib;  // peak resident set of the child
};

double now()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The CPUs a run may use: all of the harness's, or the first `count`.
struct pin_t {
    const char* name;
    int count;  // 0: all
};

// Runs `args` once, its standard output into `stdout_path` when given
// (created or truncated, as a shell's redirection does).
sample_t run(const std::vector<std::string>& args, const std::string& stdout_path = "", pin_t pin = {"", 0})
{
    double start = now();
    pid_t child = fork();
    if (child == 0) {
        if (pin.count > 0) {
            cpu_set_t set;
            CPU_ZERO(&set);
            for (int cpu = 0; cpu < pin.count; ++cpu)
                CPU_SET(cpu, &set);
            if (sched_setaffinity(0, sizeof set, &set) != 0)
                _exit(126);
        }
        int quiet = open("/dev/null", O_WRONLY);
        int out = stdout_path.empty() ? quiet : open(stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        dup2(quiet, 2);  // warnings about the inputs are not the benchmark's business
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

struct pair_t {
    double ours;  // median wall, seconds
    double theirs;
    double ratio;  // median of the rounds' ratios
    double ratio_low;
    double ratio_high;
    double rss_mib;  // ours, the largest
};

using runner_t = std::function<sample_t()>;

// One warm-up of each, then `rounds` rounds of each of ours in turn, then
// theirs; each of ours against theirs.
std::vector<pair_t> compare_all(int rounds, const std::vector<runner_t>& ours, const runner_t& theirs)
{
    for (const runner_t& run_ours : ours)
        run_ours();
    theirs();
    size_t n = ours.size();
    std::vector<std::vector<double>> a(n), ratios(n);
    std::vector<double> b;
    std::vector<double> rss(n, 0.0);
    for (int i = 0; i < rounds; ++i) {
        std::vector<sample_t> x;
        for (const runner_t& run_ours : ours)
            x.push_back(run_ours());
        sample_t y = theirs();
        b.push_back(y.wall);
        for (size_t k = 0; k < n; ++k) {
            a[k].push_back(x[k].wall);
            ratios[k].push_back(x[k].wall / y.wall);
            rss[k] = std::max(rss[k], x[k].rss_mib);
        }
    }
    std::vector<pair_t> pairs;
    for (size_t k = 0; k < n; ++k)
        pairs.push_back({median(a[k]), median(b), median(ratios[k]),
                         *std::min_element(ratios[k].begin(), ratios[k].end()),
                         *std::max_element(ratios[k].begin(), ratios[k].end()), rss[k]});
    return pairs;
}

pair_t compare(int rounds, const runner_t& ours, const runner_t& theirs) { return compare_all(rounds, {ours}, theirs)[0]; }

double file_mb(const std::string& path)
{
    struct stat st{};
    stat(path.c_str(), &st);
    return static_cast<double>(st.st_size) / 1e6;
}

std::string label(const std::string& dir, const char* name)
{
    return std::string(name) + " (" + std::to_string(static_cast<int>(file_mb(dir + "/" + name) + 0.5)) + " MB)";
}

void row(const std::string& what, const char* cpus, const char* yardstick, const pair_t& p, const char* target)
{
    std::printf("| %s | %s | %s | %.3f | %.3f | %.2fx (%.2f to %.2f) | %s |\n", what.c_str(), cpus, yardstick, p.ours,
                p.theirs, p.ratio, p.ratio_low, p.ratio_high, target);
}

int usable_cpus()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    sched_getaffinity(0, sizeof set, &set);
    return CPU_COUNT(&set);
}

void print_machine()
{
    char model[512] = "unknown processor";
    if (FILE* info = std::fopen("/proc/cpuinfo", "r")) {
        char line[512];
        while (std::fgets(line, sizeof line, info)) {
            if (std::strncmp(line, "model name", 10) == 0) {
                const char* colon = std::strchr(line, ':');
                std::snprintf(model, sizeof model, "%s", colon ? colon + 2 : line);
                model[std::strcspn(model, "\n")] = '\0';
                break;
            }
        }
        std::fclose(info);
    }
    utsname name{};
    uname(&name);
    std::printf("machine: %s, %d usable CPUs, %s %s; files in the page cache\n\n", model, usable_cpus(),
                name.sysname, name.release);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s DATA_DIR SMD_REFLECT STDIO_BASELINE [ROUNDS [MODEL [BEFORE]]]\n", argv[0]);
        return 2;
    }
    std::string dir = argv[1], tool = argv[2], baseline = argv[3];
    int rounds = argc > 4 ? std::max(1, std::atoi(argv[4])) : 11;
    std::string big_model = argc > 5 && *argv[5] ? argv[5] : dir + "/model.smd";
    std::string before = argc > 6 ? argv[6] : "";
    std::string out = dir + "/out.smd";
    print_machine();

    std::printf("| input | CPUs | against | smd-reflect median s | against median s | ratio, median (range) | target |\n"
                "|---|---|---|---|---|---|---|\n");
    const pin_t pins[] = {{"all", 0}, {"0-7", 8}, {"0-3", 4}, {"0,1", 2}, {"0", 1}};
    const char* targets[] = {"at most 1.0x", "", "", "at most 1.5x", "at most 2.5x"};
    std::string model = dir + "/model.smd";
    std::string big_label = big_model.substr(big_model.rfind('/') + 1) + " (" +
                            std::to_string(static_cast<int>(file_mb(big_model) + 0.5)) + " MB)";
    for (int i = 0; i < 5; ++i) {
        pin_t pin = pins[i];
        if (pin.count > usable_cpus())
            continue;
        std::vector<runner_t> ours = {[&] { return run({tool, big_model, out}, "", pin); }};
        if (!before.empty())
            ours.push_back([&] { return run({before, big_model, out}, "", pin); });
        std::vector<pair_t> pairs = compare_all(rounds, ours, [&] { return run({"cat", big_model}, out, pin); });
        row(big_label, pin.name, "cat", pairs[0], targets[i]);
        if (!before.empty())
            row(big_label + ", the build before", pin.name, "cat", pairs[1], "");
    }
    for (const char* name : {"model_crlf.smd", "skinned.smd", "no_newline.smd"}) {
        std::string in = dir + "/" + name;
        pair_t p = compare(
            rounds, [&] { return run({tool, in, out}); }, [&] { return run({"cat", in}, out); });
        row(label(dir, name), "all", "cat", p, "");
    }
    pair_t stdio = compare(
        std::min(rounds, 3), [&] { return run({tool, model, out}); }, [&] { return run({baseline, model, out}); });
    row(label(dir, "model.smd"), "all", "stdio pass", stdio, "");

    // 2,000 small models, one process each, one after the other.
    std::vector<std::string> small;
    for (int i = 0; i < 2000; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "/small/%04d.smd", i);
        small.push_back(dir + name);
    }
    auto batch = [&](bool ours) {
        double start = now();
        double rss = 0;
        for (const std::string& in : small)
            rss = std::max(rss, (ours ? run({tool, in, out}) : run({"cat", in}, out)).rss_mib);
        return sample_t{now() - start, rss};
    };
    pair_t files = compare(
        std::min(rounds, 5), [&] { return batch(true); }, [&] { return batch(false); });
    row("2,000 models of 100 KB, a process each", "all", "cat", files, "at most 1.0x");
    unlink(out.c_str());

    std::printf("\n| input | peak RSS of smd-reflect, MiB | target |\n|---|---|---|\n");
    for (const char* name : {"expanding.smd", "model.smd", "no_newline.smd", "small/0000.smd"}) {
        std::string in = dir + "/" + name;
        double rss = 0;
        for (int i = 0; i < 3; ++i)
            rss = std::max(rss, run({tool, in, out}).rss_mib);
        std::printf("| %s | %.1f | at most 8 |\n", label(dir, name).c_str(), rss);
    }
    unlink(out.c_str());
    return 0;
}
