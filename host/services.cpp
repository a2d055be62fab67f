// The console (khPrintf and its capture) and the unload hook (khAtExit).
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <iterator>

#include "kh.h"
#include "state.hpp"

using namespace khost::detail;

extern "C" int khPrintf(const char *format, ...) {
    if (format == nullptr) return 0;
    va_list ap;
    va_start(ap, format);
    va_list again;
    va_copy(again, ap);
    const int n = std::vsnprintf(nullptr, 0, format, ap);
    va_end(ap);
    std::string text;
    if (n > 0) {
        text.resize(static_cast<std::size_t>(n) + 1);
        std::vsnprintf(text.data(), text.size(), format, again);
        text.resize(static_cast<std::size_t>(n));
    }
    va_end(again);
    if (n < 0) return n;

    State &s = state();
    if (!s.captures.empty()) {
        s.captures.back()->append(text);
    } else {
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
    }
    return n;
}

extern "C" int khAtExit(void (*fn)(void)) {
    if (fn == nullptr) return -1;
    ++state().at_exit_registrations;
    auto &list = state().at_exit;
    if (std::find(list.begin(), list.end(), fn) == list.end()) list.push_back(fn);
    return 0;
}

namespace khost::detail {

// Each function runs behind a call boundary of its own, so that an error it
// raises is reported instead of taking the process down.  Functions that
// register themselves again while this runs stay registered.
void run_at_exit() {
    std::vector<void (*)()> list;
    list.swap(state().at_exit);
    for (void (*fn)() : list) {
        const Outcome o = run_call([fn] { fn(); });
        if (!o.ok) {
            fault("a function registered with khAtExit failed: " + o.error);
            std::fprintf(stderr, "khost: error while releasing the library: %s\n", o.error.c_str());
        }
    }
}

}  // namespace khost::detail

namespace khost {

ConsoleCapture::ConsoleCapture() : buffer_(std::make_shared<std::string>()) { state().captures.push_back(buffer_); }

ConsoleCapture::~ConsoleCapture() {
    auto &list = state().captures;
    auto it = std::find(list.rbegin(), list.rend(), buffer_);
    if (it != list.rend()) list.erase(std::next(it).base());
}

std::string ConsoleCapture::text() const { return *buffer_; }

void ConsoleCapture::clear() { buffer_->clear(); }

void release_library() { run_at_exit(); }

int at_exit_count() { return static_cast<int>(state().at_exit.size()); }

int at_exit_registrations() { return state().at_exit_registrations; }

}  // namespace khost
