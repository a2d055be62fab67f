// The host's bookkeeping, shared by the files of the host library: the
// registry of host arrays, the registry of host blocks, the stack of calls
// with their allocation lists, and the record of misuses.
//
// Nothing is kept inside a record: the library copies and resets whole
// records, host words included, so every fact about an array or a block is
// keyed by its address here.
#ifndef KHOST_STATE_HPP
#define KHOST_STATE_HPP

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ka.h"
#include "kdf.h"
#include "khost/host.hpp"

namespace khost::detail {

// What khErrMsgTxt throws to abandon a call; caught only at the call
// boundary (run_call).
struct CallAbandoned {
    std::string message;
};

// One call behind the call boundary (or the top level, outside any call):
// the blocks on its allocation list, the host arrays created during it and
// the data files opened during it that are still open.
struct Frame {
    std::unordered_set<void *> blocks;
    std::unordered_set<kaArray *> arrays;
    std::unordered_set<kdfFile *> files;
};

struct BlockInfo {
    std::size_t size = 0;
    kaArray *owner = nullptr;  // the owning host array, or null
    Frame *frame = nullptr;    // the call whose list holds it, when not owned
};

struct ArrayInfo {
    std::vector<int> dims;         // as created; see dims_of for how it is read
    std::vector<void *> owned;     // blocks this array owns
    Frame *frame = nullptr;        // the call it was created in; null when kept
    bool kept = false;             // a copy held by the global workspace
};

struct State {
    std::unordered_map<void *, BlockInfo> blocks;
    std::unordered_map<const kaArray *, ArrayInfo> arrays;
    Frame top;                                   // outside any call
    std::vector<std::unique_ptr<Frame>> calls;   // innermost last
    std::vector<std::string> faults;
    std::map<std::string, kaArray *> workspace;  // the "global" workspace
    std::vector<void (*)()> at_exit;
    int at_exit_registrations = 0;               // calls of khAtExit
    std::vector<std::shared_ptr<std::string>> captures;  // innermost last
    std::unordered_set<kdfFile *> files;         // open data-file handles
    std::string data_file_error;                 // why the last kdf failure happened

    Frame &current() { return calls.empty() ? top : *calls.back(); }
    bool in_call() const { return !calls.empty(); }
};

// The one state of the process.  Never destroyed, so that it outlives every
// static object that may still release arrays at exit.
State &state();

// Records a misuse.  Under memory exhaustion the text may be lost, never
// the caller's work: it does not throw.
void fault(std::string text) noexcept;
std::string address_text(const void *p);

// Memory the host cannot get: inside a call the run-time error "Out of
// memory" (khErrMsgTxt), outside any call std::bad_alloc, since there is no
// call to abandon.
[[noreturn]] void out_of_memory();

// ---- Blocks ----------------------------------------------------------------
// A new zero-filled block, call-scoped on the current call's list, or owned
// by `owner` when given.  out_of_memory() when it cannot be had.
void *new_block(std::size_t bytes, kaArray *owner = nullptr);
// Makes a live block owned by a live host array (off any list).
void give_block(void *p, kaArray *owner);
// Puts a live block on the current call's list (removing any owner).
void make_call_scoped(void *p);
// Releases a live block; false when p is not one.
bool release_block(void *p);
// False when p is a live block of fewer than `bytes` bytes: whether a part
// that a record points at can hold its elements, as far as the host knows
// (any other address is not the host's to judge).
bool block_holds(const void *p, std::size_t bytes);

// ---- Arrays ----------------------------------------------------------------
// A new host record of class `classid` with the given dimensions (two or
// more entries), registered in the current call, with zero-filled parts as
// the class needs (none when empty).  kept: a workspace copy, in no call.
// out_of_memory() when it cannot be had; nothing is left registered then.
kaArray *new_array(int classid, const std::vector<int> &dims, bool complex_part, bool kept = false);
// Destroys a live host array and the blocks it owns.
void destroy_array(kaArray *a);
ArrayInfo *array_info(const kaArray *a);

// Bytes per element of the real part of a host class the host stores
// (Array 8, Char 2, int32 4); 0 for classes without elements.
int class_element_size(int classid);

// A deep copy of a record in host form, or null with the reason in *why.
kaArray *copy_record(const kaArray *a, bool kept, std::string *why);

// ---- Calls -----------------------------------------------------------------
// The end of a call: hands the results' blocks to them, releases the
// frame's call-scoped blocks and destroys its arrays that are not results.
// A slot that holds no sound result (not a live host array, a variable of
// the global workspace, a repeat of an earlier slot, an array sharing a
// block with an earlier result) is recorded as a fault and set to null: what
// it held is never dereferenced nor destroyed by the host.  False when the
// memory to hand the results over was lacking; then the results that could
// not be handed over were dropped with the call.
bool end_call(std::unique_ptr<Frame> frame, int nslots, kaArray **plhs);

// Closes the data files still open in a call that ends: a file open for
// reading is closed, an unfinished write is discarded (its temporary file
// removed, the previous file left as it was).
void abandon_files(Frame &frame);

// Runs and forgets the functions registered with khAtExit.
void run_at_exit();

// ---- Modules ---------------------------------------------------------------
// The module whose code is running (the innermost Module::call), or null.
Module *running_module();

// ---- The global workspace --------------------------------------------------
// Removes (and destroys) one global; false when there is none of that name.
bool erase_global(const std::string &name);

}  // namespace khost::detail

#endif
