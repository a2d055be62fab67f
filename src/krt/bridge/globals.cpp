// Global variables: the host's global workspace ("global") seen from
// compiled code.  A compiled matrix is always a private copy of a global;
// the host's record changes only through krtSetGlobal and the clears.
#include <cstring>

#include "internal/records.h"
#include "kh.h"

using namespace krt;

namespace {

constexpr const char *kWorkspace = "global";

// A global's name as a record holds it: at most 31 characters (the name
// field of the record, NUL included).  The host stores a global under the
// name of the record it is given, so every lookup and clear uses the same
// cut name; a longer name then still finds the global that was stored.
struct GlobalName {
    char text[sizeof(kaArray::name)];
};

GlobalName global_name(const char *name) {
    GlobalName g;
    std::memset(g.text, 0, sizeof g.text);
    for (std::size_t i = 0; name != nullptr && i + 1 < sizeof g.text && name[i] != '\0'; ++i) g.text[i] = name[i];
    return g;
}

// Calls the host command "clear" with the argument records; a result that
// the host may leave in the slot is the caller's, and is destroyed.
void host_clear(int nargs, kaArray **args) {
    kaArray *result[1] = {nullptr};
    khCallKORVAN(0, result, nargs, args, "clear");
    for (int i = 0; i < nargs; ++i) kaDestroyArray(args[i]);
    if (result[0] != nullptr) kaDestroyArray(result[0]);
}

}  // namespace

extern "C" {

void krtGetGlobal(kaArray *dest, const char *name) {
    const GlobalName g = global_name(name);
    kaArray *h = khGetArrayPtr(g.text, kWorkspace);
    if (h == nullptr) {
        // The global does not exist yet: it is created empty.  The host keeps
        // a copy, so the array made for it is released at once.
        kaArray *empty = kaCreateDoubleMatrix(0, 0, 1);
        kaSetName(empty, g.text);
        khPutArray(empty, kWorkspace);
        kaDestroyArray(empty);
        h = khGetArrayPtr(g.text, kWorkspace);
    }
    // Always a copy in dest's type: the host's record is never shared.
    krtImportCopy(dest, h, 0, 0);
}

void krtSetGlobal(const char *name, kaArray *src) {
    const GlobalName g = global_name(name);
    if (is_never_set(src)) {
        // The host's form of a variable without a value.
        kaArray *h = kaCreateNumericArray(0, nullptr, -1, 0);
        kaSetName(h, g.text);
        khPutArray(h, kWorkspace);
        kaDestroyArray(h);
        return;
    }
    // A host-form view of src (copies only where its elements must become
    // doubles); the host stores a copy of it, and what the view allocated is
    // released.  src itself is not changed.
    kaArray view;
    krtFixInternalMatrix(&view, src, 0);
    kaSetName(&view, g.text);
    khPutArray(&view, kWorkspace);
    krtFreeMatrix(&view);
}

void krtGlobalClear(const char *name) {
    const GlobalName g = global_name(name);
    kaArray *args[2] = {kaCreateString(kWorkspace), kaCreateString(g.text)};
    host_clear(2, args);
}

void krtAllGlobalClear(void) {
    kaArray *args[1] = {kaCreateString(kWorkspace)};
    host_clear(1, args);
}

}
