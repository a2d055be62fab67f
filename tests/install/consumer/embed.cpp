// A program that embeds the reference host (krt::host): loads the module
// given as its argument, calls it with [1 2; 3 4] and shows the results as
// khost does.
#include <cstdio>
#include <string>

#include "khost/display.hpp"
#include "khost/host.hpp"

int main(int argc, char **argv) {
    if (argc != 2) return 2;
    khost::Module module(argv[1]);
    kaArray *x = khost::make_real(2, 2, {1, 3, 2, 4});
    kaArray *out[2] = {nullptr, nullptr};
    const khost::Outcome outcome = module.call(2, out, 1, &x);
    if (!outcome.ok) {
        std::fprintf(stderr, "%s\n", outcome.error.c_str());
        return 1;
    }
    for (kaArray *r : out) {
        std::fputs(khost::display_named("ans", r).c_str(), stdout);
        kaDestroyArray(r);
    }
    kaDestroyArray(x);
    return 0;
}
