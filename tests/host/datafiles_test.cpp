// Data files: the stored format, round trips of every class, the modes of
// kdfOpen, handles tied to the call that opened them, writes that fail or
// are abandoned, damaged files, and khost's --list and @FILE:NAME.
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "kdf.h"
#include "khost/datafile.hpp"
#include "support.hpp"

namespace {

using khost::DataFileError;

// Each test works in a fresh directory, which lets it compare the whole directory listing and so
// notice temporary files left behind. It must also close the handles it opens outside a call.
class DataFiles : public host_test::HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        std::string name = testing::TempDir() + "kdf_test.XXXXXX";
        // mkdtemp overwrites the X characters in name, so dir_ is taken from it only afterwards.
        ASSERT_NE(mkdtemp(name.data()), nullptr);
        dir_ = name;
    }
    void TearDown() override {
        // Checked before the directory is removed; HostTest's own checks come last, the reverse of
        // SetUp.
        EXPECT_EQ(khost::open_data_files(), 0u) << "a data file stayed open";
        std::filesystem::remove_all(dir_);
        HostTest::TearDown();
    }

    std::string path(const std::string &name) const { return dir_ + "/" + name; }

    // The names in the test's directory.
    std::vector<std::string> listing() const {
        std::vector<std::string> names;
        for (const auto &e : std::filesystem::directory_iterator(dir_)) names.push_back(e.path().filename());
        // A directory is iterated in no particular order, so the names are sorted to make them
        // comparable.
        std::sort(names.begin(), names.end());
        return names;
    }

    static std::string bytes_of(const std::string &file) {
        std::ifstream in(file, std::ios::binary);
        // Reads the file unformatted, so NUL bytes and line ends arrive unchanged.
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    static void write_bytes(const std::string &file, const std::string &bytes) {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

    // Writes the arrays (destroying them) with kdfOpen(file, mode), outside
    // any call.
    static void save(const std::string &file, const char *mode, std::initializer_list<kaArray *> arrays) {
        kdfFile *f = kdfOpen(file.c_str(), mode);
        // A fatal failure returns from save alone. The calling test goes on, and the arrays are
        // then not destroyed.
        ASSERT_NE(f, nullptr) << khost::data_file_error();
        for (kaArray *a : arrays) {
            EXPECT_EQ(kdfPutArray(f, a), 0) << khost::data_file_error();
            // The array goes before kdfClose writes the file, so kdfPutArray must have taken over
            // its contents by then.
            kaDestroyArray(a);
        }
        EXPECT_EQ(kdfClose(f), 0) << khost::data_file_error();
    }

    // The real parts of a stored variable (read outside any call).
    static std::vector<double> stored_values(const std::string &file, const std::string &name) {
        // Throws DataFileError for a file that is missing or damaged, which fails a test that did
        // not expect it.
        const khost::DataFileReader r(file);
        kaArray *a = r.read(name);
        std::vector<double> v = khost::real_values(a);
        kaDestroyArray(a);
        return v;
    }

    static std::vector<std::string> stored_names(const std::string &file) {
        std::vector<std::string> names;
        for (const auto &v : khost::DataFileReader(file).variables()) names.push_back(v.name);
        return names;
    }

    std::string dir_;
};

// Changes the array in place and returns the same pointer, so creating and naming fit into one
// expression.
kaArray *named(kaArray *a, const char *name) {
    kaSetName(a, name);
    return a;
}

// Adds the flag to those already set; like named, it returns its argument for nesting.
kaArray *logical(kaArray *a) {
    a->flags |= KA_LOGICAL;
    return a;
}

// Overwrites four existing bytes, lowest first: 0x01020304 is stored as 04 03 02 01. The string is
// not extended, so at + 4 must not exceed its size.
void put_u32(std::string &bytes, std::size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(v >> (8 * i));
}

void put_u64(std::string &bytes, std::size_t at, uint64_t v) {
    // The lower half comes first, which makes the eight bytes little-endian as a whole.
    put_u32(bytes, at, static_cast<uint32_t>(v));
    put_u32(bytes, at + 4, static_cast<uint32_t>(v >> 32));
}

bool contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// ---- The format ---------------------------------------------------------------

TEST_F(DataFiles, TheStoredBytesAreTheDocumentedLayout) {
    save(path("one.kdf"), "w", {named(khost::make_real(1, 2, {1, 2}), "a")});
    // The lengths are given explicitly because the pieces contain NUL bytes, at which a plain
    // string literal would be cut. The file is 16 bytes of header, 56 for the variable (32 of
    // name, four 4-byte fields, an 8-byte size) and 16 of data.
    std::string expected("KVDF\r\n\x1a\n", 8);
    expected += std::string("\x01\0\0\0" "\x01\0\0\0", 8);       // version 1, one variable
    expected += "a" + std::string(31, '\0');                      // the name field
    expected += std::string("\x02\0\0\0" "\0\0\0\0", 8);         // class Array, no flags
    expected += std::string("\x01\0\0\0" "\x02\0\0\0", 8);       // 1 x 2
    expected += std::string("\x10\0\0\0\0\0\0\0", 8);            // 16 bytes of data
    // Doubles are stored lowest byte first, so 1.0 ends in f0 3f and 2.0 in 00 40.
    expected += std::string("\0\0\0\0\0\0\xf0\x3f" "\0\0\0\0\0\0\0\x40", 16);  // 1.0, 2.0
    EXPECT_EQ(bytes_of(path("one.kdf")), expected);
}

TEST_F(DataFiles, EveryClassRoundTripsWithItsFlagAndParts) {
    // A record of the library's stack: its parts are not host blocks.
    double stack_re[2] = {-1.5, 2.25}, stack_im[2] = {0, -7};
    // Its parts are local arrays, so the writer cannot learn their size from the host and has to
    // rely on the record's shape.
    kaArray on_stack = host_test::compiled(KA_CLASS_ARRAY);
    kaSetM(&on_stack, 1);
    kaSetN(&on_stack, 2);
    kaSetPr(&on_stack, stack_re);
    kaSetPi(&on_stack, stack_im);
    kaSetName(&on_stack, "from_stack");

    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    // Values that a conversion on the way would spoil: NaN, infinity, negative zero, the smallest
    // positive double, a character code above 255, a NUL inside text and both ends of the 32-bit
    // range. Two entries have no elements.
    std::vector<kaArray *> arrays = {
        named(khost::make_real(2, 3, {1, -2.5, nan, inf, -0.0, 4.9e-324}), "real"),
        named(khost::make_complex(2, 1, {1, 2}, {-3, 0.5}), "cplx"),
        named(logical(khost::make_real(1, 3, {1, 0, 1})), "mask"),
        named(khost::make_char_codes(2, 2, {'a', 0x263A, 0, 'z'}), "text"),
        named(khost::make_int32(1, 3, {INT32_MIN, 0, INT32_MAX}), "ints"),
        named(logical(khost::make_int32(1, 2, {1, 0})), "int_mask"),
        named(kaCreateDoubleMatrix(0, 3, 0), "no_rows"),
        named(khost::make_char(""), "no_text"),
        &on_stack,
    };
    kdfFile *f = kdfOpen(path("all.kdf").c_str(), "w");
    ASSERT_NE(f, nullptr);
    // All records stay alive past this loop, because they are the reference for the comparison
    // below.
    for (kaArray *a : arrays) EXPECT_EQ(kdfPutArray(f, a), 0) << a->name << ": " << khost::data_file_error();
    EXPECT_EQ(kdfClose(f), 0);

    f = kdfOpen(path("all.kdf").c_str(), "r");
    ASSERT_NE(f, nullptr) << khost::data_file_error();
    for (kaArray *a : arrays) {
        kaArray *b = kdfGetArray(f, a->name);
        ASSERT_NE(b, nullptr) << a->name;
        EXPECT_TRUE(khost::is_host_array(b));
        EXPECT_STREQ(b->name, a->name);
        EXPECT_EQ(b->type, a->type) << a->name;
        EXPECT_EQ(kaGetM(b), kaGetM(a)) << a->name;
        EXPECT_EQ(kaGetN(b), kaGetN(a)) << a->name;
        EXPECT_EQ(b->flags & KA_LOGICAL, a->flags & KA_LOGICAL) << a->name;
        const std::size_t count = static_cast<std::size_t>(kaGetM(a)) * kaGetN(a);
        // Bytes per element: 2 for Char, 4 for Int32 and 8 for Array.
        const std::size_t size = a->type == KA_CLASS_CHAR ? 2 : a->type == KA_CLASS_INT32 ? 4 : 8;
        // Arrays without elements have no parts, so there is nothing to hand to memcmp.
        if (count > 0) {
            // Bytes are compared because == would call the NaN different and would not tell -0.0
            // from 0.0.
            EXPECT_EQ(std::memcmp(kaGetPr(b), kaGetPr(a), count * size), 0) << a->name << ": bit for bit";
        }
        // An imaginary part must neither appear nor get lost.
        EXPECT_EQ(kaGetPi(b) != nullptr, kaGetPi(a) != nullptr) << a->name;
        if (kaGetPi(a) != nullptr) {
            EXPECT_EQ(std::memcmp(kaGetPi(b), kaGetPi(a), count * 8), 0) << a->name;
        }
        kaDestroyArray(b);
    }
    EXPECT_EQ(kdfClose(f), 0);
    // The record on the stack is not a host array and must not be passed to kaDestroyArray.
    for (kaArray *a : arrays)
        if (a != &on_stack) kaDestroyArray(a);
}

// ---- Modes --------------------------------------------------------------------

TEST_F(DataFiles, UpdateReplacesInPlaceAndAddsAfterWriteStartsAnew) {
    const std::string file = path("vars.kdf");
    save(file, "w", {named(khost::make_scalar(1), "a"), named(khost::make_scalar(2), "b"),
                     named(khost::make_scalar(3), "c")});

    kdfFile *f = kdfOpen(file.c_str(), "u");
    ASSERT_NE(f, nullptr) << khost::data_file_error();
    // b is already in the file, d is new, and d is written twice to the same handle.
    for (kaArray *a : {named(khost::make_scalar(20), "b"), named(khost::make_scalar(4), "d"),
                       named(khost::make_scalar(40), "d")}) {
        EXPECT_EQ(kdfPutArray(f, a), 0);
        kaDestroyArray(a);
    }
    // The handle reads the old variables and what was written to it.
    for (const auto &[name, value] : {std::pair{"a", 1.0}, {"b", 20.0}, {"d", 40.0}}) {
        kaArray *a = kdfGetArray(f, name);
        ASSERT_NE(a, nullptr) << name;
        EXPECT_EQ(khost::real_values(a), std::vector<double>{value}) << name;
        kaDestroyArray(a);
    }
    // A separate reader still sees the old file: writes stay with the handle until kdfClose.
    EXPECT_EQ(stored_names(file), (std::vector<std::string>{"a", "b", "c"})) << "untouched until closed";
    EXPECT_EQ(kdfClose(f), 0);
    // b keeps its old place although it was rewritten, and d follows at the end, once.
    EXPECT_EQ(stored_names(file), (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ(stored_values(file, "b"), std::vector<double>{20});
    EXPECT_EQ(stored_values(file, "d"), std::vector<double>{40}) << "the later write to the handle wins";
    EXPECT_EQ(stored_values(file, "c"), std::vector<double>{3});

    // In mode "w" the four earlier variables are dropped, not merged.
    save(file, "w", {named(khost::make_scalar(5), "e")});
    EXPECT_EQ(stored_names(file), std::vector<std::string>{"e"});

    save(path("new.kdf"), "u", {named(khost::make_scalar(6), "f")});
    EXPECT_EQ(stored_names(path("new.kdf")), std::vector<std::string>{"f"}) << "an update may start a file";
    // Writing goes through a temporary file, so the listing would show one that had been
    // forgotten.
    EXPECT_EQ(listing(), (std::vector<std::string>{"new.kdf", "vars.kdf"})) << "no temporary file is left";
}

TEST_F(DataFiles, WhatCannotBeOpenedGivesNull) {
    save(path("ok.kdf"), "w", {named(khost::make_scalar(1), "x")});
    std::filesystem::create_directory(path("dir.kdf"));
    // A FIFO without a writer: an ordinary open for reading would block here and hang the test.
    ASSERT_EQ(mkfifo(path("fifo.kdf").c_str(), 0600), 0);
    // Every row must give null together with a reason. Modes are matched whole, so "rw" is as
    // unknown as "a", and a null mode is reported like an empty one.
    const struct {
        std::string file;
        const char *mode;
        const char *why;
    } cases[] = {
        {path("ok.kdf"), "a", "unknown mode 'a'"},
        {path("ok.kdf"), "rw", "unknown mode 'rw'"},
        {path("ok.kdf"), "", "unknown mode ''"},
        {path("ok.kdf"), nullptr, "unknown mode ''"},
        {"", "r", "no file name"},
        {path("missing.kdf"), "r", "No such file or directory"},
        {path("dir.kdf"), "r", "Is a directory"},
        {path("dir.kdf"), "w", "not a regular file"},
        {path("dir.kdf"), "u", "Is a directory"},
        {path("no/such/dir.kdf"), "w", "cannot create a temporary file"},
        // Neither waits: an open of a FIFO for reading would wait for a writer.
        {path("fifo.kdf"), "r", "it is not a regular file"},
        {path("fifo.kdf"), "u", "it is not a regular file"},
        {path("fifo.kdf"), "w", "it is not a regular file"},
        {"/dev/zero", "r", "it is not a regular file"},
        {"/dev/null", "u", "it is not a regular file"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(kdfOpen(c.file.c_str(), c.mode), nullptr) << c.file << " " << (c.mode ? c.mode : "(null)");
        EXPECT_TRUE(contains(khost::data_file_error(), c.why)) << khost::data_file_error();
    }
    // The text is that of the most recent failure, which is the last row of the table.
    EXPECT_EQ(khost::data_file_error(), "cannot open data file '/dev/null': it is not a regular file");
    try {
        const khost::DataFileReader r(path("fifo.kdf"));
        ADD_FAILURE() << "a FIFO was read";
    } catch (const DataFileError &e) {
        // The kind tells a file that cannot be opened from one that was read and found damaged.
        EXPECT_EQ(e.kind(), DataFileError::Kind::cannot_open);
        EXPECT_EQ(std::string(e.what()), "cannot open data file '" + path("fifo.kdf") + "': it is not a regular file");
    }
    EXPECT_EQ(listing(), (std::vector<std::string>{"dir.kdf", "fifo.kdf", "ok.kdf"})) << "the FIFO stays as it was";
    // The name alone would not show whether the FIFO had been replaced by a regular file, so its
    // type is checked as well.
    struct stat st {};
    ASSERT_EQ(stat(path("fifo.kdf").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));

    kdfFile *f = kdfOpen(path("ok.kdf").c_str(), "r");
    ASSERT_NE(f, nullptr);
    // A missing variable is an ordinary null result with a message; the handle stays usable for
    // the steps below.
    EXPECT_EQ(kdfGetArray(f, "y"), nullptr);
    EXPECT_EQ(khost::data_file_error(), "data file '" + path("ok.kdf") + "' holds no variable named 'y'");
    EXPECT_EQ(kdfGetArray(f, nullptr), nullptr);
    kaArray *x = named(khost::make_scalar(2), "x");
    EXPECT_EQ(kdfPutArray(f, x), -1) << "a file open for reading takes no writes";
    EXPECT_TRUE(contains(khost::data_file_error(), "open for reading"));
    kaDestroyArray(x);
    EXPECT_EQ(kdfClose(f), 0);
    // The refused write must not have changed the stored value to 2.
    EXPECT_EQ(stored_values(path("ok.kdf"), "x"), std::vector<double>{1});
}

// ---- Handles and calls --------------------------------------------------------

TEST_F(DataFiles, AWriteLeftOpenByACallIsDiscardedAndThePreviousFileStays) {
    const std::string file = path("keep.kdf");
    save(file, "w", {named(khost::make_scalar(1), "a")});
    const std::string before = bytes_of(file);
    // Six runs: each mode once with an error and once with a plain return, both leaving the handle
    // open.
    for (const char *mode : {"w", "u", "r"}) {
        for (const bool raise : {true, false}) {
            const khost::Outcome o = khost::run_call([&] {
                kdfFile *f = kdfOpen(file.c_str(), mode);
                ASSERT_NE(f, nullptr);
                // Not destroyed anywhere: like a below, it is left to be reclaimed with the call.
                kaArray *b = named(khost::make_real(1, 3, {7, 8, 9}), "b");
                if (*mode != 'r') {
                    EXPECT_EQ(kdfPutArray(f, b), 0);
                }
                kaArray *a = kdfGetArray(f, "a");  // left to the call's end
                // In mode "w" the handle starts empty, so the a of the previous file is not
                // visible through it.
                if (*mode != 'w') {
                    EXPECT_NE(a, nullptr);
                }
                EXPECT_EQ(khost::open_data_files(), 1u);
                if (raise) khErrMsgTxt("error while the file is open");
            });
            // An open handle alone does not make the call fail; only the raised error does.
            EXPECT_EQ(o.ok, !raise);
            EXPECT_EQ(khost::open_data_files(), 0u) << mode;
            // Holds for all modes, so a write takes effect through kdfClose alone and the end of a
            // call does not stand in for it.
            EXPECT_EQ(bytes_of(file), before) << mode << (raise ? ", abandoned" : ", returned");
            EXPECT_EQ(listing(), std::vector<std::string>{"keep.kdf"}) << "the temporary file is removed";
        }
    }
}

TEST_F(DataFiles, HandlesOpenedOutsideACallAreTheCallersAndStaleOnesAreRefused) {
    const std::string file = path("top.kdf");
    save(file, "w", {named(khost::make_scalar(1), "a")});
    kdfFile *top = kdfOpen(file.c_str(), "r");
    ASSERT_NE(top, nullptr);
    // Kept outside the lambda so that the handle can be tried again after the call has closed it.
    kdfFile *inner = nullptr;
    ASSERT_TRUE(khost::run_call([&] {
                    kaArray *a = kdfGetArray(top, "a");
                    EXPECT_NE(a, nullptr);
                    inner = kdfOpen(file.c_str(), "r");
                    EXPECT_NE(inner, nullptr);
                }).ok);
    // The one left is top: a handle belongs to the level at which it was opened, even if a call
    // used it in between.
    EXPECT_EQ(khost::open_data_files(), 1u) << "the call closed only its own handle";
    EXPECT_EQ(khost::memory_stats().live_arrays, before_.live_arrays) << "the array read in the call is reclaimed";

    EXPECT_EQ(kdfGetArray(inner, "a"), nullptr);
    EXPECT_EQ(kdfClose(inner), -1);
    // One fault each for the read and the close of inner. The count is taken before the null
    // handle is tried, so it covers those two alone.
    EXPECT_EQ(take_faults().size(), 2u) << "a closed handle is a misuse";
    EXPECT_EQ(kdfClose(nullptr), -1);
    EXPECT_EQ(kdfClose(top), 0);
}

// Makes the writes of kdfClose fail: the file-size limit stops them.
struct FileSizeLimit {
    // Lowers the soft limit and leaves the hard one, so the destructor can raise it again without
    // privileges.
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved);
        rlimit low = saved;
        low.rlim_cur = bytes;
        // By default the signal SIGXFSZ ends the process. Ignored, it lets the write fail with the
        // error "File too large" instead, so it has to be ignored before the limit is lowered.
        old_handler = signal(SIGXFSZ, SIG_IGN);
        setrlimit(RLIMIT_FSIZE, &low);
    }
    ~FileSizeLimit() {
        // The limit is lifted before the signal gets its old handling back, so at no moment is the
        // low limit in force with the deadly default.
        setrlimit(RLIMIT_FSIZE, &saved);
        signal(SIGXFSZ, old_handler);
    }
    rlimit saved{};
    void (*old_handler)(int) = nullptr;
};

TEST_F(DataFiles, AFailedWriteRaisesAndLeavesThePreviousFile) {
    const std::string file = path("safe.kdf");
    save(file, "w", {named(khost::make_scalar(1), "a")});
    const std::string before = bytes_of(file);

    // The first case fails while the data are written, the second when the finished file should
    // take its name. gone.kdf does not exist when it is opened, which mode "u" allows.
    const struct {
        const char *what;
        std::string target;
        std::function<void(const std::string &)> sabotage;
        const char *why;
    } cases[] = {
        {"the data do not fit", file, [](const std::string &) {}, "File too large"},
        {"the name became a directory", path("gone.kdf"),
         [](const std::string &t) { std::filesystem::create_directory(t); }, "Is a directory"},
    };
    for (const auto &c : cases) {
        const khost::Outcome o = khost::run_call([&] {
            kdfFile *f = kdfOpen(c.target.c_str(), "u");
            ASSERT_NE(f, nullptr) << khost::data_file_error();
            // 1000 doubles are 8000 bytes, well above the limit of 1000 set below.
            kaArray *big = named(khost::make_real(1, 1000, std::vector<double>(1000, 3.0)), "big");
            EXPECT_EQ(kdfPutArray(f, big), 0);
            c.sabotage(c.target);
            // Set after the open and the put have succeeded, so that it is kdfClose that runs into
            // it.
            const FileSizeLimit limit(c.target == file ? 1000 : RLIM_INFINITY);
            kdfClose(f);
            // Reached only if kdfClose came back; inside a call its failure has to leave the
            // lambda as an error.
            ADD_FAILURE() << "kdfClose returned: " << c.what;
        });
        EXPECT_FALSE(o.ok);
        EXPECT_TRUE(contains(o.error, "cannot write data file '" + c.target + "'")) << o.error;
        EXPECT_TRUE(contains(o.error, c.why)) << o.error;
        // The handle is gone even though closing it failed.
        EXPECT_EQ(khost::open_data_files(), 0u);
    }
    EXPECT_EQ(bytes_of(file), before);
    EXPECT_EQ(listing(), (std::vector<std::string>{"gone.kdf", "safe.kdf"})) << "no temporary file is left";
}

TEST_F(DataFiles, RecordsThatCannotBeStoredAreRefused) {
    double one = 1;
    // A valid 1x1 record named v. The variants below are copies with one thing broken, so each
    // refusal can have just one cause.
    kaArray base = host_test::compiled(KA_CLASS_ARRAY);
    kaSetM(&base, 1);
    kaSetN(&base, 1);
    kaSetPr(&base, &one);
    kaSetName(&base, "v");
    kaArray unnamed = base, bad_name = base, unterminated = base, sparse = base, negative = base, no_part = base,
            char_complex = base;
    kaSetName(&unnamed, "");
    kaSetName(&bad_name, "2nd");
    // Fills all 32 bytes, which leaves no NUL to end the name.
    std::memset(unterminated.name, 'n', sizeof unterminated.name);
    sparse.type = KA_CLASS_SPARSE;
    kaSetN(&negative, -2);
    kaSetPr(&no_part, nullptr);
    char_complex.type = KA_CLASS_CHAR;
    kaSetPi(&char_complex, &one);
    kaArray *cube = named(khost::make_nd({2, 2, 2}, KA_CLASS_ARRAY), "cube");
    kaArray *shrunk = named(khost::make_real(1, 1, {1}), "shrunk");
    // The record now claims 100 elements, 800 bytes, while its block holds a single double.
    kaSetN(shrunk, 100);  // counts larger than its part

    const struct {
        kaArray *record;
        const char *why;
    } cases[] = {
        {nullptr, "no record"},
        {&unnamed, "it has no name"},
        {&bad_name, "'2nd' is not a variable name"},
        {&unterminated, "its name is not terminated"},
        {&sparse, "variable 'v': host class 3 is not stored"},
        {cube, "variable 'cube': it has more than two dimensions"},
        {&negative, "variable 'v': negative row or column count"},
        {&no_part, "variable 'v': elements without a real part"},
        {&char_complex, "variable 'v': an imaginary part on a Char value"},
        {shrunk, "variable 'shrunk': its real part is smaller than its elements"},
    };
    const std::string file = path("refuse.kdf");
    save(file, "w", {named(khost::make_scalar(1), "a")});
    const std::string before = bytes_of(file);
    for (const auto &c : cases) {
        // Inside a call the refusal is an error, which leaves the file open
        // to the end of the call.
        const khost::Outcome o = khost::run_call([&] {
            // Opened for writing but not closed, so each refused attempt also leaves a write to be
            // discarded.
            kdfFile *f = kdfOpen(file.c_str(), "w");
            kdfPutArray(f, c.record);
            ADD_FAILURE() << "kdfPutArray returned for " << c.why;
        });
        // A prefix test: the message has to start with the action, the file and the reason, and
        // more text may follow.
        EXPECT_EQ(o.error.rfind("cannot save to data file '" + file + "': " + c.why, 0), 0u) << o.error;
        // Outside a call it is a result.
        kdfFile *f = kdfOpen(file.c_str(), "w");
        EXPECT_EQ(kdfPutArray(f, c.record), -1);
        // The text is the same inside and outside a call; only the way it reaches the caller
        // differs.
        EXPECT_EQ(khost::data_file_error(), o.error);
        // This close succeeds with no variable written, so it replaces the file by an empty one,
        // as the checks after the loop confirm.
        kdfClose(f);
    }
    // Makes the count agree with the block again before the array is destroyed.
    kaSetN(shrunk, 1);
    for (kaArray *a : {cube, shrunk}) kaDestroyArray(a);
    EXPECT_NE(bytes_of(file), before) << "the last, empty write completed";
    EXPECT_TRUE(stored_names(file).empty());
}

// ---- Damaged files ------------------------------------------------------------

class DamagedFiles : public DataFiles {
protected:
    void SetUp() override {
        DataFiles::SetUp();
        // The reference file: a has 32 bytes of data (two real and two imaginary doubles) and b
        // has 6 (three 2-byte characters). The offsets below depend on this choice.
        save(path("good.kdf"), "w",
             {named(khost::make_complex(1, 2, {1, 2}, {3, 4}), "a"), named(khost::make_char("xyz"), "b")});
        good_ = bytes_of(path("good.kdf"));
    }
    // Offsets of the second variable's header and of the first's fields.
    static constexpr std::size_t kFirst = 16, kSecond = 16 + 56 + 32;

    // kdfOpen of the bytes, for reading and for update: both refuse it and
    // the file is left as it was; the reason, as DataFileReader gives it.
    std::string refusal(const std::string &bytes) {
        const std::string file = path("bad.kdf");
        write_bytes(file, bytes);
        for (const char *mode : {"r", "u"}) {
            // Update mode has to refuse as well: it would otherwise replace a damaged file by
            // whatever it managed to read.
            EXPECT_EQ(kdfOpen(file.c_str(), mode), nullptr) << mode;
        }
        EXPECT_EQ(bytes_of(file), bytes);
        // Also shows that the refused update left no temporary file.
        EXPECT_EQ(listing(), (std::vector<std::string>{"bad.kdf", "good.kdf"}));
        try {
            // Constructing the reader is enough to check the whole file; no variable has to be
            // read for damage to be found.
            khost::DataFileReader r(file);
        } catch (const DataFileError &e) {
            EXPECT_EQ(e.kind(), DataFileError::Kind::corrupted) << e.what();
            // The C interface and the C++ reader must give the same reason word for word.
            EXPECT_EQ(khost::data_file_error(), e.what());
            return e.what();
        }
        // Contains none of the phrases the callers look for, so an accepted file shows up as a
        // failed check with this text.
        return "(accepted)";
    }
    std::string good_;
};

TEST_F(DamagedFiles, ATruncationAtAnyByteIsRefused) {
    // 16 + 56 + 32 + 56 + 6 = 166 bytes. If the layout changed, the offsets used below would point
    // at the wrong fields, so the test stops here.
    ASSERT_EQ(good_.size(), kSecond + 56 + 6);
    // Covers every shorter length, from the empty file to the one that lacks its last byte.
    for (std::size_t n = 0; n < good_.size(); ++n) {
        const std::string why = refusal(good_.substr(0, n));
        EXPECT_TRUE(contains(why, "is corrupted: ")) << n << ": " << why;
    }
    EXPECT_TRUE(contains(refusal(good_.substr(0, 15)), "ends inside the file header (15 of 16 bytes)"));
    EXPECT_TRUE(contains(refusal(good_.substr(0, kSecond + 10)), "ends inside the header of variable 2"));
    // b's header starts at byte 104 and takes 56 bytes, so its data begin at byte 160; the cut at
    // 164 leaves 4 of the 6.
    EXPECT_TRUE(contains(refusal(good_.substr(0, kSecond + 60)), "the data of variable 'b' (6 bytes at byte 160)"));
}

TEST_F(DamagedFiles, EveryDamagedFieldIsNamed) {
    // Each row damages one field and names the text that has to point to it. The numbers follow
    // from the layout: with a count of 1, the 56 + 6 = 62 bytes of b are left over, and a needs
    // 1*2*16 = 32 bytes. 65536 x 65536 is 2^32, which would wrap to 0 in 32-bit arithmetic, so the
    // check on the shape must be made in a wider type.
    const struct {
        const char *what;
        std::function<void(std::string &)> damage;
        const char *why;
    } cases[] = {
        {"wrong magic", [](std::string &b) { b[0] = 'k'; }, "does not begin with the data-file magic"},
        {"wrong version", [](std::string &b) { put_u32(b, 8, 2); }, "its version 2 is not one this host reads"},
        {"absurd count", [](std::string &b) { put_u32(b, 12, 0xFFFFFFFFu); }, "claims 4294967295 variables"},
        {"a count too large", [](std::string &b) { put_u32(b, 12, 3); }, "ends inside the header of variable 3"},
        {"a count too small", [](std::string &b) { put_u32(b, 12, 1); }, "62 bytes follow the last variable"},
        {"trailing garbage", [](std::string &b) { b += "junk"; }, "4 bytes follow the last variable"},
        {"absurd rows", [](std::string &b) { put_u32(b, kFirst + 40, 0xFFFFFFFFu); }, "'a' is 4294967295 x 2"},
        {"too many elements", [](std::string &b) { put_u32(b, kFirst + 40, 65536), put_u32(b, kFirst + 44, 65536); },
         "'a' is 65536 x 65536 (at most 2147483647 elements)"},
        {"a large shape that the data bytes agree with",
         [](std::string &b) {
             // 46340 squared is 2147395600, just below the limit of 2147483647 elements, so the
             // shape is accepted.
             put_u32(b, kFirst + 40, 46340), put_u32(b, kFirst + 44, 46340);
             // 16 bytes for each complex element give 34358329600, which agrees with the shape.
             // Only the comparison with the real length of the file can refuse it, and that has to
             // come before memory for the data is asked for.
             put_u64(b, kFirst + 48, uint64_t{46340} * 46340 * 16);
         },
         "the data of variable 'a' (34358329600 bytes at byte 72) runs past the end of the file"},
        {"data bytes that disagree", [](std::string &b) { put_u64(b, kFirst + 48, 33); },
         "'a' declares 33 bytes of data; its shape needs 32"},
        {"absurd data bytes", [](std::string &b) { put_u64(b, kFirst + 48, ~uint64_t{0}); },
         "'a' declares 18446744073709551615 bytes"},
        {"a name without termination", [](std::string &b) { b.replace(kFirst, 32, 32, 'n'); },
         "the name of variable 1 is not terminated within 32 bytes"},
        {"an empty name", [](std::string &b) { b[kFirst] = '\0'; }, "variable 1 has no name"},
        {"bytes after the name", [](std::string &b) { b[kFirst + 5] = 'x'; }, "the name field of variable 1 has bytes"},
        {"a name that is no identifier", [](std::string &b) { b[kSecond] = '_'; },
         "the name of variable 2 is not a variable name"},
        {"a name twice", [](std::string &b) { b[kSecond] = 'a'; }, "the name 'a' appears twice"},
        {"an unknown class", [](std::string &b) { put_u32(b, kSecond + 32, 7); }, "'b' has the unknown class 7"},
        {"unknown flags", [](std::string &b) { put_u32(b, kFirst + 36, 2 | 8); }, "'a' has unknown flags 10"},
        {"complex characters", [](std::string &b) { put_u32(b, kSecond + 36, 2); },
         "'b' of class Char is marked complex"},
    };
    // Without this, a reader that refused everything would pass the table.
    EXPECT_NO_THROW(khost::DataFileReader{path("good.kdf")}) << "the undamaged file";
    for (const auto &c : cases) {
        // Each row starts from a fresh copy, so damage does not add up.
        std::string bytes = good_;
        c.damage(bytes);
        const std::string why = refusal(bytes);
        EXPECT_TRUE(contains(why, "data file '" + path("bad.kdf") + "' is corrupted: ")) << c.what << ": " << why;
        EXPECT_TRUE(contains(why, c.why)) << c.what << ": " << why;
    }
}

// ---- khost ----------------------------------------------------------------------

TEST_F(DataFiles, KhostListsAFileAndPassesItsVariables) {
    const std::string file = path("results.kdf");
    // One variable for each kind of row in the listing: plain numbers, text, logical, 32-bit
    // integer and complex.
    save(file, "w",
         {named(khost::make_real(2, 2, {1, 2, 3, 4}), "m"), named(khost::make_char("hello"), "greeting"),
          named(logical(khost::make_real(1, 2, {1, 0})), "ok"), named(khost::make_int32(1, 1, {-7}), "n"),
          named(khost::make_complex(1, 1, {0.5}, {-2}), "z")});
    const host_test::ProgramRun list = host_test::khost_run({"--list", file});
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_EQ(list.err, "");
    // The output is compared to the letter: a table in stored order, whose name column fits the
    // longest name, greeting, and then each value. m is stored by columns, so its rows print as 1
    // 3 and 2 4.
    EXPECT_EQ(list.out, "Variables in " + file +
                            ":\n"
                            "  Name      Class   Size  Logical  Complex\n"
                            "  m         double  2x2   no       no\n"
                            "  greeting  char    1x5   no       no\n"
                            "  ok        double  1x2   yes      no\n"
                            "  n         int32   1x1   no       no\n"
                            "  z         double  1x1   no       yes\n"
                            "\nm =\n   1   3\n   2   4\n"
                            "\ngreeting =\nhello\n"
                            "\nok =\n   1   0\n"
                            "\nn =\n   -7\n"
                            "\nz =\n   0.5000 - 2.0000i\n");

    // The option -n 2 asks for two results. The first must show m as stored, and the second is 2,
    // the number of arguments that arrived.
    const host_test::ProgramRun echo =
        host_test::khost_run({"-n", "2", ECHO_MODULE, "@" + file + ":m", "@" + file + ":greeting"});
    EXPECT_EQ(echo.status, 0) << echo.err;
    EXPECT_EQ(echo.out, "echo: 2 argument(s)\nans =\n   1   3\n   2   4\n\nans =\n   2\n\n");

    // A file without variables is valid and gets a sentence of its own in place of an empty table.
    save(path("empty.kdf"), "w", {});
    EXPECT_EQ(host_test::khost_run({"--list", path("empty.kdf")}).out, path("empty.kdf") + " holds no variables\n");
}

TEST_F(DataFiles, KhostReportsMissingAndDamagedFiles) {
    const std::string file = path("data.kdf");
    save(file, "w", {named(khost::make_scalar(1), "x")});
    std::string damaged = bytes_of(file);
    // One byte short of the eight that x needs: the smallest possible truncation.
    damaged.resize(damaged.size() - 1);
    write_bytes(path("damaged.kdf"), damaged);
    const std::string missing = path("missing.kdf");
    const std::string fifo = path("fifo.kdf");
    // Has no writer, so khost would hang on it if it opened the name like an ordinary file.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Texts that end in a line break are complete messages; the others stop where the reason
    // starts to depend on details tested elsewhere. Arguments are numbered from one and the module
    // name is not counted.
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"--list", missing}, "khost: cannot open data file '" + missing + "': No such file or directory\n"},
        {{"--list", path("damaged.kdf")}, "khost: data file '" + path("damaged.kdf") + "' is corrupted: "},
        {{ECHO_MODULE, "@" + missing + ":x"}, "khost: cannot read argument 1: cannot open data file '" + missing},
        {{ECHO_MODULE, "1", "@" + file + ":y"},
         "khost: cannot read argument 2: data file '" + file + "' holds no variable named 'y'\n"},
        {{ECHO_MODULE, "@" + path("damaged.kdf") + ":x"}, "khost: cannot read argument 1: data file '" +
                                                              path("damaged.kdf") + "' is corrupted: "},
        {{ECHO_MODULE, "@" + file}, "khost: malformed argument 1: expected @FILE:NAME\n"},
        {{ECHO_MODULE, "@" + file + ":"}, "khost: malformed argument 1: expected @FILE:NAME\n"},
        {{"--list"}, "khost: --list takes one data file\n"},
        {{"--list", fifo}, "khost: cannot open data file '" + fifo + "': it is not a regular file\n"},
        {{ECHO_MODULE, "@" + fifo + ":x"},
         "khost: cannot read argument 1: cannot open data file '" + fifo + "': it is not a regular file\n"},
        {{"--list", "/dev/zero"}, "khost: cannot open data file '/dev/zero': it is not a regular file\n"},
    };
    for (const auto &c : cases) {
        const host_test::ProgramRun r = host_test::khost_run(c.args);
        // Status 2 is for input that khost itself cannot use, before any module runs.
        EXPECT_EQ(r.status, 2) << c.err;
        // Compares as many characters as the row gives, so a shorter text works as a prefix.
        EXPECT_EQ(r.err.substr(0, c.err.size()), c.err);
        EXPECT_EQ(r.out, "") << "nothing is called";
    }
    const host_test::ProgramRun help = host_test::khost_run({"--help"});
    EXPECT_TRUE(contains(help.out, "khost --list FILE.kdf")) << help.out;
    EXPECT_TRUE(contains(help.out, "@FILE.kdf:NAME")) << help.out;
}

}  // namespace
