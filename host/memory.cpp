// Host memory: blocks from kaCalloc/kaMalloc, each either owned by a host
// array or call-scoped (on the allocation list of the innermost active call,
// or of the top level outside any call).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "kh.h"
#include "state.hpp"

namespace khost::detail {
namespace {

// No single block is larger than this; a larger request fails as if the
// system had refused it (and never reaches an allocator that would abort).
constexpr std::size_t kMaxBlock = std::size_t{1} << 40;

void detach(void *p, BlockInfo &info) {
    if (info.owner != nullptr) {
        if (ArrayInfo *ai = array_info(info.owner)) std::erase(ai->owned, p);
        info.owner = nullptr;
    }
    if (info.frame != nullptr) {
        info.frame->blocks.erase(p);
        info.frame = nullptr;
    }
}

void *allocate(std::size_t bytes, bool zero, kaArray *owner) {
    if (bytes > kMaxBlock) out_of_memory();
    // A 0-byte request still gets a unique live block.
    const std::size_t actual = bytes == 0 ? 1 : bytes;
    void *p = zero ? std::calloc(actual, 1) : std::malloc(actual);
    if (p == nullptr) out_of_memory();
    State &s = state();
    // The bookkeeping may itself lack memory: then the block goes back and
    // nothing refers to it.
    try {
        BlockInfo &info = s.blocks[p];
        info.size = bytes;
        if (owner != nullptr) {
            array_info(owner)->owned.push_back(p);
            info.owner = owner;
        } else {
            s.current().blocks.insert(p);
            info.frame = &s.current();
        }
    } catch (const std::bad_alloc &) {
        s.blocks.erase(p);
        std::free(p);
        out_of_memory();
    }
    return p;
}

}  // namespace

void *new_block(std::size_t bytes, kaArray *owner) { return allocate(bytes, true, owner); }

// Both take the block into its new place before they take it out of the
// old one, so that a lack of memory (std::bad_alloc) leaves it where it was.
void give_block(void *p, kaArray *owner) {
    State &s = state();
    auto it = s.blocks.find(p);
    ArrayInfo *ai = array_info(owner);
    if (it == s.blocks.end() || ai == nullptr || it->second.owner == owner) return;
    ai->owned.push_back(p);
    detach(p, it->second);
    it->second.owner = owner;
}

void make_call_scoped(void *p) {
    State &s = state();
    auto it = s.blocks.find(p);
    if (it == s.blocks.end()) return;
    Frame &frame = s.current();
    if (it->second.owner == nullptr && it->second.frame == &frame) return;
    frame.blocks.insert(p);
    detach(p, it->second);  // from another list, or from its owner
    it->second.frame = &frame;
}

bool release_block(void *p) {
    State &s = state();
    auto it = s.blocks.find(p);
    if (it == s.blocks.end()) return false;
    detach(p, it->second);
    s.blocks.erase(it);
    std::free(p);
    return true;
}

bool block_holds(const void *p, std::size_t bytes) {
    State &s = state();
    auto it = s.blocks.find(const_cast<void *>(p));
    return it == s.blocks.end() || it->second.size >= bytes;
}

}  // namespace khost::detail

using namespace khost::detail;

extern "C" {

void *kaCalloc(size_t n, size_t size) {
    if (size != 0 && n > SIZE_MAX / size) out_of_memory();
    return allocate(n * size, true, nullptr);
}

void *kaMalloc(size_t size) { return allocate(size, false, nullptr); }

void kaFree(void *p) {
    if (p == nullptr) return;
    if (!release_block(p)) fault("kaFree: " + address_text(p) + " is not a live host block");
}

// Addresses that are not host blocks (a static buffer of the library, data
// of compiled code) are none of the host's business and are ignored.
void kaAddToAllocList(void *p) {
    if (p != nullptr) make_call_scoped(p);
}

}

namespace khost {

MemoryStats memory_stats() {
    State &s = state();
    MemoryStats m;
    m.live_blocks = s.blocks.size();
    m.call_scoped = s.top.blocks.size();
    for (const auto &f : s.calls) m.call_scoped += f->blocks.size();
    m.live_arrays = s.arrays.size();
    m.faults = s.faults.size();
    return m;
}

bool is_live_block(const void *p) { return state().blocks.contains(const_cast<void *>(p)); }

const kaArray *block_owner(const void *p) {
    State &s = state();
    auto it = s.blocks.find(const_cast<void *>(p));
    return it == s.blocks.end() ? nullptr : it->second.owner;
}

std::size_t block_size(const void *p) {
    State &s = state();
    auto it = s.blocks.find(const_cast<void *>(p));
    return it == s.blocks.end() ? 0 : it->second.size;
}

}  // namespace khost
