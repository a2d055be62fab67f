// Tables for moving the selected lanes of a vector to its front (find's
// positions, the survivors of a deletion): for each 4-bit selection, the
// lanes of the selected elements in order, as 32-bit lane indices of a
// register of four doubles (two per double) and as lane indices of a
// register of four 32-bit ints.  The lanes behind them are don't-cares.
#ifndef KRT_INTERNAL_COMPRESS_H
#define KRT_INTERNAL_COMPRESS_H

#include <cstdint>

namespace krt {

struct CompressTables {
    int32_t doubles[16][8];
    int32_t ints[16][4];
};

constexpr CompressTables make_compress_tables() {
    CompressTables c{};
    for (int sel = 0; sel < 16; ++sel) {
        int out = 0;
        for (int lane = 0; lane < 4; ++lane)
            if (sel & (1 << lane)) {
                c.doubles[sel][2 * out] = 2 * lane;
                c.doubles[sel][2 * out + 1] = 2 * lane + 1;
                c.ints[sel][out] = lane;
                ++out;
            }
    }
    return c;
}

alignas(32) inline constexpr CompressTables kCompress = make_compress_tables();

}  // namespace krt

#endif
