// The data-file interface (kdf.h): handles of open data files, each tied to
// the call it was opened in.
//
// Modes of kdfOpen:
//   "r"  read: the file is validated as a whole when it is opened.
//   "w"  write a new file: the variables go to a temporary file in the same
//        directory, which kdfClose flushes, syncs and renames over the name;
//        until then the previous file (if any) is untouched.
//   "u"  update: as "w", starting from the variables of the existing file
//        (none when there is no file): a variable written replaces the one
//        of the same name in its place, others are added after them.
// Any other mode, or a file that cannot be opened, read or validated: null.
//
// A handle still open when the call that opened it ends (returned or
// abandoned by an error) is closed by the host: a write is discarded, the
// temporary file removed.  Handles opened outside any call are the caller's.
//
// Errors: inside a call, a variable that cannot be written, a read or a
// write that fails, raise an error (khErrMsgTxt); outside a call the
// function returns null or -1.  Either way data_file_error() tells why.
// Memory that runs out is the error "Out of memory" in the same way.
//
// Only regular files are data files: a FIFO, a device or a directory at the
// name is refused at once, before it is opened for reading (an open of a
// FIFO would wait for a writer) and again on the descriptor opened.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "dataformat.hpp"
#include "kdf.h"
#include "kh.h"
#include "state.hpp"

using namespace khost::detail;
using khost::DataFileError;

struct kdfFile {
    enum class Mode { read, write, update };
    Mode mode = Mode::read;
    std::string path;
    std::unique_ptr<StoredFile> old;  // "r", and "u" over an existing file
    std::vector<Encoded> pending;     // "w" and "u": in the order first written
    std::unordered_map<std::string, std::size_t> pending_index;
    std::size_t added = 0;            // pending variables the old file lacks
    std::string temp_path;            // "w" and "u"
    FileDescriptor temp;
    bool renamed = false;             // the temporary file is in place
    Frame *frame = nullptr;

    // The temporary file of a write that is not complete goes with the
    // handle, however the handle goes.
    ~kdfFile() {
        temp.close();
        if (!temp_path.empty() && !renamed) ::unlink(temp_path.c_str());
    }
};

namespace {

void note(const std::string &why) { state().data_file_error = why; }

// Reports a failure: raised inside a call, noted outside one.
void fail(const std::string &why) {
    note(why);
    if (state().in_call()) khErrMsgTxt(why.c_str());
}

// Memory lacking while a kdf function works (std::bad_alloc): the failure
// "Out of memory", which needs no memory to be reported.
void lacking_memory() {
    static const char kText[] = "Out of memory";
    state().data_file_error.assign(kText);
    if (state().in_call()) khErrMsgTxt(kText);
}

bool is_open(kdfFile *f, const char *function) {
    if (f != nullptr && state().files.contains(f)) return true;
    if (f != nullptr) fault(std::string(function) + ": " + address_text(f) + " is not an open data file");
    note(std::string(function) + ": not an open data file");
    return false;
}

std::string directory_of(const std::string &path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_of(const std::string &path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

mode_t default_permissions() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// Forgets a handle and releases it; the temporary file of a write that is
// not complete is removed.
void release(kdfFile *f) {
    state().files.erase(f);
    if (f->frame != nullptr) f->frame->files.erase(f);
    delete f;
}

// The temporary file of a write, next to the file it will replace, with
// the permissions the file has (or a new file gets).
bool make_temporary(kdfFile *f, mode_t permissions) {
    std::string base = base_of(f->path);
    if (base.size() > 200) base.resize(200);
    std::string name = directory_of(f->path) + "/." + base + ".XXXXXX";
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        note("cannot create a temporary file for '" + f->path + "': " + std::strerror(errno));
        return false;
    }
    f->temp.reset(fd);
    f->temp_path = std::move(name);  // removed with the handle from here on (a move: no memory needed)
    if (::fchmod(fd, permissions) != 0) {
        note("cannot set the permissions of '" + f->temp_path + "': " + std::strerror(errno));
        return false;
    }
    return true;
}

kdfFile *open_file(const std::string &path, kdfFile::Mode mode) {
    auto f = std::make_unique<kdfFile>();
    f->mode = mode;
    f->path = path;
    mode_t permissions = default_permissions();
    if (mode == kdfFile::Mode::write) {
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0) {
            if (!S_ISREG(st.st_mode)) {
                note("cannot write data file '" + path + "': it is not a regular file");
                return nullptr;
            }
            permissions = st.st_mode & 07777;
        }
    } else {
        int err = 0;
        try {
            f->old = std::make_unique<StoredFile>(path, &err);
        } catch (const DataFileError &e) {
            // An update may start a file that does not exist yet.
            if (!(mode == kdfFile::Mode::update && e.kind() == DataFileError::Kind::cannot_open && err == ENOENT)) {
                note(e.what());
                return nullptr;
            }
        }
        if (f->old != nullptr) permissions = f->old->permissions();
    }
    if (mode != kdfFile::Mode::read && !make_temporary(f.get(), permissions)) return nullptr;
    // Registered in both places or in neither (std::bad_alloc leaves with
    // the handle and its temporary file released).
    State &s = state();
    Frame *frame = &s.current();
    s.files.insert(f.get());
    try {
        frame->files.insert(f.get());
    } catch (...) {
        s.files.erase(f.get());
        throw;
    }
    f->frame = frame;
    return f.release();
}

// Writes the whole file to the temporary file, makes it durable and puts it
// in place of the previous one.  Throws std::runtime_error.
void complete(kdfFile *f) {
    std::size_t old_kept = 0;
    if (f->old != nullptr)
        for (const auto &e : f->old->entries()) old_kept += f->pending_index.contains(e.var.name) ? 0 : 1;
    const std::size_t count = old_kept + f->pending.size();

    Writer w(f->temp.get());
    write_file_header(w, static_cast<uint32_t>(count));
    std::vector<bool> written(f->pending.size(), false);
    auto put_pending = [&](std::size_t i) {
        write_variable_header(w, f->pending[i].var);
        if (!f->pending[i].data.empty()) w.put(f->pending[i].data.data(), f->pending[i].data.size());
        written[i] = true;
    };
    if (f->old != nullptr) {
        for (const auto &e : f->old->entries()) {
            auto it = f->pending_index.find(e.var.name);
            if (it != f->pending_index.end())
                put_pending(it->second);
            else
                f->old->copy_to(e, w);
        }
    }
    for (std::size_t i = 0; i < f->pending.size(); ++i)
        if (!written[i]) put_pending(i);
    w.flush();
    if (::fsync(f->temp.get()) != 0) throw std::runtime_error(std::strerror(errno));
    if (f->temp.close() != 0) throw std::runtime_error(std::strerror(errno));
    if (::rename(f->temp_path.c_str(), f->path.c_str()) != 0) throw std::runtime_error(std::strerror(errno));
    f->renamed = true;
    // The rename itself made durable; a directory that cannot be synced
    // (some file systems refuse) does not undo the write.
    const int dir = ::open(directory_of(f->path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

}  // namespace

namespace khost::detail {

void abandon_files(Frame &frame) {
    const std::vector<kdfFile *> files(frame.files.begin(), frame.files.end());
    for (kdfFile *f : files) release(f);
}

}  // namespace khost::detail

namespace khost {

std::string data_file_error() { return state().data_file_error; }

std::size_t open_data_files() { return state().files.size(); }

}  // namespace khost

extern "C" {

kdfFile *kdfOpen(const char *name, const char *mode) {
    if (name == nullptr || *name == '\0') {
        note("kdfOpen: no file name");
        return nullptr;
    }
    const std::string m = mode == nullptr ? "" : mode;
    kdfFile::Mode how;
    if (m == "r")
        how = kdfFile::Mode::read;
    else if (m == "w")
        how = kdfFile::Mode::write;
    else if (m == "u")
        how = kdfFile::Mode::update;
    else {
        note("kdfOpen: unknown mode '" + m + "' (r, w or u)");
        return nullptr;
    }
    try {
        return open_file(name, how);
    } catch (const std::bad_alloc &) {
        lacking_memory();
        return nullptr;
    }
}

kaArray *kdfGetArray(kdfFile *f, const char *name) {
    std::string why;
    try {
        if (!is_open(f, "kdfGetArray") || name == nullptr) return nullptr;
        if (auto it = f->pending_index.find(name); it != f->pending_index.end())
            return decode(f->pending[it->second]);
        const StoredFile::Entry *e = f->old == nullptr ? nullptr : f->old->find(name);
        if (e == nullptr) {
            note("data file '" + f->path + "' holds no variable named '" + name + "'");
            return nullptr;
        }
        try {
            return f->old->load(*e);
        } catch (const DataFileError &err) {
            why = err.what();
        }
    } catch (const std::bad_alloc &) {
        lacking_memory();
        return nullptr;
    }
    fail(why);
    return nullptr;
}

int kdfPutArray(kdfFile *f, kaArray *a) {
    if (!is_open(f, "kdfPutArray")) return -1;
    std::string why;
    if (f->mode == kdfFile::Mode::read) {
        why = "cannot write to data file '" + f->path + "': it is open for reading";
    } else {
        try {
            Encoded e = encode(a);
            auto it = f->pending_index.find(e.var.name);
            if (it != f->pending_index.end()) {
                f->pending[it->second] = std::move(e);
                return 0;
            }
            const bool replaces_old = f->old != nullptr && f->old->find(e.var.name) != nullptr;
            const std::size_t now = f->added + (f->old == nullptr ? 0 : f->old->entries().size());
            if (!replaces_old && now >= kdf::kMaxVariables) {
                why = "cannot save variable '" + e.var.name + "' to data file '" + f->path +
                      "': a file holds at most " + std::to_string(kdf::kMaxVariables) + " variables";
            } else {
                const std::string name = e.var.name;
                f->pending.push_back(std::move(e));
                f->pending_index.emplace(name, f->pending.size() - 1);
                if (!replaces_old) ++f->added;
                return 0;
            }
        } catch (const std::invalid_argument &e) {
            why = "cannot save to data file '" + f->path + "': " + e.what();
        } catch (const std::bad_alloc &) {
            lacking_memory();
            return -1;
        }
    }
    fail(why);
    return -1;
}

int kdfClose(kdfFile *f) {
    if (!is_open(f, "kdfClose")) return -1;
    if (f->mode == kdfFile::Mode::read) {
        release(f);
        return 0;
    }
    std::string why;
    bool lacked_memory = false;
    try {
        complete(f);
    } catch (const std::bad_alloc &) {
        lacked_memory = true;
    } catch (const std::exception &e) {
        try {
            why = "cannot write data file '" + f->path + "': " + e.what();
        } catch (const std::bad_alloc &) {
            lacked_memory = true;
        }
    }
    release(f);
    if (lacked_memory) {
        lacking_memory();
        return -1;
    }
    if (why.empty()) return 0;
    fail(why);
    return -1;
}

}  // extern "C"
