// The tools, timed as a user meets them: korvanc building a module from a
// KORVAN source of 1,000 lines (front end, C compiler and link), and khost
// starting a small program from its cached module against starting the
// module itself.  Each run is a process of its own, with its output thrown
// away; every run must succeed.
//
// Names: "tools/korvanc/lines=1000", "tools/start/khost-so" and
// "tools/start/khost-k" (the same program, from the .k file whose module is
// in khost's cache).
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "support.h"

extern char **environ;

namespace {

// A folder of its own for the sources, the modules and khost's cache.
const std::string &work_dir() {
    static const std::string dir = [] {
        char name[] = "/tmp/krt-bench-tools.XXXXXX";
        const char *made = mkdtemp(name);
        return std::string(made != nullptr ? made : "/tmp");
    }();
    return dir;
}

// Runs a program with its output to /dev/null; true when it exits with 0.
bool run(const std::vector<std::string> &args, const std::string &cache) {
    std::vector<char *> argv;
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> env_text;
    for (char **e = environ; e != nullptr && *e != nullptr; ++e)
        if (std::string(*e).rfind("XDG_CACHE_HOME=", 0) != 0) env_text.push_back(*e);
    env_text.push_back("XDG_CACHE_HOME=" + cache);
    std::vector<char *> envp;
    for (std::string &e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A source of 1,012 lines: a function calling 48 local functions of 20
// lines each (loops, element stores, if/elseif/else, while, sprintf,
// joins, fused expressions), the kind of file a user splits no further.
std::string long_source() {
    std::string s = "function r = long_source(n)\n  % A long program: many local functions, called in turn.\n  r = 0;\n";
    for (int i = 0; i < 48; ++i) s += "  r = r + f" + std::to_string(i) + "(n);\n";
    s += "  fprintf('%.6g\\n', r);\n";
    for (int i = 0; i < 48; ++i) {
        const std::string k = std::to_string(i);
        s += "function y = f" + k + "(n)\n  % local function " + k + "\n  y = 0;\n  v = zeros(1, n);\n  for k = 1:n\n";
        s += "    v(k) = sin(k * " + std::to_string(i + 1) + ") + mod(k, " + std::to_string(i + 3) + ");\n  end\n";
        s += "  if n > 3\n    w = v(2:end) - v(1:end-1);\n    y = y + sum(w .* w);\n  elseif n == 0\n    y = -1;\n";
        s += "  else\n    y = numel(v);\n  end\n  s = sprintf('%d', n);\n  while numel(s) < 4\n    s = ['0' s];\n";
        s += "  end\n  y = y + numel(s) + max([v 0]);\n";
    }
    return s;
}

const char kSmall[] = "function [m, s] = small(x)\n  n = numel(x);\n  m = sum(x(:)) / n;\n"
                      "  s = sqrt(sum((x(:) - m) .^ 2) / (n - 1));\n";

std::string write(const std::string &name, const std::string &text) {
    const std::string path = work_dir() + "/" + name;
    std::ofstream(path) << text;
    return path;
}

void korvanc_long(benchmark::State &state) {
    const std::string src = write("long_source.k", long_source());
    const std::string out = work_dir() + "/long_source.so";
    for (auto _ : state) {
        std::remove(out.c_str());
        if (!run({KRT_BENCH_KORVANC, src, "-o", out}, work_dir() + "/cache")) {
            state.SkipWithError("korvanc failed on the long source");
            return;
        }
    }
}

void khost_start(benchmark::State &state, bool from_source) {
    const std::string src = write("small.k", kSmall);
    const std::string so = work_dir() + "/small.so";
    const std::string cache = work_dir() + "/cache";
    // The module, and the cache entry of the source, made before the clock.
    if (!kbench::check(state, run({KRT_BENCH_KORVANC, src, "-o", so}, cache) &&
                                  run({KRT_BENCH_KHOST, "-n", "2", src, "[2 4 4 4 5 5 7 9]"}, cache),
                       "cannot build the small program"))
        return;
    const std::string module = from_source ? src : so;
    for (auto _ : state) {
        if (!run({KRT_BENCH_KHOST, "-n", "2", module, "[2 4 4 4 5 5 7 9]"}, cache)) {
            state.SkipWithError("khost failed");
            return;
        }
    }
}

int register_tools() {
    benchmark::RegisterBenchmark("tools/korvanc/lines=1000/korvanc", korvanc_long)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(1);
    benchmark::RegisterBenchmark("tools/start/khost-so", [](benchmark::State &st) { khost_start(st, false); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("tools/start/khost-k", [](benchmark::State &st) { khost_start(st, true); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    return 0;
}

const int registered = register_tools();

}  // namespace
