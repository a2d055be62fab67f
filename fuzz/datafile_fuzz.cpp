// The host's data-file reader on arbitrary bytes, through the kdf interface
// (kdf.h) and through the library's load.
//
// The input is written as a file into a temporary directory of this
// process.  Inside a call: the file is opened for reading; every variable
// name found where the format puts names is asked for; each array given
// back is checked as a host array and imported into a record of its type;
// the first name is loaded again with krtLoad; then every array read is
// written into a new file, which is read back: each variable must come back
// with the same class, shape, flags and bits.  A file the reader refuses is
// an expected outcome (a null handle, or an error of the call).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "internal/records.h"
#include "kdf.h"
#include "khost/datafile.hpp"
#include "support.h"

namespace {

using fuzz::require;

std::string directory;

void remove_directory() {
    for (const char *name : {"/in.kdf", "/out.kdf"}) std::remove((directory + name).c_str());
    ::rmdir(directory.c_str());
}

uint32_t u32(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint64_t u64(const uint8_t *p) { return u32(p) | static_cast<uint64_t>(u32(p + 4)) << 32; }

// The names at the places where the format has them: the first variable
// header follows the 16-byte file header, each next one follows the data of
// the one before (by its data-byte count).  A few names of no variable too.
std::vector<std::string> candidate_names(const uint8_t *data, size_t size) {
    std::vector<std::string> names = {"v", "x"};
    uint64_t offset = 16;
    for (int k = 0; k < 16 && offset + 56 <= size; ++k) {
        const char *field = reinterpret_cast<const char *>(data + offset);
        names.emplace_back(field, strnlen(field, 32));
        const uint64_t bytes = u64(data + offset + 48);
        if (bytes > size) break;
        offset += 56 + bytes;
    }
    return names;
}

int class_bytes(int cls) { return cls == KA_CLASS_ARRAY ? 8 : cls == KA_CLASS_CHAR ? 2 : cls == KA_CLASS_INT32 ? 4 : 0; }

// The record type that takes a variable of the class without conversion.
int type_for(const kaArray *a) {
    switch (a->type) {
    case KA_CLASS_CHAR: return CHAR;
    case KA_CLASS_INT32: return INT32;
    default: return kaGetPi(a) != nullptr ? COMPLEX : REAL;
    }
}

// Two host arrays hold the same variable: class, shape, logical flag, name,
// and the bits of both parts.
void require_same(const kaArray *a, const kaArray *b, const std::string &name) {
    const std::string what = "variable '" + name + "' read back from the written file ";
    require(a->type == b->type, what + "has another class");
    require(kaGetM(a) == kaGetM(b) && kaGetN(a) == kaGetN(b), what + "has another shape");
    require((a->flags & KA_LOGICAL) == (b->flags & KA_LOGICAL), what + "has another logical flag");
    require(std::strcmp(kaGetName(a), kaGetName(b)) == 0, what + "has another name");
    const std::size_t count = static_cast<std::size_t>(kaGetM(a)) * static_cast<std::size_t>(kaGetN(a));
    const std::size_t bytes = count * static_cast<std::size_t>(class_bytes(a->type));
    if (bytes > 0) require(std::memcmp(kaGetPr(a), kaGetPr(b), bytes) == 0, what + "has other elements");
    require((kaGetPi(a) == nullptr) == (kaGetPi(b) == nullptr), what + "lost or gained an imaginary part");
    if (kaGetPi(a) != nullptr && count > 0)
        require(std::memcmp(kaGetPi(a), kaGetPi(b), count * sizeof(double)) == 0, what + "has other imaginary elements");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    const char *tmp = std::getenv("TMPDIR");
    std::string base = tmp != nullptr && *tmp != '\0' ? tmp : (::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
    std::string pattern = base + "/krt-fuzz-datafile-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) fuzz::fail("cannot make a temporary directory in " + base);
    directory = pattern;
    std::atexit(remove_directory);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const fuzz::Baseline base = fuzz::baseline();
    const std::string in_path = directory + "/in.kdf";
    const std::string out_path = directory + "/out.kdf";
    {
        FILE *f = std::fopen(in_path.c_str(), "wb");
        require(f != nullptr, "cannot write the input file");
        if (size > 0) require(std::fwrite(data, 1, size, f) == size, "cannot write the input file");
        std::fclose(f);
    }
    const std::vector<std::string> names = candidate_names(data, size);

    fuzz::call(
        [&] {
            kdfFile *f = kdfOpen(in_path.c_str(), "r");
            if (f == nullptr) return;  // refused: the reader said why
            std::vector<kaArray *> read;
            std::vector<std::string> read_names;
            for (const std::string &name : names) {
                kaArray *a = kdfGetArray(f, name.c_str());
                if (a == nullptr) continue;
                fuzz::check_host_array(a, "variable '" + name + "'");
                require(a->type == KA_CLASS_ARRAY || a->type == KA_CLASS_CHAR || a->type == KA_CLASS_INT32,
                        "a variable of a class that files do not hold");
                require(std::strcmp(kaGetName(a), name.c_str()) == 0, "a variable named otherwise than asked");
                bool repeated = false;
                for (const std::string &r : read_names) repeated = repeated || r == name;
                if (repeated) {
                    kaDestroyArray(a);
                    continue;
                }
                read.push_back(a);
                read_names.push_back(name);
            }
            kdfClose(f);

            // Each variable into a record of its type, by the library.
            for (kaArray *a : read) {
                kaArray r = fuzz::declared(type_for(a), LOCAL, true);
                kaArray *copy = khost::copy_array(a);
                krtImport(&r, copy, 1, 1);
                fuzz::check_record(&r, "an imported variable");
            }
            if (!read_names.empty()) {
                kaArray r = fuzz::declared(type_for(read[0]), LOCAL, true);
                krtLoad(in_path.c_str(), read_names[0].c_str(), &r, static_cast<const char *>(nullptr));
                fuzz::check_record(&r, "a loaded variable");
                // The optional form: a variable the file lacks leaves its record as it was.
                std::string absent = "absent";
                for (const std::string &n : read_names)
                    if (n == absent) absent += "_";
                kaArray again = fuzz::declared(type_for(read[0]), LOCAL, true);
                kaArray missing = fuzz::declared(REAL, LOCAL, true);
                krtLoadAvailable(in_path.c_str(), read_names[0].c_str(), &again, absent.c_str(), &missing,
                                 static_cast<const char *>(nullptr));
                fuzz::check_record(&again, "a variable loaded by krtLoadAvailable");
                require(missing.alloc < 0, "krtLoadAvailable changed the record of a variable the file lacks");
            }

            // What was read is written and read back unchanged.
            if (read.empty()) return;
            kdfFile *w = kdfOpen(out_path.c_str(), "w");
            require(w != nullptr, "cannot open a file for writing: " + khost::data_file_error());
            for (kaArray *a : read) require(kdfPutArray(w, a) == 0, "a variable read cannot be written");
            require(kdfClose(w) == 0, "the written file cannot be completed");
            kdfFile *again = kdfOpen(out_path.c_str(), "r");
            require(again != nullptr, "the written file is refused: " + khost::data_file_error());
            for (std::size_t i = 0; i < read.size(); ++i) {
                kaArray *b = kdfGetArray(again, read_names[i].c_str());
                require(b != nullptr, "variable '" + read_names[i] + "' is missing from the written file");
                require_same(read[i], b, read_names[i]);
                kaDestroyArray(b);
            }
            kdfClose(again);
            for (kaArray *a : read) kaDestroyArray(a);
        },
        base);
    require(khost::open_data_files() == 0, "a data file stayed open after its call");
    fuzz::finish(base);
    return 0;
}
