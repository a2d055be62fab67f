// The reference host: the C++ side of the KORVAN host that libkrt and
// compiled modules run in.  The ka/kh/kdf functions of ka.h, kh.h and kdf.h
// are its C side; this header is what the khost program and the tests use to
// make host arrays, run calls behind the call boundary, capture the console,
// register host functions, load modules, and inspect the host's memory.
#ifndef KHOST_HOST_HPP
#define KHOST_HOST_HPP

#include <complex>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ka.h"
#include "kh.h"

namespace khost {

// ---- Host arrays -----------------------------------------------------------
// Every function below returns a new host array, owned by the caller (destroy
// it with kaDestroyArray unless it is handed to the host, e.g. as a result).

// A class Array (2) matrix of doubles, column-major; `im` (may be null) gives
// it an imaginary part.
kaArray *make_real(int m, int n, const std::vector<double> &re, const std::vector<double> *im = nullptr);
kaArray *make_real(int m, int n, std::initializer_list<double> re);
kaArray *make_complex(int m, int n, std::initializer_list<double> re, std::initializer_list<double> im);
kaArray *make_scalar(double re);
// A class Char (4) 1 x N array of the bytes of `s` (Latin-1 codes); the
// empty string gives 0 x 0, as kaCreateString("") does.
kaArray *make_char(std::string_view s);
// A class Char (4) array of any shape from 16-bit codes.
kaArray *make_char_codes(int m, int n, const std::vector<uint16_t> &codes);
// A class int32 (12) matrix.
kaArray *make_int32(int m, int n, const std::vector<int32_t> &v);
// A class Sparse (3) array (shape only: the library refuses it on import).
kaArray *make_sparse(int m, int n);
// A class clear (17) array: an argument without a value.
kaArray *make_clear();
// An array of any class with more than two dimensions (its ndims word above
// 2; m is dims[0], n the product of the others), filled with zeros.
kaArray *make_nd(const std::vector<int> &dims, int classid);

// Whether `a` is a live host array (created by the host and not destroyed).
bool is_host_array(const kaArray *a);
// The dimensions of a live host array (two or more entries).
std::vector<int> dims_of(const kaArray *a);
// The elements of a class Array record read as doubles (real part only);
// works for any record whose real part holds doubles.
std::vector<double> real_values(const kaArray *a);
std::vector<double> imag_values(const kaArray *a);
// The text of a Char record (16-bit codes cut to 8 bits).
std::string char_text(const kaArray *a);
// A deep copy of a record that holds a value in host form, as a new host
// array (class Array, Char, int32, clear; shape, parts, logical flag, name).
kaArray *copy_array(const kaArray *a);

// ---- Calls ----------------------------------------------------------------
// How a call behind the call boundary ended.
struct Outcome {
    bool ok = true;       // returned normally
    std::string error;    // the message given to khErrMsgTxt when not ok
};

// Runs `body` as one call into compiled code: khErrMsgTxt inside it abandons
// the call (by a C++ exception caught here).  When the call ends, returned or
// abandoned, the host gives every block that a result in plhs[0..nlhs-1]
// points at to that result, then releases every call-scoped block and every
// host array created during the call that is neither such a result nor kept
// by the host.  Calls nest.
Outcome run_call(const std::function<void()> &body, int nlhs = 0, kaArray **plhs = nullptr);

// The compiled function a module exports.
using ModuleFunction = void (*)(int nlhs, kaArray **plhs, int nrhs, kaArray **prhs);

// Calls fn behind the call boundary with null result slots.  On success the
// results stay in plhs and belong to the caller; on error every slot is reset
// to null (results made before the error are released).
Outcome call_function(ModuleFunction fn, int nlhs, kaArray **plhs, int nrhs, kaArray **prhs);

// ---- Console ----------------------------------------------------------------
// khPrintf writes to stdout unless a capture is active.
class ConsoleCapture {
public:
    ConsoleCapture();   // starts capturing (captures nest; the innermost wins)
    ~ConsoleCapture();  // stops
    std::string text() const;
    void clear();
private:
    std::shared_ptr<std::string> buffer_;
};

// ---- Host functions ---------------------------------------------------------
// A host function or operator: fills plhs[0..nlhs-1] with new host arrays
// (with nlhs 0 it may fill slot 0); raises errors with khErrMsgTxt.
using HostFunction = std::function<void(int nlhs, kaArray **plhs, int nrhs, kaArray **prhs)>;
void register_function(const std::string &name, HostFunction fn);
// Removes a function; one that replaced a function of the host's own
// brings the host's own back.
void unregister_function(const std::string &name);
bool has_function(const std::string &name);

// ---- Global workspace ------------------------------------------------------
// The host's own record of a global, or null (the host keeps it).
kaArray *global(const std::string &name);
std::vector<std::string> global_names();
void clear_globals();

// ---- Modules ----------------------------------------------------------------
// A loaded compiled module (a shared object exporting khFunction).  The host
// runs the functions registered with khAtExit when the last module is
// released, before the last one is unloaded.
//
// A call of a name that the host has no function for (khCallKORVAN) goes to
// a module beside the module whose code is running: NAME.k or NAME.so in
// that module's folder (see beside).
class Module {
public:
    // Loads the module (a path without a slash names a file of the current
    // directory); throws std::runtime_error with a readable message when the
    // file cannot be loaded or exports no khFunction.  Released modules stay
    // mapped until the last one is released, since functions registered with
    // khAtExit may lie in any of them.  `source`, when given, is the KORVAN
    // file the module was compiled from: the module's folder is that file's
    // folder rather than the module file's.
    explicit Module(const std::string &path, const std::string &source = "");
    ~Module();
    Module(const Module &) = delete;
    Module &operator=(const Module &) = delete;
    // Calls khFunction behind the call boundary (see call_function), with
    // this module as the running one for the calls its code makes.
    Outcome call(int nlhs, kaArray **plhs, int nrhs, kaArray **prhs);
    const std::string &path() const { return path_; }
    // The KORVAN source as given, or "" for a module loaded as a file.
    const std::string &source() const { return source_; }
    // The folder where beside looks, as an absolute path: the folder of the
    // source, else of the module file, as it was when the module was loaded.
    const std::string &folder() const { return folder_; }

    // The module that a call of `name` from this module's code reaches when
    // the host has no function of that name: NAME.k in folder(), compiled
    // by the source compiler (see set_source_compiler), else NAME.so there;
    // null when neither is a regular file, or when `name` is not a plain
    // name (a letter, then letters, digits and '_'), which never reaches
    // the file system.  A module found is loaded once and kept while any
    // module the host's user loaded is: it is released, and its unload
    // hooks run, with the last of those.  Throws std::runtime_error when the
    // file found cannot be compiled (the first line of the compile error) or
    // loaded.
    Module *beside(const std::string &name);
private:
    std::string path_;
    std::string source_;
    std::string folder_;  // absolute
    std::string shown_;   // the folder as messages name it: "" or ending in '/'
    void *handle_ = nullptr;
    ModuleFunction fn_ = nullptr;
};

// ---- KORVAN sources ---------------------------------------------------------
// What compiling a KORVAN source into a module gave.
struct CompiledSource {
    bool ok = false;
    std::string module;         // the module file to load, when ok
    std::string message;        // otherwise: why, one line or more
    bool source_error = false;  // the source itself is wrong: message is a
                                // compile error, FILE:LINE:COLUMN: error: TEXT,
                                // then the source line and a caret
};
// Compiles the .k file at `path`, named `shown` in messages.
using SourceCompiler = std::function<CompiledSource(const std::string &path, const std::string &shown)>;
// The compiler that Module::beside uses for NAME.k files; without one (the
// default, or an empty function) only NAME.so files are looked for.  khost
// sets its own: korvanc's, through the cache of compiled modules.
void set_source_compiler(SourceCompiler compiler);

// Runs (once each) and forgets the functions registered with khAtExit, as the
// host does when it releases the last module.  For tests that use the
// library without loading a module.
void release_library();
// How many functions are registered with khAtExit now.
int at_exit_count();
// How many times khAtExit has been called since the process started,
// repeated registrations of one function included.
int at_exit_registrations();

// ---- Inspection of host memory (for tests) ---------------------------------
struct MemoryStats {
    std::size_t live_blocks = 0;      // host blocks not yet released
    std::size_t call_scoped = 0;      // of which on the allocation list
    std::size_t live_arrays = 0;      // host arrays not yet destroyed
    std::size_t faults = 0;           // misuses seen (see below)
};
MemoryStats memory_stats();
// Whether p is a live host block, and which array owns it (null: call-scoped).
bool is_live_block(const void *p);
const kaArray *block_owner(const void *p);
// The byte size of a live host block.
std::size_t block_size(const void *p);
// Misuses the host noticed (destroying an unknown array, freeing an unknown
// block twice, ...), each as a line of text; cleared by clear_faults.
std::vector<std::string> faults();
void clear_faults();

}  // namespace khost

#endif
