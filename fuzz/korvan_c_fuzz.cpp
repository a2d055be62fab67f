// Every program korvanc accepts gives C that compiles: arbitrary text is
// translated, and whatever is accepted is handed to the C compiler (syntax
// and types only, with the module's headers and warnings that mean a
// miscompile: implicit declarations, incompatible pointers, int/pointer
// conversions).
//
// Slower than the front-end target (one C compilation per accepted input);
// its inputs are mostly programs, from its seed corpus.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "korvan/compiler.hpp"
#include "support.h"

#ifndef KORVAN_FUZZ_INCLUDES
#error "KORVAN_FUZZ_INCLUDES names the module headers' folders"
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 8000) return 0;
    const std::string text(reinterpret_cast<const char *>(data), size);
    const korvan::Translation t = korvan::translate(text, "f.k");
    if (!t.ok) return 0;
    const std::string dir = "/tmp/korvan-c-fuzz-" + std::to_string(::getpid());
    static bool made = false;
    if (!made) made = std::system(("mkdir -p " + dir).c_str()) == 0;
    const std::string c = dir + "/m.c", log = dir + "/log";
    {
        std::ofstream out(c, std::ios::binary | std::ios::trunc);
        out << t.c;
    }
    const std::string cmd = std::string("cc -std=c99 -fsyntax-only -Werror=implicit-function-declaration "
                                        "-Werror=incompatible-pointer-types -Werror=int-conversion "
                                        "-Werror=return-type ") +
                            KORVAN_FUZZ_INCLUDES + " " + c + " >" + log + " 2>&1";
    const int status = std::system(cmd.c_str());
    if (status != 0) {
        std::ifstream in(log);
        std::string msg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        fuzz::fail("the C of an accepted program does not compile:\n" + msg + "\n--- source:\n" + text);
    }
    return 0;
}
