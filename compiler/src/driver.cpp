// The driver: the phases in order, the C compiler with the module flags,
// and the cache of modules that khost compiles into.
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sched.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

#include "emit.hpp"
#include "inference.hpp"
#include "korvan/compiler.hpp"
#include "lexer.hpp"
#include "names.hpp"
#include "parser.hpp"

extern char **environ;

#ifndef KORVAN_VERSION
#define KORVAN_VERSION "0.0.0"
#endif
#ifndef KORVAN_CC
#define KORVAN_CC "cc"
#endif
#ifndef KORVAN_BUILD_INCLUDE_DIRS
#define KORVAN_BUILD_INCLUDE_DIRS ""
#endif
#ifndef KORVAN_BUILD_LIB_DIR
#define KORVAN_BUILD_LIB_DIR ""
#endif
#ifndef KORVAN_BIN_TO_INCLUDE
#define KORVAN_BIN_TO_INCLUDE "../include"
#endif
#ifndef KORVAN_BIN_TO_LIB
#define KORVAN_BIN_TO_LIB "../lib"
#endif

namespace korvan {

const char *version() { return KORVAN_VERSION; }

namespace {

// The line `line` (from 1) of a text, without its line break.
std::string line_of(const std::string &text, int line) {
    std::size_t start = 0;
    for (int l = 1; l < line; ++l) {
        const std::size_t nl = text.find('\n', start);
        if (nl == std::string::npos) return "";
        start = nl + 1;
    }
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (end > start && text[end - 1] == '\r') --end;
    return text.substr(start, end - start);
}

bool file_exists(const std::string &p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0;
}

bool read_file(const std::string &path, std::string *out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    *out = ss.str();
    return !in.bad();
}

bool write_file(const std::string &path, const std::string &text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out << text;
    out.close();
    return !out.fail();
}

std::string dir_of(const std::string &p) {
    const std::size_t slash = p.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return p.substr(0, slash);
}

std::vector<std::string> split(const std::string &s, char sep) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= s.size()) {
        const std::size_t end = s.find(sep, start);
        const std::string part = s.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!part.empty()) out.push_back(part);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return out;
}

// FNV-1a, 64 bits: the name of a cache entry (the entry itself is compared
// in full before it is used).
std::string fnv_hex(const std::string &text) {
    unsigned long long h = 1469598103934665603ULL;
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ULL;
    }
    char buf[20];
    std::snprintf(buf, sizeof buf, "%016llx", h);
    return buf;
}

// The build ID of the running program (the GNU build-ID note its linker
// wrote), in hex; empty when it has none.
std::string build_id() {
    std::string id;
    ::dl_iterate_phdr(
        [](struct dl_phdr_info *info, std::size_t, void *data) -> int {
            std::string *out = static_cast<std::string *>(data);
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                const ElfW(Phdr) &ph = info->dlpi_phdr[i];
                if (ph.p_type != PT_NOTE) continue;
                const char *p = reinterpret_cast<const char *>(info->dlpi_addr + ph.p_vaddr);
                const char *end = p + ph.p_memsz;
                while (p + sizeof(ElfW(Nhdr)) <= end) {
                    ElfW(Nhdr) nh;
                    std::memcpy(&nh, p, sizeof nh);
                    const char *name = p + sizeof nh;
                    const char *desc = name + ((nh.n_namesz + 3) & ~3u);
                    const char *next = desc + ((nh.n_descsz + 3) & ~3u);
                    if (next > end) break;
                    if (nh.n_type == NT_GNU_BUILD_ID && nh.n_namesz == 4 && std::memcmp(name, "GNU", 4) == 0) {
                        char hex[3];
                        for (unsigned k = 0; k < nh.n_descsz; ++k) {
                            std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(desc[k]));
                            *out += hex;
                        }
                        return 1;
                    }
                    p = next;
                }
            }
            return 1;  // the first object is the program itself
        },
        &id);
    return id;
}

// A folder of this user's own: created with mode 0700 when missing, and
// refused unless it is a real folder (not a link) owned by this user that
// no one else can write.
bool own_folder(const std::string &path, std::string *why) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        *why = path + ": " + std::strerror(errno);
        return false;
    }
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) {
        *why = path + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 022) != 0) {
        *why = path + " is not a folder of this user's own";
        return false;
    }
    if (::access(path.c_str(), W_OK | X_OK) != 0) {
        *why = path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool make_parents(const std::string &path) {
    // mkdir -p of the parents (each created 0700 when missing).
    std::string cur;
    for (const std::string &part : split(path, '/')) {
        cur += "/" + part;
        if (::mkdir(cur.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    return true;
}

std::string primary_cache() {
    const char *xdg = std::getenv("XDG_CACHE_HOME");
    if (xdg != nullptr && xdg[0] == '/') return std::string(xdg) + "/korvan";
    const char *home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') return std::string(home) + "/.cache/korvan";
    return "";
}

std::string temporary_cache() {
    const char *tmp = std::getenv("TMPDIR");
    std::string base = tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp";
    return base + "/korvan-cache-" + std::to_string(::geteuid());
}

std::string stem_of(const std::string &path) {
    std::string n = path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
    const std::size_t dot = n.find_last_of('.');
    if (dot != std::string::npos && dot > 0) n = n.substr(0, dot);
    std::string out;
    for (char c : n) out += (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-') ? c : '_';
    return out.empty() ? "module" : out;
}

}  // namespace

std::string format(const Diagnostic &d) {
    std::string out = d.file + ":";
    if (d.line > 0) out += std::to_string(d.line) + ":" + std::to_string(d.column) + ":";
    out += " error: " + d.message + "\n";
    if (d.line <= 0) return out;
    out += d.source_line + "\n";
    // The caret under the column: tabs as tabs, every other character a blank.
    std::string caret;
    int col = 1;
    for (std::size_t i = 0; i < d.source_line.size() && col < d.column;) {
        int len = 1;
        const unsigned char c = static_cast<unsigned char>(d.source_line[i]);
        if (c >= 0xF0) len = 4;
        else if (c >= 0xE0) len = 3;
        else if (c >= 0xC0) len = 2;
        caret += c == '\t' ? '\t' : ' ';
        i += len;
        ++col;
    }
    for (; col < d.column; ++col) caret += ' ';
    return out + caret + "^\n";
}

Translation translate(const std::string &text, const std::string &file_name, const Options &options) {
    Translation t;
    try {
        const Source src(file_name, text);
        const std::vector<Token> tokens = lex(src);
        Analysis a;
        a.program = parse(src, tokens);
        resolve_names(a);
        InferOptions io;
        io.scalars = options.optimize;
        infer(a, io);
        // With the optimisations, each function whose REAL arguments can
        // live in C doubles gets a variant for real 1 x 1 arguments: its own
        // analysis of the file, with those arguments assumed scalar.
        std::vector<std::unique_ptr<Analysis>> variants;
        if (options.optimize) {
            for (std::size_t i = 0; i < a.functions.size(); ++i) {
                const FunctionInfo &f = a.functions[i];
                std::vector<int> params;
                for (std::size_t p = 0; p < f.param_vars.size(); ++p)
                    if (f.vars[static_cast<std::size_t>(f.param_vars[p])].type == Type::Real) params.push_back(static_cast<int>(p));
                if (params.empty()) continue;
                auto v = std::make_unique<Analysis>();
                v->program = parse(src, tokens);
                resolve_names(*v);
                v->variant_of = static_cast<int>(i);
                v->scalar_params = params;
                infer(*v, io);
                variants.push_back(std::move(v));
            }
        }
        std::vector<const Analysis *> views;
        for (const auto &v : variants) views.push_back(v.get());
        EmitOptions eo;
        eo.source_name = file_name;
        eo.line_directives = options.line_directives;
        eo.optimize = options.optimize;
        t.c = emit_c(a, eo, views, &t.units);
        t.ok = true;
    } catch (const CompileError &e) {
        t.error.file = file_name;
        t.error.line = e.pos().line;
        t.error.column = e.pos().col;
        t.error.message = e.what();
        t.error.source_line = line_of(text, e.pos().line);
    }
    return t;
}

std::string own_executable() {
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "";
    buf[n] = '\0';
    return buf;
}

Toolchain toolchain_for(const std::string &exe_path) {
    Toolchain tc;
    const char *cc = std::getenv("CC");
    if (cc != nullptr && cc[0] != '\0') tc.cc = cc;
    else if (file_exists(KORVAN_CC)) tc.cc = KORVAN_CC;
    else tc.cc = "cc";
    char real[4096];
    const std::string here = ::realpath(exe_path.c_str(), real) != nullptr ? dir_of(real) : dir_of(exe_path);
    const std::string installed = here + "/" + KORVAN_BIN_TO_INCLUDE + "/krt";
    if (file_exists(installed + "/krt.h")) {
        tc.include_dirs.push_back(installed);
        tc.lib_dir = here + "/" + KORVAN_BIN_TO_LIB;
        return tc;
    }
    std::vector<std::string> dirs = split(KORVAN_BUILD_INCLUDE_DIRS, ';');
    if (!dirs.empty() && file_exists(dirs[0] + "/krt.h") && file_exists(KORVAN_BUILD_LIB_DIR)) {
        tc.include_dirs = dirs;
        tc.lib_dir = KORVAN_BUILD_LIB_DIR;
    }
    return tc;
}

namespace {

// The flags that compile the C of a module (krt-module's).
std::vector<std::string> compile_flags(const Toolchain &tc) {
    std::vector<std::string> cmd = {tc.cc, "-fPIC", "-fexceptions", "-ffp-contract=off", "-O2"};
    // The C library's mathematics functions are called, never folded by the
    // compiler into constants of its own rounding: a compiled sin(1) gives
    // the bits the library's elementwise sin gives.
    for (const char *f : {"sin", "cos", "tan", "asin", "acos", "atan", "atan2", "exp", "log", "log10", "pow"})
        cmd.push_back(std::string("-fno-builtin-") + f);
    for (const std::string &d : tc.include_dirs) cmd.push_back("-I" + d);
    return cmd;
}

// The flags that link a module: libkrt needed wherever it stands, found
// where it was when the module was built.
void add_link_flags(const Toolchain &tc, std::vector<std::string> *cmd) {
    cmd->push_back("-L" + tc.lib_dir);
    cmd->push_back("-Wl,-rpath," + tc.lib_dir);
    cmd->push_back("-Wl,--push-state,--no-as-needed");
    cmd->push_back("-lkrt");
    cmd->push_back("-Wl,--pop-state");
    cmd->push_back("-lm");
}

// A C compiler process, its output going to log_path.
struct Job {
    pid_t pid = 0;
    std::string log_path;
};

// Starts cmd (never through a shell) with stdin from /dev/null and its
// output into log_path.
bool start(const Toolchain &tc, const std::vector<std::string> &cmd, const std::string &log_path, Job *job,
           std::string *log) {
    std::vector<char *> argv;
    for (const std::string &a : cmd) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // Without a PATH (a program run with an empty environment) the C
    // compiler finds neither its assembler nor its linker: it is given the
    // system's default search path.
    std::vector<char *> envp;
    for (char **e = environ; e != nullptr && *e != nullptr; ++e) envp.push_back(*e);
    std::string default_path;
    if (std::getenv("PATH") == nullptr) {
        const std::size_t n = ::confstr(_CS_PATH, nullptr, 0);
        std::string dirs(n, '\0');
        if (n > 0) ::confstr(_CS_PATH, dirs.data(), n);
        dirs.resize(n > 0 ? n - 1 : 0);
        default_path = "PATH=" + (dirs.empty() ? std::string("/usr/bin:/bin") : dirs);
        envp.push_back(default_path.data());
    }
    envp.push_back(nullptr);
    job->log_path = log_path;
    const int rc = ::posix_spawnp(&job->pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        ::unlink(log_path.c_str());
        *log = "cannot run the C compiler '" + tc.cc + "': " + std::strerror(rc) + "\n";
        return false;
    }
    return true;
}

// Waits for the job; true when it succeeded, else *log holds its output.
bool finish(const Job &job, std::string *log) {
    int status = 0;
    while (::waitpid(job.pid, &status, 0) < 0 && errno == EINTR) {
    }
    std::string out;
    read_file(job.log_path, &out);
    ::unlink(job.log_path.c_str());
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
    *log = out.empty() ? "the C compiler failed\n" : out;
    return false;
}

// The processors this process may run on.
int processors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<int>(n) : 1;
}

}  // namespace

std::vector<std::string> build_command(const Toolchain &tc, const std::string &c_path, const std::string &out_path) {
    std::vector<std::string> cmd = compile_flags(tc);
    cmd.insert(cmd.begin() + 1, "-shared");
    cmd.push_back("-o");
    cmd.push_back(out_path);
    cmd.push_back(c_path);
    add_link_flags(tc, &cmd);
    return cmd;
}

bool build_module(const Toolchain &tc, const std::string &c_path, const std::string &out_path, std::string *log,
                  int units) {
    if (tc.lib_dir.empty()) {
        *log = "cannot find libkrt and its headers beside this program or in its build tree\n";
        return false;
    }
    // The units in as many parts as there are processors (a run of units
    // each, as even as their count allows), compiled side by side, then
    // linked; the first failure is the one reported.  One unit, or one
    // processor: the file is compiled whole.
    const int count = units <= 1 ? 1 : std::min(units, processors());
    if (count <= 1) {
        Job job;
        return start(tc, build_command(tc, c_path, out_path), out_path + ".log", &job, log) && finish(job, log);
    }
    std::vector<std::string> objects;
    std::vector<Job> running;
    bool ok = true;
    std::string first_log;
    for (int k = 0; k < count && ok; ++k) {
        const int first = units * k / count, last = units * (k + 1) / count - 1;
        objects.push_back(out_path + ".part" + std::to_string(k) + ".o");
        std::vector<std::string> cmd = compile_flags(tc);
        cmd.push_back("-DKR_PART_FIRST=" + std::to_string(first));
        cmd.push_back("-DKR_PART_LAST=" + std::to_string(last));
        cmd.push_back("-c");
        cmd.push_back("-o");
        cmd.push_back(objects.back());
        cmd.push_back(c_path);
        Job job;
        if (!start(tc, cmd, objects.back() + ".log", &job, &first_log)) {
            ok = false;
            break;
        }
        running.push_back(job);
    }
    for (const Job &job : running) {
        std::string part_log;
        if (!finish(job, &part_log) && ok) {
            ok = false;
            first_log = part_log;
        }
    }
    if (ok) {
        std::vector<std::string> cmd = {tc.cc, "-shared", "-o", out_path};
        cmd.insert(cmd.end(), objects.begin(), objects.end());
        add_link_flags(tc, &cmd);
        Job job;
        ok = start(tc, cmd, out_path + ".log", &job, &first_log) && finish(job, &first_log);
    }
    for (const std::string &o : objects) ::unlink(o.c_str());
    if (!ok) *log = first_log;
    return ok;
}

CacheResult cached_module(const std::string &k_path, const std::string &display_name, const Toolchain &tc,
                          const Options &options) {
    CacheResult r;
    r.status = 2;
    std::string text;
    struct stat st;
    if (::stat(k_path.c_str(), &st) != 0) {
        r.message = "cannot read " + display_name + ": " + std::strerror(errno) + "\n";
        return r;
    }
    if (!S_ISREG(st.st_mode)) {
        r.message = "cannot read " + display_name + ": not a regular file\n";
        return r;
    }
    if (!read_file(k_path, &text)) {
        r.message = "cannot read " + display_name + ": " + std::strerror(errno) + "\n";
        return r;
    }
    // The entry is named by, and holds, what made it: the compiler (its
    // version and the build ID of the program it is part of), the options,
    // the file's name as messages show it, the source text, and the C
    // compiler's command line.  A run of an unchanged source then takes its
    // module without compiling anything.  A program without a build ID
    // cannot tell one build of the compiler from another: its entries are
    // named by the C text instead, which is made first.
    std::string recipe = std::string(version()) + "\n";
    for (const std::string &a : build_command(tc, "", "")) recipe += a + "\n";
    const std::string self = build_id();
    Translation t;
    bool translated = false;
    const auto translate_now = [&]() {
        t = translate(text, display_name, options);
        translated = true;
        if (!t.ok) {
            r.status = 1;
            r.message = format(t.error);
        }
        return t.ok;
    };
    std::string record;
    if (!self.empty()) {
        record = recipe + "compiler " + self + "\noptimize " + (options.optimize ? "yes" : "no") + "\nline directives " +
                 (options.line_directives ? "yes" : "no") + "\nfile " + display_name + "\n\n" + text;
    } else {
        if (!translate_now()) return r;
        record = recipe + t.c;
    }
    if (tc.lib_dir.empty()) {
        if (!translated && !translate_now()) return r;
        r.message = "cannot find libkrt and its headers beside this program or in its build tree\n";
        return r;
    }
    const std::string key = stem_of(k_path) + "-" + fnv_hex(record);
    std::string why;
    std::string dir = primary_cache();
    bool usable = !dir.empty() && make_parents(dir_of(dir)) && own_folder(dir, &why);
    std::string attempt_log;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!usable) {
            dir = temporary_cache();
            if (!own_folder(dir, &why)) {
                r.message = "no folder to compile into: " + why + "\n";
                return r;
            }
        }
        const std::string so = dir + "/" + key + ".so", c = dir + "/" + key + ".c", made = dir + "/" + key + ".key";
        std::string held;
        if (file_exists(so) && read_file(made, &held) && held == record) {
            r.ok = true;
            r.module = so;
            return r;
        }
        if (!translated && !translate_now()) return r;
        const std::string tmp = dir + "/" + key + ".tmp" + std::to_string(::getpid());
        if (!write_file(tmp + ".c", t.c) || !write_file(tmp + ".key", record)) {
            ::unlink((tmp + ".c").c_str());
            ::unlink((tmp + ".key").c_str());
            usable = false;
            continue;
        }
        std::string log;
        const bool built = build_module(tc, tmp + ".c", tmp + ".so", &log, t.units);
        if (!built) {
            for (const char *ext : {".c", ".key", ".so"}) ::unlink((tmp + ext).c_str());
            r.message = "the C compiler failed on the code compiled from " + display_name + ":\n" + log;
            return r;
        }
        // The module and its C first, then the record that marks it current.
        if (::rename((tmp + ".so").c_str(), so.c_str()) != 0 || ::rename((tmp + ".c").c_str(), c.c_str()) != 0 ||
            ::rename((tmp + ".key").c_str(), made.c_str()) != 0) {
            for (const char *ext : {".c", ".key", ".so"}) ::unlink((tmp + ext).c_str());
            usable = false;
            continue;
        }
        r.ok = true;
        r.module = so;
        return r;
    }
    r.message = "cannot write the compiled module into " + dir + "\n";
    return r;
}

}  // namespace korvan
