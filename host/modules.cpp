// Compiled modules: shared objects exporting khFunction, loaded with dlopen.
//
// Modules share one libkrt and may register functions of their own with
// khAtExit, so no module is unloaded while another is loaded: the handles
// of released modules wait until the last module is released; then the
// functions registered with khAtExit run, and every waiting handle is
// closed.
//
// The modules that calls find beside their callers (Module::beside) are
// kept here, one per file found, for as long as a module of the host's user
// is loaded: the last of those releases them too, so the unload hooks run
// once every module is gone, as above.  Module::call keeps the stack of
// running modules, whose top is the caller that khCallKORVAN looks beside.
//
// Before a file reaches the loader, what can be checked is: that it is a
// regular file (the loader would wait on a FIFO, read a device), and that
// its ELF header is one this process can load (class, byte order, machine,
// a shared object) and says where everything lies inside the file: the
// program headers, every segment's bytes, the section headers.  The loader
// maps a truncated file and dies of SIGBUS when it touches a page past its
// end; the check refuses it with the reason instead.
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

#include "state.hpp"

namespace khost {
namespace {

int live_modules = 0;

std::vector<void *> &waiting_handles() {
    static auto *handles = new std::vector<void *>;
    return *handles;
}

// The modules found by Module::beside, by the absolute path of the file
// found.
std::map<std::string, std::unique_ptr<Module>> &found_modules() {
    static auto *found = new std::map<std::string, std::unique_ptr<Module>>;
    return *found;
}

// The modules whose code is running, innermost last.
std::vector<Module *> &running_modules() {
    static auto *running = new std::vector<Module *>;
    return *running;
}

SourceCompiler &source_compiler() {
    static auto *compiler = new SourceCompiler;
    return *compiler;
}

// A letter, then letters, digits and '_' (ASCII, whatever the locale).
bool plain_name(const std::string &name) {
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (name.empty() || !letter(name[0])) return false;
    return std::all_of(name.begin(), name.end(),
                       [&](char c) { return letter(c) || (c >= '0' && c <= '9') || c == '_'; });
}

bool regular_file(const std::string &path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The folder of a file named by a path, as an absolute path (a relative one
// is taken from the current directory).
std::string absolute_folder(const std::string &file) {
    const std::size_t slash = file.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : slash == 0 ? "/" : file.substr(0, slash);
    if (!dir.empty() && dir[0] == '/') return dir;
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd) == nullptr) return dir.empty() ? "." : dir;
    return dir.empty() ? std::string(cwd) : std::string(cwd) + "/" + dir;
}

std::string dl_error_text() {
    const char *e = dlerror();
    return e == nullptr ? std::string("unknown error") : std::string(e);
}

using Ehdr = ElfW(Ehdr);
using Phdr = ElfW(Phdr);
using Shdr = ElfW(Shdr);

// The ELF header of the host library itself, as mapped (the first segment
// of a shared object maps the header); null when it cannot be found.
const Ehdr *own_header() {
    static const int anchor = 0;
    Dl_info info{};
    if (dladdr(&anchor, &info) == 0 || info.dli_fbase == nullptr) return nullptr;
    const auto *h = static_cast<const Ehdr *>(info.dli_fbase);
    return std::memcmp(h->e_ident, ELFMAG, SELFMAG) == 0 ? h : nullptr;
}

const char *class_text(unsigned char c) {
    return c == ELFCLASS32 ? "32-bit" : c == ELFCLASS64 ? "64-bit" : "unknown-class";
}

const char *byte_order_text(unsigned char d) {
    return d == ELFDATA2LSB ? "little-endian" : d == ELFDATA2MSB ? "big-endian" : "unknown byte order";
}

std::string type_text(unsigned type) {
    switch (type) {
    case ET_REL: return "a relocatable object file";
    case ET_EXEC: return "an executable";
    case ET_CORE: return "a core file";
    default: return "an ELF file of type " + std::to_string(type);
    }
}

// Whether `count` bytes at `offset` lie inside a file of `size` bytes.
bool inside(uint64_t offset, uint64_t count, uint64_t size) { return offset <= size && count <= size - offset; }

bool read_at(int fd, void *dst, std::size_t n, uint64_t offset) {
    auto *p = static_cast<unsigned char *>(dst);
    while (n > 0) {
        const ssize_t got = ::pread(fd, p, n, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        p += got;
        n -= static_cast<std::size_t>(got);
        offset += static_cast<uint64_t>(got);
    }
    return true;
}

// Why the file cannot be a module of this process, or "" when nothing is
// wrong with it as far as can be told, or when it cannot even be opened (the
// loader then says why, in its own words, as for a missing file).
std::string module_file_problem(const std::string &file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return "";
    if (!S_ISREG(st.st_mode)) return "not a regular file";
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return "";
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    if (::fstat(fd, &st) != 0) return "";
    if (!S_ISREG(st.st_mode)) return "not a regular file";
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    const std::string of_file = " (" + std::to_string(size) + " bytes)";

    Ehdr h{};
    if (size < sizeof h || !read_at(fd, &h, sizeof h, 0)) return "file too short";
    if (std::memcmp(h.e_ident, ELFMAG, SELFMAG) != 0) return "not an ELF file";
    const Ehdr *own = own_header();
    const unsigned char own_class = own != nullptr ? own->e_ident[EI_CLASS] : ELFCLASS64;
    if (h.e_ident[EI_CLASS] != own_class)
        return std::string("a ") + class_text(h.e_ident[EI_CLASS]) + " ELF file; this host loads " +
               class_text(own_class) + " ones";
    if (own != nullptr && h.e_ident[EI_DATA] != own->e_ident[EI_DATA])
        return std::string("a ") + byte_order_text(h.e_ident[EI_DATA]) + " ELF file; this host is " +
               byte_order_text(own->e_ident[EI_DATA]);
    if (h.e_type != ET_DYN) return type_text(h.e_type) + ", not a shared object";
    if (own != nullptr && h.e_machine != own->e_machine)
        return "built for another machine (ELF machine " + std::to_string(h.e_machine) + "; this host's is " +
               std::to_string(own->e_machine) + ")";

    if (h.e_phnum == 0 || h.e_phentsize != sizeof(Phdr))
        return "malformed ELF header: " + std::to_string(h.e_phnum) + " program headers of " +
               std::to_string(h.e_phentsize) + " bytes";
    const uint64_t ph_bytes = static_cast<uint64_t>(h.e_phnum) * sizeof(Phdr);
    if (!inside(h.e_phoff, ph_bytes, size))
        return "truncated: its program headers (" + std::to_string(ph_bytes) + " bytes at byte " +
               std::to_string(h.e_phoff) + ") run past the end of the file" + of_file;
    std::vector<Phdr> ph(h.e_phnum);
    if (!read_at(fd, ph.data(), ph_bytes, h.e_phoff)) return "cannot read its program headers";
    for (const Phdr &p : ph)
        if (p.p_filesz > 0 && !inside(p.p_offset, p.p_filesz, size))
            return "truncated: a segment (" + std::to_string(p.p_filesz) + " bytes at byte " +
                   std::to_string(p.p_offset) + ") runs past the end of the file" + of_file;

    if (h.e_shoff != 0) {
        if (h.e_shentsize != sizeof(Shdr))
            return "malformed ELF header: section headers of " + std::to_string(h.e_shentsize) + " bytes";
        // With 0 sections named in the header the count is in the first one.
        const uint64_t sh_bytes = static_cast<uint64_t>(h.e_shnum == 0 ? 1 : h.e_shnum) * sizeof(Shdr);
        if (!inside(h.e_shoff, sh_bytes, size))
            return "truncated: its section headers (" + std::to_string(sh_bytes) + " bytes at byte " +
                   std::to_string(h.e_shoff) + ") run past the end of the file" + of_file;
    }
    return "";
}

}  // namespace

// A path without a slash names a file of the current directory, as on a
// command line, not a library to look for along the search path.
Module::Module(const std::string &path, const std::string &source) : path_(path), source_(source) {
    if (path.empty()) throw std::runtime_error("cannot load module '': the path is empty");
    const std::string &named = source.empty() ? path : source;
    folder_ = absolute_folder(named);
    shown_ = named.substr(0, named.rfind('/') + 1);  // "" without a slash
    const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    if (const std::string why = module_file_problem(file); !why.empty())
        throw std::runtime_error("cannot load module '" + path + "': " + file + ": " + why);
    dlerror();
    handle_ = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) throw std::runtime_error("cannot load module '" + path + "': " + dl_error_text());
    dlerror();
    void *sym = dlsym(handle_, "khFunction");
    if (sym == nullptr) {
        const std::string why = dl_error_text();
        dlclose(handle_);
        throw std::runtime_error("module '" + path + "' exports no khFunction: " + why);
    }
    fn_ = reinterpret_cast<ModuleFunction>(sym);
    ++live_modules;
}

Module::~Module() {
    waiting_handles().push_back(handle_);
    --live_modules;
    auto &found = found_modules();
    const bool was_found = std::any_of(found.begin(), found.end(), [&](const auto &f) { return f.second.get() == this; });
    if (!was_found && !found.empty() && static_cast<std::size_t>(live_modules) == found.size()) {
        // The last module of the host's user: the modules found for the
        // calls go with it, and the last of them to go runs the unload hooks.
        std::map<std::string, std::unique_ptr<Module>> held;
        held.swap(found);
        held.clear();
        return;
    }
    if (live_modules > 0) return;
    detail::run_at_exit();
    std::vector<void *> handles;
    handles.swap(waiting_handles());
    for (auto it = handles.rbegin(); it != handles.rend(); ++it) dlclose(*it);
}

Outcome Module::call(int nlhs, kaArray **plhs, int nrhs, kaArray **prhs) {
    std::vector<Module *> &running = running_modules();
    running.push_back(this);
    struct Pop {
        std::vector<Module *> &running;
        ~Pop() { running.pop_back(); }
    } pop{running};
    return call_function(fn_, nlhs, plhs, nrhs, prhs);
}

// NAME.k before NAME.so: a module built from the source beside it may be
// older than the source, while the cache compiles the source as it is.
Module *Module::beside(const std::string &name) {
    if (!plain_name(name)) return nullptr;
    const std::string base = folder_ + "/" + name;
    const SourceCompiler &compile = source_compiler();
    const bool from_source = compile && regular_file(base + ".k");
    const std::string file = base + (from_source ? ".k" : ".so");
    if (!from_source && !regular_file(file)) return nullptr;
    auto &found = found_modules();
    if (auto it = found.find(file); it != found.end()) return it->second.get();
    const std::string shown = shown_ + name + (from_source ? ".k" : ".so");
    std::string module_file = file;
    if (from_source) {
        const CompiledSource compiled = compile(file, shown);
        if (!compiled.ok) {
            std::string why = compiled.message;
            if (compiled.source_error) why.erase(std::min(why.find('\n'), why.size()));
            while (!why.empty() && why.back() == '\n') why.pop_back();
            throw std::runtime_error(why.empty() ? "cannot compile " + shown : why);
        }
        module_file = compiled.module;
    }
    auto module = std::make_unique<Module>(module_file, from_source ? shown : "");
    // Its own calls look in the same folder, named in messages as this one.
    module->folder_ = folder_;
    module->shown_ = shown_;
    Module *m = module.get();
    found.emplace(file, std::move(module));
    return m;
}

void set_source_compiler(SourceCompiler compiler) { source_compiler() = std::move(compiler); }

namespace detail {

Module *running_module() { return running_modules().empty() ? nullptr : running_modules().back(); }

}  // namespace detail

}  // namespace khost
