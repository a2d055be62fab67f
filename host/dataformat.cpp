// The data-file format: validated reading of stored files and the encoding
// of records (docs/data-files.md).
//
// Nothing read from a file is trusted: every count, dimension and name is
// checked against the format's limits and against the size of the file
// before anything is allocated or read, so that a damaged file gives a
// clear reason instead of an over-read or a huge allocation.
#include "dataformat.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "krt.h"
#include "state.hpp"

namespace khost::detail {
namespace {

using kdf::kFileHeaderBytes;
using kdf::kNameField;
using kdf::kVariableHeaderBytes;

// Built from single bytes with shifts, so the result depends neither on the host's byte order nor
// on the alignment of p. Each byte is widened before its shift: as a plain int, a top byte of 0x80
// or more shifted by 24 would run into the sign. Bytes 10 01 00 00 (hex) give 0x110, that is 272.
uint32_t get_u32(const unsigned char *p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// The low half comes first. The high half must be widened before the shift, since shifting a
// 32-bit value by 32 is undefined.
uint64_t get_u64(const unsigned char *p) { return get_u32(p) | static_cast<uint64_t>(get_u32(p + 4)) << 32; }

// The inverse of get_u32: 272 is stored as the bytes 10 01 00 00 (hex).
void put_u32(unsigned char *p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

void put_u64(unsigned char *p, uint64_t v) {
    put_u32(p, static_cast<uint32_t>(v));
    put_u32(p + 4, static_cast<uint32_t>(v >> 32));
}

// Elements of `size` bytes between native and little-endian order (either
// way), in place.
void swap_if_big_endian(void *p, std::size_t count, std::size_t size) {
    if constexpr (std::endian::native != std::endian::little) {
        auto *b = static_cast<unsigned char *>(p);
        // Reversing the bytes of an element is its own inverse, which is why encoding and reading
        // can share this one function.
        for (std::size_t i = 0; i < count; ++i) std::reverse(b + i * size, b + (i + 1) * size);
    } else {
        (void)p;
        (void)count;
        (void)size;
    }
}

const char *class_word(int classid) {
    switch (classid) {
    case KA_CLASS_ARRAY: return "Array";
    case KA_CLASS_CHAR: return "Char";
    case KA_CLASS_INT32: return "int32";
    default: return "unknown";
    }
}

std::string quoted(const std::string &s) { return "'" + s + "'"; }

// The elements of a variable's real part.
uint64_t element_count(const StoredVariable &v) {
    // Both counts are widened before the product, which may not fit an int: 65536 x 65536 is
    // 4294967296. A negative count would turn into a huge one here, so encode and the StoredFile
    // constructor rule that out before they fill in a variable's shape.
    return static_cast<uint64_t>(v.rows) * static_cast<uint64_t>(v.cols);
}

// A new host array shaped for the variable, named after it, logical when it
// is; its parts zero-filled, to be filled by the caller.
kaArray *new_variable_array(const StoredVariable &v) {
    kaArray *a = new_array(v.classid, {v.rows, v.cols}, v.complex);
    if (v.logical) a->flags |= KA_LOGICAL;
    kaSetName(a, v.name.c_str());
    return a;
}

}  // namespace

// The size test leaves room for the terminating zero in the 32-byte field: 31 bytes pass, 32 do
// not. Letters are compared as ASCII ranges, so the locale has no influence on which files are
// valid. Used both when encoding and when validating, so that a name written can be read back.
bool is_variable_name(std::string_view name) {
    if (name.empty() || name.size() >= kNameField) return false;
    auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    if (!letter(name[0])) return false;
    return std::all_of(name.begin(), name.end(),
                       [&](char c) { return letter(c) || (c >= '0' && c <= '9') || c == '_'; });
}

// These sizes are part of the file format: the declared data length, the offsets of the variables
// and the place of the imaginary part all follow from them. The 0 is what encode tests to refuse a
// class.
int stored_element_bytes(int classid) {
    switch (classid) {
    case KA_CLASS_ARRAY: return 8;
    case KA_CLASS_CHAR: return 2;
    case KA_CLASS_INT32: return 4;
    default: return 0;
    }
}

uint64_t data_bytes(const StoredVariable &v) {
    const uint64_t real = element_count(v) * static_cast<uint64_t>(stored_element_bytes(v.classid));
    // The imaginary part is counted in doubles; only class Array, itself 8 bytes per element, can
    // be complex. A 2 x 3 Array takes 48 bytes, or 96 when complex; a 2 x 3 Char takes 12. With at
    // most 2147483647 elements of 16 bytes the sum stays far below the 64-bit limit.
    return v.complex ? real + element_count(v) * sizeof(double) : real;
}

// ---- Writing -----------------------------------------------------------------

int FileDescriptor::close() {
    const int fd = fd_;
    // Forgotten before the system call, so that the destructor does not close the same number
    // again when this close reports an error; by then the number could belong to another file.
    fd_ = -1;
    return fd >= 0 ? ::close(fd) : 0;
}

// Takes over fd and drops the result of closing the previous one. Code that must know whether
// written data was accepted calls close() instead, as kdfClose does through complete.
void FileDescriptor::reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

void Writer::write_all(const unsigned char *p, std::size_t n) {
    while (n > 0) {
        // A write may accept fewer bytes than asked, so the loop advances by what was taken. Each
        // request is capped at 1 GiB because one system call does not transfer arbitrarily large
        // amounts.
        const ssize_t got = ::write(fd_, p, std::min<std::size_t>(n, std::size_t{1} << 30));
        // Interrupted before anything was written: the same bytes are tried again.
        if (got < 0 && errno == EINTR) continue;
        // A result of 0 sets no errno, so it is reported as a full disk; treating it as progress
        // would loop forever.
        if (got <= 0) throw std::runtime_error(got == 0 ? std::strerror(ENOSPC) : std::strerror(errno));
        p += got;
        n -= static_cast<std::size_t>(got);
    }
}

// Small pieces are gathered, large ones bypass the buffer. With 60000 bytes waiting, a put of
// 10000 would exceed 65536, so the 60000 are written first and the 10000 then start a new buffer.
void Writer::put(const void *p, std::size_t n) {
    constexpr std::size_t kBuffer = std::size_t{1} << 16;
    const auto *b = static_cast<const unsigned char *>(p);
    if (buffer_.size() + n > kBuffer) flush();
    // Whatever was waiting has been flushed above, so writing directly keeps the bytes in order. A
    // block of exactly 65536 bytes skips that flush only when the buffer is empty.
    if (n >= kBuffer) {
        write_all(b, n);
        return;
    }
    buffer_.insert(buffer_.end(), b, b + n);
}

// Must be called after the last put: the destructor does not do it, and the buffered tail would be
// lost. When the write throws, the buffer is kept although part of it may be in the file, so a
// Writer that has thrown is not to be used again.
void Writer::flush() {
    write_all(buffer_.data(), buffer_.size());
    buffer_.clear();
}

// The magic fills bytes 0 to 7, the version 8 to 11 and the count 12 to 15. The count must be
// exactly the number of variables that follow: the reader walks that many and refuses a file with
// bytes left over.
void write_file_header(Writer &w, uint32_t count) {
    unsigned char h[kFileHeaderBytes] = {};
    std::memcpy(h, kdf::kMagic, sizeof kdf::kMagic);
    put_u32(h + 8, kdf::kVersion);
    put_u32(h + 12, count);
    w.put(h, sizeof h);
}

void write_variable_header(Writer &w, const StoredVariable &v) {
    // The zeros matter beyond ending the name: the reader refuses a name field with anything but
    // zeros after the name.
    unsigned char h[kVariableHeaderBytes] = {};
    // NOLINTNEXTLINE(bugprone-not-null-terminated-result): the field is zeroed, so the name ends within it
    std::memcpy(h, v.name.data(), std::min(v.name.size(), kNameField - 1));
    put_u32(h + 32, static_cast<uint32_t>(v.classid));
    put_u32(h + 36, (v.logical ? kdf::kFlagLogical : 0u) | (v.complex ? kdf::kFlagComplex : 0u));
    put_u32(h + 40, static_cast<uint32_t>(v.rows));
    put_u32(h + 44, static_cast<uint32_t>(v.cols));
    // Computed from the shape, as the reader does when it compares this field, so the two agree
    // for any variable written here. The data put after the header must have exactly this length.
    put_u64(h + 48, data_bytes(v));
    w.put(h, sizeof h);
}

Encoded encode(const kaArray *a) {
    if (a == nullptr) throw std::invalid_argument("no record");
    const char *name_field = kaGetName(a);
    // The record may come from outside the host, so the search for the end of the name stops at
    // the size of the field.
    const void *nul = std::memchr(name_field, '\0', kNameField);
    if (nul == nullptr) throw std::invalid_argument("its name is not terminated");
    const std::string name(name_field, static_cast<const char *>(nul));
    if (name.empty()) throw std::invalid_argument("it has no name");
    if (!is_variable_name(name))
        throw std::invalid_argument("'" + name +
                                    "' is not a variable name (a letter, then letters, digits or underscores)");
    const std::string what = "variable '" + name + "': ";

    const int es = stored_element_bytes(a->type);
    if (es == 0)
        throw std::invalid_argument(what + "host class " + std::to_string(a->type) +
                                    " is not stored (only Array, Char and int32 are)");
    if (khost::dims_of(a).size() > 2) throw std::invalid_argument(what + "it has more than two dimensions");
    const int m = kaGetM(a), n = kaGetN(a);
    // Tested before the product, where two negative counts would cancel out: -2 x -3 would pass as
    // 6 elements.
    if (m < 0 || n < 0) throw std::invalid_argument(what + "negative row or column count");
    // Multiplied in 64 bits, so that 65536 x 65536 gives 4294967296 and is refused below instead
    // of wrapping to 0.
    const int64_t count = static_cast<int64_t>(m) * n;
    if (count > kdf::kMaxElements) throw std::invalid_argument(what + "too many elements");
    const void *pr = kaGetPr(a);
    const void *pi = kaGetPi(a);
    if (count > 0 && pr == nullptr) throw std::invalid_argument(what + "elements without a real part");
    // The reader refuses a complex variable of any class but Array, so one must not be written.
    if (count > 0 && pi != nullptr && a->type != KA_CLASS_ARRAY)
        throw std::invalid_argument(what + "an imaginary part on a " + class_word(a->type) + " value");

    Encoded e;
    e.var.name = name;
    e.var.classid = a->type;
    e.var.logical = (a->flags & KA_LOGICAL) != 0;
    // An empty record is stored as real even if it has an imaginary pointer; there are no elements
    // to keep.
    e.var.complex = count > 0 && pi != nullptr;
    e.var.rows = m;
    e.var.cols = n;
    const std::size_t real = static_cast<std::size_t>(count) * static_cast<std::size_t>(es);
    const std::size_t imag = e.var.complex ? static_cast<std::size_t>(count) * sizeof(double) : 0;
    // The copies below read exactly these byte counts from the record's pointers, so both parts
    // are checked first.
    if (!block_holds(pr, real)) throw std::invalid_argument(what + "its real part is smaller than its elements");
    if (e.var.complex && !block_holds(pi, imag))
        throw std::invalid_argument(what + "its imaginary part is smaller than its elements");
    // One buffer holds both parts, the real one first: for a complex 2 x 3 Array the imaginary
    // part starts at byte 48 of 96. Byte order is changed in this copy, never in the caller's
    // record.
    e.data.resize(real + imag);
    if (real > 0) std::memcpy(e.data.data(), pr, real);
    if (imag > 0) std::memcpy(e.data.data() + real, pi, imag);
    swap_if_big_endian(e.data.data(), static_cast<std::size_t>(count), static_cast<std::size_t>(es));
    if (imag > 0) swap_if_big_endian(e.data.data() + real, static_cast<std::size_t>(count), sizeof(double));
    return e;
}

kaArray *decode(const Encoded &e) {
    kaArray *a = new_variable_array(e.var);
    const std::size_t count = static_cast<std::size_t>(element_count(e.var));
    const std::size_t es = static_cast<std::size_t>(stored_element_bytes(e.var.classid));
    // An empty value has nothing to copy, and leaving here keeps null pointers away from memcpy.
    if (count == 0) return a;
    // host[0] is the real part and host[1] the imaginary one. The swap works on the array, so the
    // encoded value stays as it was and can be decoded again or written out.
    std::memcpy(a->host[0], e.data.data(), count * es);
    swap_if_big_endian(a->host[0], count, es);
    if (e.var.complex) {
        std::memcpy(a->host[1], e.data.data() + count * es, count * sizeof(double));
        swap_if_big_endian(a->host[1], count, sizeof(double));
    }
    return a;
}

// ---- Reading -----------------------------------------------------------------

StoredFile::StoredFile(const std::string &path, int *errno_out) : path_(path) {
    auto refuse = [&](int err, const std::string &why) {
        // Set before the throw, because a constructor that throws leaves the caller no object to
        // ask. kdfOpen in mode "u" looks for ENOENT here to start a new file.
        if (errno_out != nullptr) *errno_out = err;
        throw DataFileError(DataFileError::Kind::cannot_open, "cannot open data file " + quoted(path_) + ": " + why);
    };
    auto cannot_open = [&](int err) { refuse(err, std::strerror(err)); };
    // Only a regular file is opened: opening a FIFO waits for a writer, and
    // a device may act on being opened.  The name is looked at first, and
    // the descriptor again (the name may have changed in between); the open
    // does not wait, so neither check can hang (on the regular file it
    // finally reads, O_NONBLOCK changes nothing).
    auto check_regular = [&](const struct stat &st) {
        if (S_ISDIR(st.st_mode)) cannot_open(EISDIR);
        if (!S_ISREG(st.st_mode)) refuse(EINVAL, "it is not a regular file");
    };
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) cannot_open(errno);
    check_regular(st);
    // O_NOCTTY keeps a terminal that took the name's place from becoming the controlling terminal
    // of the process.
    fd_.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd_.is_open()) cannot_open(errno);
    if (::fstat(fd_.get(), &st) != 0) cannot_open(errno);
    check_regular(st);
    // The file type bits are dropped; an update gives the rest to the temporary file that replaces
    // this one.
    permissions_ = st.st_mode & 07777;

    const uint64_t size = static_cast<uint64_t>(st.st_size);
    if (size < kFileHeaderBytes)
        corrupted("it ends inside the file header (" + std::to_string(size) + " of " +
                  std::to_string(kFileHeaderBytes) + " bytes)");
    unsigned char h[kFileHeaderBytes];
    read_at(h, sizeof h, 0);
    if (std::memcmp(h, kdf::kMagic, sizeof kdf::kMagic) != 0) corrupted("it does not begin with the data-file magic");
    const uint32_t version = get_u32(h + 8);
    if (version != kdf::kVersion)
        corrupted("its version " + std::to_string(version) + " is not one this host reads (version " +
                  std::to_string(kdf::kVersion) + ")");
    const uint32_t count = get_u32(h + 12);
    if (count > kdf::kMaxVariables)
        corrupted("it claims " + std::to_string(count) + " variables (at most " +
                  std::to_string(kdf::kMaxVariables) + ")");

    // Throughout the loop offset is at most size, so size - offset cannot wrap around. The header
    // check above establishes this and the check of the data length keeps it. A file with one real
    // 2 x 3 Array has its variable header at 16, its data at 72 and a size of 120.
    uint64_t offset = kFileHeaderBytes;
    for (uint32_t i = 0; i < count; ++i) {
        const std::string nth = "variable " + std::to_string(i + 1);
        if (size - offset < kVariableHeaderBytes)
            corrupted("it ends inside the header of " + nth + " (at byte " + std::to_string(offset) + " of " +
                      std::to_string(size) + ")");
        unsigned char v[kVariableHeaderBytes];
        read_at(v, sizeof v, offset);

        const void *nul = std::memchr(v, '\0', kNameField);
        if (nul == nullptr)
            corrupted("the name of " + nth + " is not terminated within " + std::to_string(kNameField) + " bytes");
        const std::size_t len = static_cast<std::size_t>(static_cast<const unsigned char *>(nul) - v);
        const std::string name(reinterpret_cast<const char *>(v), len);
        if (len == 0) corrupted(nth + " has no name");
        if (!std::all_of(v + len, v + kNameField, [](unsigned char c) { return c == 0; }))
            corrupted("the name field of " + nth + " has bytes after the name");
        if (!is_variable_name(name)) corrupted("the name of " + nth + " is not a variable name");
        // index_ leads from a name to one entry, so a second variable of that name could never be
        // found.
        if (index_.contains(name)) corrupted("the name " + quoted(name) + " appears twice");
        const std::string what = "variable " + quoted(name);

        StoredVariable var;
        var.name = name;
        const uint32_t classid = get_u32(v + 32);
        if (classid != KA_CLASS_ARRAY && classid != KA_CLASS_CHAR && classid != KA_CLASS_INT32)
            corrupted(what + " has the unknown class " + std::to_string(classid));
        var.classid = static_cast<int>(classid);
        const uint32_t flags = get_u32(v + 36);
        if ((flags & ~(kdf::kFlagLogical | kdf::kFlagComplex)) != 0)
            corrupted(what + " has unknown flags " + std::to_string(flags));
        var.logical = (flags & kdf::kFlagLogical) != 0;
        var.complex = (flags & kdf::kFlagComplex) != 0;
        if (var.complex && classid != KA_CLASS_ARRAY)
            corrupted(what + " of class " + class_word(var.classid) + " is marked complex");
        const uint32_t rows = get_u32(v + 40), cols = get_u32(v + 44);
        // Each count is limited on its own as well as the product: 0 x 4000000000 has no elements,
        // yet its column count would not fit the int it is stored in.
        if (rows > kdf::kMaxElements || cols > kdf::kMaxElements ||
            static_cast<uint64_t>(rows) * cols > static_cast<uint64_t>(kdf::kMaxElements))
            corrupted(what + " is " + std::to_string(rows) + " x " + std::to_string(cols) + " (at most " +
                      std::to_string(kdf::kMaxElements) + " elements)");
        var.rows = static_cast<int>(rows);
        var.cols = static_cast<int>(cols);
        // The declared length must match the shape exactly; from here on only the computed one is
        // used.
        const uint64_t declared = get_u64(v + 48), needed = data_bytes(var);
        if (declared != needed)
            corrupted(what + " declares " + std::to_string(declared) + " bytes of data; its shape needs " +
                      std::to_string(needed));
        offset += kVariableHeaderBytes;
        // Compared by subtraction, so no sum of offset and length can overflow.
        if (size - offset < needed)
            corrupted("the data of " + what + " (" + std::to_string(needed) + " bytes at byte " +
                      std::to_string(offset) + ") runs past the end of the file (" + std::to_string(size) +
                      " bytes)");
        // The entry is appended by the next statement, so the current size is the position it will
        // have.
        index_.emplace(name, entries_.size());
        entries_.push_back(Entry{var, offset});
        offset += needed;
    }
    if (offset != size) corrupted(std::to_string(size - offset) + " bytes follow the last variable");
}

StoredFile::~StoredFile() = default;

void StoredFile::corrupted(const std::string &why) const {
    throw DataFileError(DataFileError::Kind::corrupted, "data file " + quoted(path_) + " is corrupted: " + why);
}

void StoredFile::read_at(void *dst, std::size_t n, uint64_t offset) const {
    auto *p = static_cast<unsigned char *>(dst);
    while (n > 0) {
        const std::size_t chunk = std::min<std::size_t>(n, std::size_t{1} << 30);
        // pread takes its position as an argument and leaves the descriptor's own alone, so
        // variables can be read in any order and the method can be const.
        const ssize_t got = ::pread(fd_.get(), p, chunk, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        // End of file here means the file shrank after its size was taken, so the error is a
        // failed read, not a corrupted file.
        if (got <= 0)
            throw DataFileError(DataFileError::Kind::cannot_open,
                                "cannot read data file " + quoted(path_) + ": " +
                                    (got == 0 ? std::string("it is shorter than when it was opened")
                                              : std::string(std::strerror(errno))));
        p += got;
        n -= static_cast<std::size_t>(got);
        offset += static_cast<uint64_t>(got);
    }
}

const StoredFile::Entry *StoredFile::find(std::string_view name) const {
    auto it = index_.find(std::string(name));
    // The pointer stays valid as long as the StoredFile does: entries_ is filled by the
    // constructor and not changed afterwards.
    return it == index_.end() ? nullptr : &entries_[it->second];
}

kaArray *StoredFile::load(const Entry &e) const {
    kaArray *a = new_variable_array(e.var);
    const std::size_t count = static_cast<std::size_t>(element_count(e.var));
    const std::size_t es = static_cast<std::size_t>(stored_element_bytes(e.var.classid));
    try {
        if (count > 0) {
            // Read straight into the array with no buffer between; the constructor has checked
            // that count * es bytes lie inside the file.
            read_at(a->host[0], count * es, e.data_offset);
            swap_if_big_endian(a->host[0], count, es);
            if (e.var.complex) {
                read_at(a->host[1], count * sizeof(double), e.data_offset + count * es);
                swap_if_big_endian(a->host[1], count, sizeof(double));
            }
        }
    } catch (...) {
        // A failed read must not leave a half-filled array behind, so it is destroyed before the
        // error goes on to the caller.
        destroy_array(a);
        throw;
    }
    return a;
}

void StoredFile::copy_to(const Entry &e, Writer &w) const {
    write_variable_header(w, e.var);
    // Data is copied in pieces of at most 1 MiB, so memory does not grow with the variable: 2.5
    // MiB goes as 1, 1 and 0.5. The bytes are already little-endian and are passed on without a
    // swap. The last piece may stay in w until its flush.
    std::vector<unsigned char> chunk(std::size_t{1} << 20);
    uint64_t left = data_bytes(e.var), at = e.data_offset;
    while (left > 0) {
        const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(left, chunk.size()));
        read_at(chunk.data(), n, at);
        w.put(chunk.data(), n);
        left -= n;
        at += n;
    }
}

}  // namespace khost::detail

namespace khost {

// The whole structure is validated here, so a damaged file is refused before any variable is asked
// for.
DataFileReader::DataFileReader(const std::string &path) : file_(std::make_unique<detail::StoredFile>(path)) {}

DataFileReader::~DataFileReader() = default;

// Copies of the descriptions in file order; no element data is read.
std::vector<StoredVariable> DataFileReader::variables() const {
    std::vector<StoredVariable> out;
    for (const auto &e : file_->entries()) out.push_back(e.var);
    return out;
}

// A missing name is an error of its own kind here, whereas kdfGetArray notes it and returns null.
kaArray *DataFileReader::read(const std::string &name) const {
    const detail::StoredFile::Entry *e = file_->find(name);
    if (e == nullptr)
        throw DataFileError(DataFileError::Kind::no_such_variable,
                            "data file '" + file_->path() + "' holds no variable named '" + name + "'");
    return file_->load(*e);
}

}  // namespace khost
