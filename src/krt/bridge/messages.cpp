// Display of named values, the language's error function, character
// matrices as strings for the host, and the program-argument interface of
// standalone programs, which refuses or does nothing inside the host.
#include "internal/program.h"
#include "internal/records.h"
#include "kh.h"

using namespace krt;

namespace {

// The buffer of krtGetString: the text of the last call.
char string_buffer[1024];


}  // namespace

extern "C" {

void krtPrint(kaArray *r, const char *name) {
    if (r == nullptr || is_never_set(r)) return;
    if (name != nullptr) {
        krtPuts(name);
        krtPuts(" =\n");
    }
    const int m = kaGetM(r), n = kaGetN(r);
    if (m >= 1 && n >= 1) {
        kaArray *slot[1] = {nullptr};
        kaArray *args[1] = {r};
        krtCallKORVAN(0, slot, 1, args, "disp", -1);
        if (slot[0] != nullptr) kaDestroyArray(slot[0]);
        return;
    }
    const bool text = is_string_record(r);
    if (m == 0 && n == 0)
        krtPrintf("      %s\n", text ? "''" : "[]");
    else if (m == 0)
        krtPrintf("   Empty %s: 0-by-%d\n", text ? "string" : "matrix", n);
    else
        krtPrintf("   Empty %s: %d-by-0\n", text ? "string" : "matrix", m);
}

void krtError(kaArray *r) {
    reset_if_never_set(r);
    const int64_t n = element_count(r);
    if (n == 0) return;
    if (!is_string_record(r)) krmFatal("krmError called with non-string argument");
    char *text = static_cast<char *>(krmCalloc(LOCAL, checked_count(n + 8, 1) / 8));
    text[string_bytes(r, 0, n, text, false)] = '\0';
    krmError(text);
}

const char *krtGetString(kaArray *r) {
    const uint64_t count = static_cast<uint64_t>(static_cast<uint32_t>(kaGetM(r))) * static_cast<uint32_t>(kaGetN(r));
    if (count > sizeof string_buffer) krmError("String too long");
    kaArray h;
    krtFixInternalMatrix(&h, r, 0);
    if (kaGetString(&h, string_buffer, static_cast<int>(sizeof string_buffer)) != 0)
        krmError("Unable to convert to C String");
    krtFreeMatrix(&h);
    return string_buffer;
}

// The program-argument interface serves standalone programs only.
void krtArgv(void *) { krmError("krtArgv is supported only for standalone programs"); }
int krtArgc(void) { return 0; }
void krtSetArgs(void *) {}
void krtFreeVoboRhs(void *) { krmFatal("Function not available in kh mode"); }

}
