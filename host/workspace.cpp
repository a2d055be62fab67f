// The global workspace: a map from name to a host array that the host keeps
// (a copy of what khPutArray was given).  It survives calls.
#include <cstring>

#include "kh.h"
#include "state.hpp"

using namespace khost::detail;

namespace {

void check_workspace(const char *function, const char *workspace) {
    if (workspace != nullptr && std::strcmp(workspace, "global") == 0) return;
    const std::string msg = std::string(function) + ": unknown workspace '" +
                            (workspace == nullptr ? "(null)" : workspace) + "' (the host has only \"global\")";
    khErrMsgTxt(msg.c_str());
}

}  // namespace

extern "C" kaArray *khGetArrayPtr(const char *name, const char *workspace) {
    check_workspace("khGetArrayPtr", workspace);
    if (name == nullptr) return nullptr;
    auto &ws = state().workspace;
    auto it = ws.find(name);
    return it == ws.end() ? nullptr : it->second;
}

extern "C" int khPutArray(kaArray *a, const char *workspace) {
    check_workspace("khPutArray", workspace);
    if (a == nullptr) khErrMsgTxt("khPutArray: no array");
    const std::string name(a->name, strnlen(a->name, sizeof a->name));
    if (name.empty()) khErrMsgTxt("khPutArray: the array has no name");
    // The entry first, so that nothing made is lost when memory lacks; it
    // goes again when the copy cannot be made.
    auto &ws = state().workspace;
    const auto [slot, fresh] = ws.try_emplace(name, nullptr);
    std::string why;
    kaArray *copy = nullptr;
    try {
        copy = copy_record(a, true, &why);
    } catch (...) {
        if (fresh) ws.erase(slot);
        throw;
    }
    if (copy == nullptr) {
        if (fresh) ws.erase(slot);
        const std::string msg = "khPutArray: cannot store '" + name + "': " + why;
        khErrMsgTxt(msg.c_str());
    }
    // Copied first: `a` may be the very record being replaced.
    kaArray *old = slot->second;
    slot->second = copy;
    if (old != nullptr) destroy_array(old);
    return 0;
}

namespace khost::detail {

bool erase_global(const std::string &name) {
    auto &ws = state().workspace;
    auto it = ws.find(name);
    if (it == ws.end()) return false;
    kaArray *a = it->second;
    ws.erase(it);
    destroy_array(a);
    return true;
}

}  // namespace khost::detail

namespace khost {

kaArray *global(const std::string &name) {
    auto &ws = detail::state().workspace;
    auto it = ws.find(name);
    return it == ws.end() ? nullptr : it->second;
}

std::vector<std::string> global_names() {
    std::vector<std::string> names;
    for (const auto &entry : detail::state().workspace) names.push_back(entry.first);
    return names;
}

void clear_globals() {
    auto &ws = detail::state().workspace;
    while (!ws.empty()) detail::erase_global(ws.begin()->first);
}

}  // namespace khost
