// Compiled modules: shared objects exporting khFunction, loaded with dlopen.
//
// Modules share one libkrt and may register functions of their own with
// khAtExit, so no module is unloaded while another is loaded: the handles
// of released modules wait until the last module is released; then the
// functions registered with khAtExit run, and every waiting handle is
// closed.
#include <dlfcn.h>

#include <stdexcept>

#include "state.hpp"

namespace khost {
namespace {

int live_modules = 0;

std::vector<void *> &waiting_handles() {
    static auto *handles = new std::vector<void *>;
    return *handles;
}

std::string dl_error_text() {
    const char *e = dlerror();
    return e == nullptr ? std::string("unknown error") : std::string(e);
}

}  // namespace

// A path without a slash names a file of the current directory, as on a
// command line, not a library to look for along the search path.
Module::Module(const std::string &path) : path_(path) {
    if (path.empty()) throw std::runtime_error("cannot load module '': the path is empty");
    const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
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
    if (--live_modules > 0) return;
    detail::run_at_exit();
    std::vector<void *> handles;
    handles.swap(waiting_handles());
    for (auto it = handles.rbegin(); it != handles.rend(); ++it) dlclose(*it);
}

Outcome Module::call(int nlhs, kaArray **plhs, int nrhs, kaArray **prhs) {
    return call_function(fn_, nlhs, plhs, nrhs, prhs);
}

}  // namespace khost
