// The call boundary: running compiled code so that khErrMsgTxt abandons the
// call, and reclaiming what the call left behind; and the host functions
// that compiled code reaches through khCallKORVAN, or else the modules
// beside the calling one.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <new>
#include <stdexcept>
#include <unordered_set>

#include "kh.h"
#include "khost/display.hpp"
#include "krt.h"
#include "operators.hpp"
#include "state.hpp"

namespace khost::detail {

namespace {

// Why slot i of a call that ends holds no sound result, or null when it
// does.  Looked up by address only: what the slot holds is never read.
const char *unsound_result(kaArray **plhs, int i, const ArrayInfo *info) {
    kaArray *r = plhs[i];
    if (info == nullptr) return "is not a host array";
    if (info->kept) return "is a variable of the global workspace";
    for (int k = 0; k < i; ++k)
        if (plhs[k] == r) return "repeats an earlier result";
    State &s = state();
    for (void *p : {r->host[0], r->host[1]}) {
        if (p == nullptr) continue;
        auto it = s.blocks.find(p);
        if (it == s.blocks.end()) continue;
        const kaArray *owner = it->second.owner;
        if (owner == nullptr || owner == r) continue;
        for (int k = 0; k < i; ++k)
            if (plhs[k] == owner) return "shares a block with an earlier result";
    }
    return nullptr;
}

}  // namespace

bool end_call(std::unique_ptr<Frame> frame, int nslots, kaArray **plhs) {
    State &s = state();
    Frame &parent = s.current();
    abandon_files(*frame);

    // A result may be an exact view of a record that held a host array, so
    // the blocks it points at become its own before anything is released.
    bool handed_over = true;
    for (int i = 0; i < nslots; ++i) {
        kaArray *r = plhs[i];
        if (r == nullptr) continue;
        ArrayInfo *info = array_info(r);
        if (const char *why = unsound_result(plhs, i, info)) {
            // Dropped: a record that is not the host's is left alone; a host
            // array of the call goes with the call.
            plhs[i] = nullptr;
            try {
                fault("result " + std::to_string(i) + " of the call (" + address_text(r) + ") " + why);
            } catch (const std::bad_alloc &) {
            }
            continue;
        }
        try {
            for (void *p : {r->host[0], r->host[1]})
                if (p != nullptr && s.blocks.contains(p)) give_block(p, r);
            // The caller owns the result from now on; if the caller is
            // itself a call, the result is reclaimed with it unless it is
            // passed on.
            if (info->frame == frame.get()) {
                parent.arrays.insert(r);
                frame->arrays.erase(r);
                info->frame = &parent;
            }
        } catch (const std::bad_alloc &) {
            // Not handed over: the slot is emptied and the array, if it is
            // the call's, is reclaimed with it.
            plhs[i] = nullptr;
            handed_over = false;
        }
    }

    // Released one by one from the lists themselves: no memory is needed.
    while (!frame->blocks.empty()) release_block(*frame->blocks.begin());
    while (!frame->arrays.empty()) destroy_array(*frame->arrays.begin());
    return handed_over;
}

}  // namespace khost::detail

using namespace khost::detail;

extern "C" void khErrMsgTxt(const char *msg) {
    std::string text = msg == nullptr ? std::string() : std::string(msg);
    if (!state().in_call()) {
        std::fprintf(stderr, "khost: error outside a call: %s\n", text.c_str());
        std::abort();
    }
    throw CallAbandoned{std::move(text)};
}

namespace khost {

// A std::bad_alloc that reaches the boundary (the host's own bookkeeping,
// or a C++ host function, lacking memory) ends the call as the run-time
// error "Out of memory", as khErrMsgTxt would.
Outcome run_call(const std::function<void()> &body, int nlhs, kaArray **plhs) {
    State &s = state();
    s.calls.push_back(std::make_unique<Frame>());
    const int nslots = plhs == nullptr ? 0 : std::max(nlhs, 1);
    auto finish = [&] {
        std::unique_ptr<Frame> frame = std::move(s.calls.back());
        s.calls.pop_back();
        return end_call(std::move(frame), nslots, plhs);
    };
    Outcome outcome;
    try {
        body();
    } catch (CallAbandoned &e) {
        outcome.ok = false;
        outcome.error = std::move(e.message);
    } catch (const std::bad_alloc &) {
        outcome.ok = false;
        outcome.error = "Out of memory";
    } catch (...) {
        finish();
        throw;
    }
    if (!finish() && outcome.ok) {
        outcome.ok = false;
        outcome.error = "Out of memory";
    }
    return outcome;
}

Outcome call_function(ModuleFunction fn, int nlhs, kaArray **plhs, int nrhs, kaArray **prhs) {
    if (fn == nullptr) throw std::invalid_argument("call_function: no function");
    const int nslots = std::max(nlhs, 1);
    // Without result slots the function still may fill slot 0; such a
    // result is nobody's and is destroyed after the call.
    std::vector<kaArray *> own;
    if (plhs == nullptr) {
        own.assign(static_cast<std::size_t>(nslots), nullptr);
        plhs = own.data();
    }
    std::fill(plhs, plhs + nslots, nullptr);
    Outcome outcome = run_call([&] { fn(nlhs, plhs, nrhs, prhs); }, nlhs, plhs);
    if (!outcome.ok || !own.empty()) {
        std::unordered_set<kaArray *> done;
        for (int i = 0; i < nslots; ++i) {
            kaArray *r = plhs[i];
            plhs[i] = nullptr;
            if (r == nullptr || !done.insert(r).second) continue;
            if (ArrayInfo *info = array_info(r); info != nullptr && !info->kept) destroy_array(r);
        }
    }
    return outcome;
}

// ---- Host functions ---------------------------------------------------------
namespace {

// clear: with the first argument "global", clears the named globals, or all
// of them when no name follows.  The reference host has no workspace of its
// own besides the globals, so any other form has nothing to clear.
void host_clear(int, kaArray **, int nrhs, kaArray **prhs) {
    std::vector<std::string> words;
    for (int i = 0; i < nrhs; ++i) {
        const kaArray *a = prhs[i];
        if (a == nullptr || (a->type != KA_CLASS_CHAR && a->type != CHAR))
            khErrMsgTxt("clear: arguments must be names");
        words.push_back(char_text(a));
    }
    if (words.empty() || words[0] != "global") return;
    if (words.size() == 1) {
        clear_globals();
        return;
    }
    for (std::size_t i = 1; i < words.size(); ++i) erase_global(words[i]);
}

// The host's own functions, as they are at start-up.
const std::map<std::string, HostFunction> &builtins() {
    // Never destroyed; if memory runs out while it is made, it is made
    // again at the next use and nothing is lost.
    static const auto *table = [] {
        auto t = std::make_unique<std::map<std::string, HostFunction>>();
        t->emplace("clear", host_clear);
        t->emplace("disp", disp);
        add_operators(*t);  // the operators and the constants realmax, realmin
        return t.release();
    }();
    return *table;
}

std::map<std::string, HostFunction> &functions() {
    static auto *table = new std::map<std::string, HostFunction>(builtins());
    return *table;
}

}  // namespace

void register_function(const std::string &name, HostFunction fn) { functions()[name] = std::move(fn); }

// Unregistering a function that replaced one of the host's own brings the
// host's own back.
void unregister_function(const std::string &name) {
    auto it = builtins().find(name);
    if (it != builtins().end())
        functions()[name] = it->second;
    else
        functions().erase(name);
}

bool has_function(const std::string &name) { return functions().contains(name); }

}  // namespace khost

namespace {

// A call of a name the host has no function for: the module NAME.k or
// NAME.so beside the running module, called behind a call boundary of its
// own (its temporaries go when it returns, its results to this call); its
// error, or a module found that cannot be compiled or loaded, ends this
// call with that text.
void call_beside(int nlhs, kaArray **plhs, int nrhs, kaArray **prhs, const char *name) {
    khost::Module *found = nullptr;
    std::string why;
    try {
        if (khost::Module *caller = running_module()) found = caller->beside(name);
    } catch (const std::bad_alloc &) {
        why = "Out of memory";
    } catch (const std::runtime_error &e) {
        why = e.what();
    }
    if (!why.empty()) khErrMsgTxt(why.c_str());
    if (found == nullptr) {
        const std::string msg = std::string("Undefined function or variable '") + name + "'.";
        khErrMsgTxt(msg.c_str());
    }
    const khost::Outcome outcome = found->call(nlhs, plhs, nrhs, prhs);
    if (!outcome.ok) khErrMsgTxt(outcome.error.c_str());
}

}  // namespace

extern "C" int khCallKORVAN(int nlhs, kaArray **plhs, int nrhs, kaArray **prhs, const char *name) {
    if (name == nullptr) khErrMsgTxt("khCallKORVAN: no function name");
    auto &table = khost::functions();
    auto it = table.find(name);
    if (it == table.end()) {
        call_beside(nlhs, plhs, nrhs, prhs, name);
        return 0;
    }
    // A copy: the function may unregister itself while it runs.  A host
    // function that lacks memory (std::bad_alloc from the C++ library) ends
    // the call with the run-time error "Out of memory".
    try {
        const khost::HostFunction fn = it->second;
        fn(nlhs, plhs, nrhs, prhs);
    } catch (const std::bad_alloc &) {
        khErrMsgTxt("Out of memory");
    }
    return 0;
}
