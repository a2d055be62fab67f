// The host's data files seen from C++: what khost and the tests use beside
// the kdf functions of kdf.h.  The format is described in docs/data-files.md.
#ifndef KHOST_DATAFILE_HPP
#define KHOST_DATAFILE_HPP

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "ka.h"

namespace khost {

namespace detail {
class StoredFile;
}

class DataFileError : public std::runtime_error {
public:
    enum class Kind {
        cannot_open,       // the file is missing or cannot be read
        corrupted,         // it is not a valid data file
        no_such_variable,  // the file holds no variable of that name
    };
    DataFileError(Kind kind, const std::string &message) : std::runtime_error(message), kind_(kind) {}
    Kind kind() const { return kind_; }
private:
    Kind kind_;
};

// One variable of a data file, as its header describes it.
struct StoredVariable {
    std::string name;
    int classid = 0;  // KA_CLASS_ARRAY, KA_CLASS_CHAR or KA_CLASS_INT32
    bool logical = false;
    bool complex = false;
    int rows = 0;
    int cols = 0;
};

// A data file open for reading, validated as a whole when it is opened.
class DataFileReader {
public:
    // Throws DataFileError (cannot_open or corrupted).
    explicit DataFileReader(const std::string &path);
    ~DataFileReader();
    DataFileReader(const DataFileReader &) = delete;
    DataFileReader &operator=(const DataFileReader &) = delete;

    // The variables in the order the file holds them.
    std::vector<StoredVariable> variables() const;
    // A new host array holding the variable, named after it, created in the
    // current call like any host array (the caller owns it).  Throws
    // DataFileError: no_such_variable, or cannot_open when the file cannot
    // be read any more.
    kaArray *read(const std::string &name) const;

private:
    std::unique_ptr<detail::StoredFile> file_;
};

// Why the last kdf function that failed did so (kdfOpen returning null, a
// refused kdfPutArray, ...), in the words of the error it raised or would
// have raised; empty before any failure.
std::string data_file_error();

// How many handles of kdfOpen are open now.
std::size_t open_data_files();

}  // namespace khost

#endif
