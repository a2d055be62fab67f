// Modules loaded with dlopen, and the khost program run as users run it.
#include <elf.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "support.hpp"

namespace {

class Modules : public host_test::HostTest {};

TEST_F(Modules, AModuleIsCalledBehindTheCallBoundary) {
    khost::Module echo(ECHO_MODULE);
    kaArray *arg = khost::make_complex(1, 2, {1, 2}, {3, 4});
    kaArray *results[2] = {nullptr, nullptr};
    khost::ConsoleCapture console;
    ASSERT_TRUE(echo.call(2, results, 1, &arg).ok);
    EXPECT_EQ(console.text(), "echo: 1 argument(s)\n");
    EXPECT_EQ(khost::real_values(results[0]), (std::vector<double>{1, 2}));
    EXPECT_EQ(khost::imag_values(results[0]), (std::vector<double>{3, 4}));
    EXPECT_EQ(khost::block_owner(kaGetPr(results[0])), results[0]) << "kaSetPr gave the module's block to it";
    EXPECT_EQ(khost::real_values(results[1]), std::vector<double>{1.0});
    for (kaArray *r : results) kaDestroyArray(r);

    // What a call leaves behind is reclaimed; an error comes back as text.
    for (const char *word : {"leak", "fail"}) {
        kaArray *w = kaCreateString(word);
        const khost::Outcome o = echo.call(1, results, 1, &w);
        EXPECT_EQ(o.ok, std::string(word) == "leak");
        if (o.ok) {
            EXPECT_EQ(khost::char_text(results[0]), word);
            kaDestroyArray(results[0]);
        } else {
            EXPECT_EQ(o.error, "echo: failure requested");
            EXPECT_EQ(results[0], nullptr);
        }
        kaDestroyArray(w);
    }
    EXPECT_EQ(console.text().find("not reached"), std::string::npos);
    kaDestroyArray(arg);
}

TEST_F(Modules, UnloadHooksRunWhenTheLastModuleIsReleased) {
    khost::ConsoleCapture console;
    auto first = std::make_unique<khost::Module>(ECHO_MODULE);
    auto second = std::make_unique<khost::Module>(ECHO_MODULE);
    kaArray *w = kaCreateString("atexit");
    kaArray *result = nullptr;
    ASSERT_TRUE(first->call(1, &result, 1, &w).ok);
    kaDestroyArray(result);
    kaDestroyArray(w);
    EXPECT_EQ(khost::at_exit_count(), 1);
    first.reset();
    EXPECT_EQ(khost::at_exit_count(), 1) << "another module is still loaded";
    EXPECT_EQ(console.text().find("released"), std::string::npos);
    second.reset();
    EXPECT_EQ(khost::at_exit_count(), 0);
    EXPECT_NE(console.text().find("echo: released\n"), std::string::npos);
}

// A scratch directory of the test, removed with it.
class ScratchDir {
public:
    ScratchDir() {
        std::string name = testing::TempDir() + "khost_modules.XXXXXX";
        if (mkdtemp(name.data()) == nullptr) throw std::runtime_error("mkdtemp");
        path_ = name;
    }
    ~ScratchDir() { std::filesystem::remove_all(path_); }
    std::string operator/(const std::string &name) const { return path_ + "/" + name; }
private:
    std::string path_;
};

std::string file_bytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const std::string &path, const std::string &bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The echo module with the 16-bit field at `offset` of its ELF header
// changed to `value`.
std::string patched_echo(std::size_t offset, uint16_t value) {
    std::string bytes = file_bytes(ECHO_MODULE);
    std::memcpy(bytes.data() + offset, &value, sizeof value);
    return bytes;
}

TEST_F(Modules, LoadFailuresAreReadable) {
    const ScratchDir dir;
    const std::string echo = file_bytes(ECHO_MODULE);
    ASSERT_GT(echo.size(), 3000u);
    write_file(dir / "cut.so", echo.substr(0, 3000));
    write_file(dir / "empty.so", "");
    write_file(dir / "text.so", std::string(200, 'x') + "\n");
    std::string elf32 = echo;
    elf32[EI_CLASS] = ELFCLASS32;
    write_file(dir / "elf32.so", elf32);
    write_file(dir / "exec.so", patched_echo(offsetof(ElfW(Ehdr), e_type), ET_EXEC));
    write_file(dir / "machine.so", patched_echo(offsetof(ElfW(Ehdr), e_machine), 0x1234));
    // Section headers said to lie beyond the end of the file.
    std::string sections = echo;
    const ElfW(Off) far = echo.size();
    std::memcpy(sections.data() + offsetof(ElfW(Ehdr), e_shoff), &far, sizeof far);
    write_file(dir / "sections.so", sections);
    std::filesystem::create_directory(dir / "dir.so");
    ASSERT_EQ(mkfifo((dir / "fifo.so").c_str(), 0600), 0);

    // The first loadable segment past 3000 bytes, as the check reports it.
    ElfW(Ehdr) h;
    std::memcpy(&h, echo.data(), sizeof h);
    std::string cut_segment;
    for (int k = 0; k < h.e_phnum && cut_segment.empty(); ++k) {
        ElfW(Phdr) p;
        std::memcpy(&p, echo.data() + h.e_phoff + k * sizeof p, sizeof p);
        if (p.p_filesz > 0 && p.p_offset + p.p_filesz > 3000)
            cut_segment = "a segment (" + std::to_string(p.p_filesz) + " bytes at byte " + std::to_string(p.p_offset) +
                          ")";
    }
    const std::string shdr_bytes = std::to_string(h.e_shnum * sizeof(ElfW(Shdr)));

    const struct {
        std::string path;
        std::string says;  // the whole message
    } cases[] = {
        {"/nonexistent/dir/missing.so",
         "cannot load module '/nonexistent/dir/missing.so': /nonexistent/dir/missing.so: cannot open shared object "
         "file: No such file or directory"},
        {NOFUNCTION_MODULE, "module '" NOFUNCTION_MODULE "' exports no khFunction: " NOFUNCTION_MODULE
                            ": undefined symbol: khFunction"},
        {dir / "cut.so", "truncated: " + cut_segment + " runs past the end of the file (3000 bytes)"},
        {dir / "empty.so", "file too short"},
        {dir / "text.so", "not an ELF file"},
        {dir / "elf32.so", "a 32-bit ELF file; this host loads 64-bit ones"},
        {dir / "exec.so", "an executable, not a shared object"},
        {dir / "machine.so",
         "built for another machine (ELF machine 4660; this host's is " + std::to_string(h.e_machine) + ")"},
        {dir / "sections.so", "truncated: its section headers (" + shdr_bytes + " bytes at byte " +
                                  std::to_string(echo.size()) + ") run past the end of the file (" +
                                  std::to_string(echo.size()) + " bytes)"},
        {dir / "dir.so", "not a regular file"},
        {dir / "fifo.so", "not a regular file"},
        {"/dev/zero", "not a regular file"},
    };
    for (const auto &c : cases) {
        // The host's own checks speak in the loader's form.
        const std::string want = c.says.find("module '") == std::string::npos
                                     ? "cannot load module '" + c.path + "': " + c.path + ": " + c.says
                                     : c.says;
        try {
            khost::Module m(c.path);
            ADD_FAILURE() << c.path << " loaded";
        } catch (const std::runtime_error &e) {
            EXPECT_EQ(e.what(), want);
        }
    }
}

// What a module puts into a result slot that is no result of its own is
// never shown, destroyed or read: the slot comes back empty, the misuse is
// a fault, and a sound result beside it stays.
TEST_F(Modules, ASlotWithoutASoundResultComesBackEmpty) {
    khost::Module bad(BADRESULT_MODULE);
    const struct {
        const char *word;
        std::string fault;     // the fault's text from ") " on, or whole with 0x10
        bool slot1_is_seven;   // slot 1 keeps the module's sound scalar 7
    } cases[] = {
        {"freed", "is not a host array", true},
        {"bogus", "result 0 of the call (0x10) is not a host array", true},
        {"record", "is not a host array", true},
        {"global", "is a variable of the global workspace", true},
        {"twice", "repeats an earlier result", false},
        {"shared", "shares a block with an earlier result", false},
    };
    for (const auto &c : cases) {
        kaArray *word = kaCreateString(c.word);
        kaArray *results[2] = {nullptr, nullptr};
        ASSERT_TRUE(bad.call(2, results, 1, &word).ok) << c.word;
        kaDestroyArray(word);
        const std::vector<std::string> seen = take_faults();
        ASSERT_EQ(seen.size(), 1u) << c.word;
        if (c.fault.rfind("result", 0) == 0) {
            EXPECT_EQ(seen[0], c.fault);
        } else {
            EXPECT_EQ(seen[0].rfind(std::string(c.slot1_is_seven ? "result 0" : "result 1") + " of the call (0x", 0), 0u)
                << seen[0];
            EXPECT_TRUE(seen[0].ends_with(") " + c.fault)) << seen[0];
        }
        if (c.slot1_is_seven) {
            EXPECT_EQ(results[0], nullptr) << c.word;
            ASSERT_TRUE(khost::is_host_array(results[1])) << c.word;
            EXPECT_EQ(khost::real_values(results[1]), std::vector<double>{7.0});
        } else {
            ASSERT_TRUE(khost::is_host_array(results[0])) << c.word;
            EXPECT_EQ(results[1], nullptr) << c.word;
            EXPECT_EQ(khost::real_values(results[0]), std::vector<double>{1.0}) << "its block stays its own";
            EXPECT_EQ(khost::block_owner(kaGetPr(results[0])), results[0]);
        }
        kaDestroyArray(results[0]);
        kaDestroyArray(results[1]);
        EXPECT_TRUE(khost::faults().empty()) << "nothing the caller holds is a stale record: " << c.word;
    }
    ASSERT_NE(khost::global("g"), nullptr) << "the workspace keeps its own record";
    EXPECT_EQ(khost::real_values(khost::global("g")), std::vector<double>{5.0});
}

// ---- Calls that find a module beside the caller --------------------------------
// The echo module's word 'call' makes the call khCallKORVAN(NAME, ...) that
// compiled code makes for a name its file does not define.

// A source compiler that records what it is asked for and gives the echo
// module, or the failure it is told to give.
struct FakeCompiler {
    std::vector<std::pair<std::string, std::string>> asked;  // (path, shown)
    khost::CompiledSource gives{true, ECHO_MODULE, "", false};
};

class Beside : public host_test::HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        khost::set_source_compiler([this](const std::string &path, const std::string &shown) {
            compiler_.asked.emplace_back(path, shown);
            return compiler_.gives;
        });
    }
    void TearDown() override {
        khost::set_source_compiler({});
        HostTest::TearDown();
    }
    // module.call(nlhs, ...) with echo's arguments ('call', NAME, args...);
    // the results are released, the outcome and the console come back.
    struct Run {
        khost::Outcome outcome;
        std::string console;
        std::vector<std::vector<double>> values;  // of each result (real part)
    };
    static Run call(khost::Module &module, const std::string &name, std::vector<kaArray *> args, int nlhs = 1) {
        args.insert(args.begin(), {kaCreateString("call"), kaCreateString(name.c_str())});
        std::vector<kaArray *> results(static_cast<std::size_t>(std::max(nlhs, 1)), nullptr);
        Run r;
        {
            khost::ConsoleCapture console;
            r.outcome = module.call(nlhs, results.data(), static_cast<int>(args.size()), args.data());
            r.console = console.text();
        }
        for (kaArray *res : results) {
            if (res == nullptr) continue;
            EXPECT_TRUE(khost::is_host_array(res)) << "a result handed to the caller";
            r.values.push_back(res->type == KA_CLASS_CHAR ? std::vector<double>{} : khost::real_values(res));
            kaDestroyArray(res);
        }
        for (kaArray *a : args) kaDestroyArray(a);
        return r;
    }
    FakeCompiler compiler_;
};

TEST_F(Beside, ACallRunsTheModuleInTheFolderOfTheCallersSource) {
    const ScratchDir dir;
    write_file(dir / "leaf.so", file_bytes(ECHO_MODULE));
    write_file(dir / "prog.so", file_bytes(ECHO_MODULE));
    write_file(dir / "disp.so", file_bytes(ECHO_MODULE));
    // The folder of the source it was compiled from, else of the module file.
    khost::Module compiled(ECHO_MODULE, dir / "prog.k");
    khost::Module plain(dir / "prog.so");
    std::string root = dir / "";
    root.pop_back();
    EXPECT_EQ(compiled.folder(), root);
    EXPECT_EQ(plain.folder(), root);
    khost::Module elsewhere(ECHO_MODULE);  // in the build tree, which has no leaf
    for (khost::Module *m : {&compiled, &plain}) {
        const Run r = call(*m, "leaf", {khost::make_real(1, 2, {5, 6})}, 2);
        ASSERT_TRUE(r.outcome.ok) << r.outcome.error;
        EXPECT_EQ(r.console, "echo: 3 argument(s)\necho: 1 argument(s)\n") << "the caller, then leaf.so";
        EXPECT_EQ(r.values, (std::vector<std::vector<double>>{{5, 6}, {1}})) << "both of leaf's results";
    }
    // Loaded once, for the file found.
    EXPECT_EQ(compiled.beside("leaf"), plain.beside("leaf"));
    EXPECT_NE(compiled.beside("leaf"), nullptr);
    EXPECT_EQ(compiled.beside("leaf")->path(), dir / "leaf.so");

    // An error inside it ends the whole call with its text.
    Run r = call(compiled, "leaf", {kaCreateString("fail")});
    EXPECT_FALSE(r.outcome.ok);
    EXPECT_EQ(r.outcome.error, "echo: failure requested");
    EXPECT_TRUE(r.values.empty());
    // The host's own functions come first; a name found nowhere is the
    // host's error.
    r = call(compiled, "disp", {khost::make_scalar(7)}, 0);
    ASSERT_TRUE(r.outcome.ok) << r.outcome.error;
    EXPECT_EQ(r.console, "echo: 3 argument(s)\n   7\n");
    for (const char *name : {"absent", "leaf"}) {
        khost::Module &m = std::string(name) == "leaf" ? elsewhere : compiled;
        r = call(m, name, {});
        EXPECT_FALSE(r.outcome.ok);
        EXPECT_EQ(r.outcome.error, std::string("Undefined function or variable '") + name + "'.");
    }
    // Outside every module's call there is no folder to look in.
    const khost::Outcome outside = khost::run_call([] {
        kaArray *result = nullptr;
        khCallKORVAN(1, &result, 0, nullptr, "leaf");
    });
    EXPECT_EQ(outside.error, "Undefined function or variable 'leaf'.");
    EXPECT_TRUE(compiler_.asked.empty()) << "no .k file anywhere";
}

// Only a plain name is looked for: one that would name a file elsewhere, or
// another file, finds nothing even where such a file is.
TEST_F(Beside, ANameThatIsNotPlainIsNeverLookedUp) {
    const ScratchDir dir;
    std::filesystem::create_directories(dir / "a/sub");
    for (const char *f : {"leaf.so", "a/sub/leaf.so", "a/sub/leaf.k", "a/leaf.so.so", "a/.hidden.so", "a/1leaf.so",
                          "a/le af.so", "a/.so", "a/..so"})
        write_file(dir / f, file_bytes(ECHO_MODULE));
    khost::Module m(ECHO_MODULE, dir / "a/prog.k");
    for (const char *name :
         {"../leaf", "sub/leaf", "/leaf", "leaf.so", ".hidden", "1leaf", "le af", "", ".", "..", "sub/", "a\\b"}) {
        const Run r = call(m, name, {});
        EXPECT_EQ(r.outcome.error, std::string("Undefined function or variable '") + name + "'.") << name;
        EXPECT_EQ(m.beside(name), nullptr) << name;
    }
    EXPECT_TRUE(compiler_.asked.empty());
}

// NAME.k is compiled (once) and wins over NAME.so beside it; without a
// compiler only NAME.so counts.  A source that does not compile ends the
// call with the first line of the compile error, and is tried again at the
// next call.
TEST_F(Beside, ASourceBesideIsCompiledAndComesBeforeAModule) {
    const ScratchDir dir;
    std::filesystem::create_directories(dir / "src");
    write_file(dir / "src/leaf.k", "function y = leaf(x)\ny = x;\n");
    write_file(dir / "src/leaf.so", file_bytes(NOFUNCTION_MODULE));
    write_file(dir / "src/other.k", "function y = other(x)\ny = x;\n");
    // A relative source: found from the folder of the time of loading, and
    // named in messages as it was given.
    const std::string cwd = std::filesystem::current_path();
    ASSERT_EQ(chdir((dir / "").c_str()), 0);
    auto caller = std::make_unique<khost::Module>(ECHO_MODULE, "src/prog.k");
    ASSERT_EQ(chdir(cwd.c_str()), 0);
    EXPECT_EQ(caller->folder(), std::filesystem::canonical(dir / "").string() + "/src");
    const std::string src = caller->folder();

    compiler_.gives = {false, "", "src/other.k:2:7: error: unexpected ')'\ny = x);\n      ^\n", true};
    Run r = call(*caller, "other", {});
    EXPECT_EQ(r.outcome.error, "src/other.k:2:7: error: unexpected ')'");
    compiler_.gives = {false, "", "the C compiler failed on the code compiled from src/other.k:\ncc: not found\n", false};
    r = call(*caller, "other", {});
    EXPECT_EQ(r.outcome.error, "the C compiler failed on the code compiled from src/other.k:\ncc: not found");
    compiler_.gives = {true, NOFUNCTION_MODULE, "", false};
    r = call(*caller, "other", {});
    EXPECT_EQ(r.outcome.error, "module '" NOFUNCTION_MODULE "' exports no khFunction: " NOFUNCTION_MODULE
                               ": undefined symbol: khFunction");

    compiler_.gives = {true, ECHO_MODULE, "", false};
    for (int k = 0; k < 2; ++k) {
        r = call(*caller, "leaf", {khost::make_scalar(3)});
        ASSERT_TRUE(r.outcome.ok) << r.outcome.error;
        EXPECT_EQ(r.values, std::vector<std::vector<double>>{{3}});
    }
    using Asked = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(compiler_.asked, (Asked{{src + "/other.k", "src/other.k"},
                                      {src + "/other.k", "src/other.k"},
                                      {src + "/other.k", "src/other.k"},
                                      {src + "/leaf.k", "src/leaf.k"}}))
        << "each failure tried again, leaf.k compiled once";
    khost::Module *leaf = caller->beside("leaf");
    ASSERT_NE(leaf, nullptr);
    EXPECT_EQ(leaf->source(), "src/leaf.k");
    EXPECT_EQ(leaf->folder(), src) << "its own calls look in the same folder";

    // Without a compiler, leaf.so (which exports no khFunction) is the one.
    caller.reset();
    khost::set_source_compiler({});
    khost::Module again(ECHO_MODULE, dir / "src/prog.k");
    r = call(again, "leaf", {});
    EXPECT_EQ(r.outcome.error, "module '" + dir / "src/leaf.so" + "' exports no khFunction: " + dir / "src/leaf.so" +
                                   ": undefined symbol: khFunction");
}

// Calls look beside the module whose code is running: the innermost of the
// calls, whichever module made the call around it, and again the outer one
// once the inner call has ended, returned or abandoned.
TEST_F(Beside, TheCallerIsTheInnermostRunningModule) {
    const ScratchDir dir;
    std::filesystem::create_directories(dir / "one");
    std::filesystem::create_directories(dir / "two");
    for (const char *f : {"one/leaf.k", "two/leaf.k", "one/after.k"}) write_file(dir / f, "");
    khost::Module one(ECHO_MODULE, dir / "one/a.k");
    khost::Module two(ECHO_MODULE, dir / "two/b.k");
    // A host function that calls module two with its own arguments, then
    // calls 'after' itself, from within the call of the module that called it.
    khost::register_function("hop", [&](int nlhs, kaArray **plhs, int nrhs, kaArray **prhs) {
        const khost::Outcome o = two.call(nlhs, plhs, nrhs, prhs);
        kaArray *extra = nullptr;
        khCallKORVAN(1, &extra, 0, nullptr, "after");
        if (!o.ok) khErrMsgTxt(o.error.c_str());
    });
    struct Unregister {
        ~Unregister() { khost::unregister_function("hop"); }
    } unregister;
    // one calls hop, which calls two, which calls leaf; hop calls after; one
    // calls leaf.
    Run r = call(one, "hop", {kaCreateString("call"), kaCreateString("leaf"), khost::make_scalar(4)});
    ASSERT_TRUE(r.outcome.ok) << r.outcome.error;
    EXPECT_EQ(r.values, std::vector<std::vector<double>>{{4}});
    r = call(one, "leaf", {khost::make_scalar(5)});
    ASSERT_TRUE(r.outcome.ok) << r.outcome.error;
    r = call(one, "hop", {kaCreateString("fail")});
    EXPECT_EQ(r.outcome.error, "echo: failure requested") << "after found beside one, not two";
    using Asked = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(compiler_.asked, (Asked{{dir / "two/leaf.k", dir / "two/leaf.k"},
                                      {dir / "one/after.k", dir / "one/after.k"},
                                      {dir / "one/leaf.k", dir / "one/leaf.k"}}));
}

// A module found is kept while the modules of the host's user are loaded,
// and released with the last of them: its unload hook runs then, before
// any module is unloaded (the hook lies in the module found).
TEST_F(Beside, AModuleFoundIsReleasedWithTheLastOfTheUsersModules) {
    const ScratchDir dir;
    write_file(dir / "leaf.so", file_bytes(ECHO_MODULE));
    khost::ConsoleCapture console;
    auto first = std::make_unique<khost::Module>(ECHO_MODULE, dir / "prog.k");
    auto second = std::make_unique<khost::Module>(ECHO_MODULE);
    const Run r = call(*first, "leaf", {kaCreateString("atexit")});
    ASSERT_TRUE(r.outcome.ok) << r.outcome.error;
    EXPECT_EQ(khost::at_exit_count(), 1);
    first.reset();
    EXPECT_EQ(khost::at_exit_count(), 1) << "second is still loaded, and leaf with it";
    second.reset();
    EXPECT_EQ(khost::at_exit_count(), 0);
    EXPECT_EQ(console.text(), "echo: released\n");
    // The next module of the user finds leaf.so afresh.
    khost::Module third(ECHO_MODULE, dir / "prog.k");
    ASSERT_NE(third.beside("leaf"), nullptr);
    EXPECT_EQ(khost::at_exit_count(), 0);
}

using host_test::khost_run;
using host_test::ProgramRun;

TEST(Khost, RunsAModuleAndShowsItsResults) {
    const struct {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{ECHO_MODULE, "[1 2; 3 -4.5]"}, "echo: 1 argument(s)\nans =\n    1.0000    2.0000\n    3.0000   -4.5000\n\n"},
        {{ECHO_MODULE}, "echo: 0 argument(s)\nans =\n   42\n\n"},
        {{"-n", "2", ECHO_MODULE, "'it''s'", "3+4i"}, "echo: 2 argument(s)\nans =\nit's\n\nans =\n   2\n\n"},
        {{"-n0", ECHO_MODULE, "[]"}, "echo: 1 argument(s)\nans =\n      []\n\n"},
        {{ECHO_MODULE, "'atexit'"}, "echo: 1 argument(s)\nans =\natexit\n\necho: released\n"},
    };
    for (const auto &c : cases) {
        const ProgramRun r = khost_run(c.args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
    }
}

TEST(Khost, FailuresGiveAStatusAndAMessage) {
    const struct {
        std::vector<std::string> args;
        int status;
        std::string err;  // what stderr begins with
    } cases[] = {
        {{ECHO_MODULE, "'fail'"}, 1, "??? echo: failure requested\n"},
        {{"/nonexistent/missing.so"}, 2, "khost: cannot load module '/nonexistent/missing.so'"},
        {{NOFUNCTION_MODULE}, 2, "khost: module '" NOFUNCTION_MODULE "' exports no khFunction"},
        {{ECHO_MODULE, "1", "[1 2"}, 2, "khost: malformed argument 2: missing ']'\n"},
        {{}, 2, "khost: no module given\n"},
        {{"-n", "x", ECHO_MODULE}, 2, "khost: -n needs a result count"},
        {{"--frobnicate", ECHO_MODULE}, 2, "khost: unknown option '--frobnicate'"},
    };
    for (const auto &c : cases) {
        const ProgramRun r = khost_run(c.args);
        EXPECT_EQ(r.status, c.status) << c.err;
        EXPECT_EQ(r.err.substr(0, c.err.size()), c.err);
    }
    const ProgramRun fail = khost_run({ECHO_MODULE, "'fail'"});
    EXPECT_EQ(fail.out, "echo: 1 argument(s)\n") << "no result is shown";
}

// A slot the boundary emptied shows nothing; the fault is reported and
// ends khost with status 2, after the sound results are shown.
TEST(Khost, ASlotWithoutASoundResultIsAFaultAndIsNotShown) {
    const struct {
        std::vector<std::string> args;
        std::string out;
        std::string fault;  // what follows "khost: fault: result N of the call (ADDRESS) "
    } cases[] = {
        {{"-n", "2", BADRESULT_MODULE, "'freed'"}, "ans =\n   7\n\n", "is not a host array"},
        {{"-n", "2", BADRESULT_MODULE, "'bogus'"}, "ans =\n   7\n\n", "is not a host array"},
        {{"-n", "2", BADRESULT_MODULE, "'record'"}, "ans =\n   7\n\n", "is not a host array"},
        {{BADRESULT_MODULE, "'bogus'"}, "", "is not a host array"},
        {{"-n", "2", BADRESULT_MODULE, "'shared'"}, "ans =\n   1\n\n", "shares a block with an earlier result"},
        {{"--repeat", "2", BADRESULT_MODULE, "'freed'"}, "", "is not a host array"},
    };
    for (const auto &c : cases) {
        const ProgramRun r = khost_run(c.args);
        const std::string word = c.args.back();
        EXPECT_EQ(r.status, 2) << word << ": " << r.err;
        EXPECT_EQ(r.out, c.out) << word;
        const std::string slot = word == "'shared'" ? "1" : "0";
        const std::string head = "khost: fault: result " + slot + " of the call (0x";
        const std::string tail = ") " + c.fault + "\n";
        const int calls = c.args[0] == "--repeat" ? 2 : 1;
        // One line per call, and nothing else.
        std::size_t at = 0;
        for (int k = 0; k < calls; ++k) {
            ASSERT_EQ(r.err.compare(at, head.size(), head), 0) << word << ": " << r.err;
            const std::size_t end = r.err.find('\n', at);
            ASSERT_NE(end, std::string::npos);
            EXPECT_EQ(r.err.substr(end + 1 - tail.size(), tail.size()), tail) << word;
            at = end + 1;
        }
        EXPECT_EQ(at, r.err.size()) << word << ": " << r.err;
        if (word == "'bogus'") {
            EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), head + "10" + tail);
        }
    }
}

// A host array that the module made unshowable is reported as such, with
// status 2; the results beside it are still shown.
TEST(Khost, AResultThatCannotBeShownIsReported) {
    const ProgramRun r = khost_run({"-n", "2", BADRESULT_MODULE, "'retyped'"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "ans =\n   7\n\n");
    EXPECT_EQ(r.err, "khost: cannot show result 1: cannot show a value of class 35\n");
}

TEST(Khost, HelpShowsUsageAndExamples) {
    const ProgramRun r = khost_run({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("Usage: khost [-n NRESULTS] [--repeat N] [--stats] MODULE.so [ARG ...]\n", 0), 0u);
    EXPECT_NE(r.out.find("Examples:"), std::string::npos);
}

}  // namespace
