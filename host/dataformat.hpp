// The data-file format (docs/data-files.md): its constants and limits, the
// validated reading of a stored file, and the encoding of records for
// writing.  The kdf functions (datafiles.cpp) and DataFileReader build on it.
#ifndef KHOST_DATAFORMAT_HPP
#define KHOST_DATAFORMAT_HPP

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ka.h"
#include "khost/datafile.hpp"

namespace khost::detail {

namespace kdf {

inline constexpr unsigned char kMagic[8] = {'K', 'V', 'D', 'F', 0x0D, 0x0A, 0x1A, 0x0A};
inline constexpr uint32_t kVersion = 1;
inline constexpr std::size_t kFileHeaderBytes = 16;
inline constexpr std::size_t kVariableHeaderBytes = 56;
inline constexpr std::size_t kNameField = 32;  // a name has at most 31 bytes
inline constexpr uint32_t kMaxVariables = 65536;
inline constexpr int64_t kMaxElements = 2147483647;  // rows x columns; each count too
inline constexpr uint32_t kFlagLogical = 1;
inline constexpr uint32_t kFlagComplex = 2;

}  // namespace kdf

// A name a data file can hold: a letter, then letters, digits and
// underscores, at most 31 bytes.
bool is_variable_name(std::string_view name);

// Bytes per element of a class the files store (Array 8, Char 2, int32 4);
// 0 for any other class.
int stored_element_bytes(int classid);

// The bytes of a variable's data: rows x columns x element size, twice for
// a complex one.
uint64_t data_bytes(const StoredVariable &v);

// An open file descriptor, closed when the object goes.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    int get() const { return fd_; }
    bool is_open() const { return fd_ >= 0; }
    // Closes it now; the system's result (0, or -1 with errno).
    int close();
    void reset(int fd = -1);
private:
    int fd_ = -1;
};

// Writes to a file descriptor through a buffer; throws std::runtime_error
// with the system's reason when a write fails.
class Writer {
public:
    explicit Writer(int fd) : fd_(fd) {}
    void put(const void *p, std::size_t n);
    void flush();
private:
    void write_all(const unsigned char *p, std::size_t n);
    int fd_;
    std::vector<unsigned char> buffer_;
};

void write_file_header(Writer &w, uint32_t count);
void write_variable_header(Writer &w, const StoredVariable &v);

// A record's value, encoded for the file (little-endian data).
struct Encoded {
    StoredVariable var;
    std::vector<unsigned char> data;
};

// The encoding of a record in host form (class Array, Char or int32; it
// need not be a registered host array), read through the ka accessors and
// its type and flags fields.  Throws std::invalid_argument saying why the
// record cannot be stored.
Encoded encode(const kaArray *a);

// A new host array (current call) holding an encoded value.
kaArray *decode(const Encoded &e);

// A data file open for reading, its structure validated when it is opened:
// every variable's header checked, the data of each lying inside the file,
// nothing after the last.  The file stays open until the object goes.
class StoredFile {
public:
    struct Entry {
        StoredVariable var;
        uint64_t data_offset = 0;
    };

    // Throws DataFileError: cannot_open (with errno_out, when given, set
    // to the system's reason) or corrupted.
    explicit StoredFile(const std::string &path, int *errno_out = nullptr);
    ~StoredFile();
    StoredFile(const StoredFile &) = delete;
    StoredFile &operator=(const StoredFile &) = delete;

    const std::string &path() const { return path_; }
    const std::vector<Entry> &entries() const { return entries_; }
    const Entry *find(std::string_view name) const;
    mode_t permissions() const { return permissions_; }

    // A new host array (current call) holding the entry's value; throws
    // DataFileError (cannot_open) when the data cannot be read.
    kaArray *load(const Entry &e) const;
    // Writes the entry, header and data, through w.
    void copy_to(const Entry &e, Writer &w) const;

private:
    void read_at(void *dst, std::size_t n, uint64_t offset) const;
    [[noreturn]] void corrupted(const std::string &why) const;

    std::string path_;
    FileDescriptor fd_;
    mode_t permissions_ = 0;
    std::vector<Entry> entries_;
    std::unordered_map<std::string, std::size_t> index_;
};

}  // namespace khost::detail

#endif
