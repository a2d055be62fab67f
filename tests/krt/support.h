// Support for the library's suites: library code runs as one call into
// compiled code behind the reference host's call boundary, as it does when a
// module runs.  Storage obtained inside a call is the host's to reclaim when
// the call ends, so a suite checks records inside the call that made them.
#ifndef KRT_TEST_SUPPORT_H
#define KRT_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <algorithm>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "internal/elements.h"
#include "internal/storage.h"
#include "khost/host.hpp"
#include "krt.h"

namespace krt_test {

// The hint that ends a run-time error raised while the line is unknown.
inline const std::string kHint =
    "\n(to obtain the line number at which this error occurs, recompile with -l and rerun)";

// Runs body as a call; the error text it raised, or "" when it returned.
std::string error_of(const std::function<void()> &body);

// Runs body as a call that must return normally.
void in_call(const std::function<void()> &body);

// The bits of a double, for exact comparisons (signed zeros, NaN payloads).
inline uint64_t bits(double x) {
    uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

// The elements of a record's real part, read by its element type.
template <class T> std::vector<T> elements(const kaArray *r) {
    const T *p = static_cast<const T *>(kaGetPr(r));
    const int64_t count = static_cast<int64_t>(kaGetM(r)) * kaGetN(r);
    return p ? std::vector<T>(p, p + count) : std::vector<T>();
}
// Gives r the shape m x n (by allocation) and stores the values into its
// real part as elements of kind T.
template <class T> void fill(kaArray *r, int m, int n, const std::vector<T> &values) {
    krtAllocateMatrix(r, m, n);
    std::copy(values.begin(), values.end(), static_cast<T *>(kaGetPr(r)));
}

// Gives r the shape m x n (by allocation) holding the values, stored into
// its real part by the store rule of its element size.
inline void put(kaArray *r, int m, int n, const std::vector<double> &values) {
    krtAllocateMatrix(r, m, n);
    for (size_t i = 0; i < values.size(); ++i)
        krt::store_double(kaGetPr(r), krtObjSize[r->type], static_cast<std::ptrdiff_t>(i), values[i]);
}

// A record of the type and class, m x n, holding the values by the store rule.
inline kaArray record(int type, int m, int n, const std::vector<double> &values, int scope = LOCAL) {
    kaArray r = KRT_MATRIX(type, scope);
    put(&r, m, n, values);
    return r;
}

// The counts of r, {m, n}.
inline std::vector<int> shape(const kaArray *r) { return {kaGetM(r), kaGetN(r)}; }

// The real elements of r read as doubles by its element size.
inline std::vector<double> values(const kaArray *r) {
    std::vector<double> v;
    const int64_t n = static_cast<int64_t>(kaGetM(r)) * kaGetN(r);
    for (int64_t i = 0; i < n; ++i) v.push_back(krt::element_as_double(kaGetPr(r), krtObjSize[r->type], i));
    return v;
}

// How many blocks the STATIC chain holds.
inline int static_blocks() {
    int count = 0;
    for (const krt::StaticHeader *h = krt::krmStaticAllocList; h != nullptr; h = h->next) ++count;
    return count;
}

inline const double kNaN = std::numeric_limits<double>::quiet_NaN();
inline const double kInf = std::numeric_limits<double>::infinity();

// A record of the given type over borrowed elements (allocation size 0), so
// that it needs no call; `im` gives it an imaginary part.
struct Operand {
    std::vector<uint16_t> e16;
    std::vector<int32_t> e32;
    std::vector<double> e64, im;
    kaArray r;
    Operand(int type, int m, int n, const std::vector<double> &values, const std::vector<double> &imag = {})
        : im(imag), r(KRT_MATRIX(type, LOCAL)) {
        kaSetM(&r, m);
        kaSetN(&r, n);
        switch (krtObjSize[type]) {
        case 2:
            for (double v : values) e16.push_back(static_cast<uint16_t>(v));
            kaSetPr(&r, e16.data());
            break;
        case 4:
            for (double v : values) e32.push_back(static_cast<int32_t>(v));
            kaSetPr(&r, e32.data());
            break;
        default:
            e64 = values;
            kaSetPr(&r, e64.data());
            break;
        }
        if (!im.empty()) kaSetPi(&r, im.data());
    }
    Operand(const Operand &) = delete;
};

// Stores the values into r's imaginary part.
inline void fill_imag(kaArray *r, const std::vector<double> &values) {
    std::copy(values.begin(), values.end(), static_cast<double *>(kaGetPi(r)));
}

inline std::vector<double> imag_elements(const kaArray *r) {
    const double *p = static_cast<const double *>(kaGetPi(r));
    const int64_t count = static_cast<int64_t>(kaGetM(r)) * kaGetN(r);
    return p ? std::vector<double>(p, p + count) : std::vector<double>();
}

// A fixture for every suite: each test starts with the line unknown, and
// ends with the library released (its STATIC chain emptied, as at module
// release) and no misuse of the host's memory seen.
class LibraryTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

// A test run at each kernel level (GetParam()): a level this machine does
// not have is skipped, and the library goes back to its own choice after.
class LevelTest : public LibraryTest, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override;
    void TearDown() override;
};

// The level in the names of the tests: "portable" or "avx2".
std::string level_name(const ::testing::TestParamInfo<int> &info);

}  // namespace krt_test

// The error text a statement raises, checked exactly.
#define EXPECT_RAISES(statement, text) EXPECT_EQ(::krt_test::error_of([&] { statement; }), (text))

#endif
