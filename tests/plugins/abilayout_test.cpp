// The plug-in interface header compiles as C and as C++ and gives both the same layout: the
// 428-byte member record at its fixed offsets and the 40-byte bitmap header.

#include "engine/susieabi.h"
#include "engine/unlha32abi.h"

#include <gtest/gtest.h>

#include <cstddef>

extern "C" std::size_t abilayout_c(int which);
extern "C" int blockroundtrip_c(void);

namespace {

TEST(abilayout, memberrecordandbitmapheaderasinC) {
    struct trow {
        int which;
        std::size_t expected;
        std::size_t cplusplus;
    };
    const trow rows[] = {
        {0, 428, sizeof(susie_fileinfo)},
        {1, 8, offsetof(susie_fileinfo, position)},
        {2, 12, offsetof(susie_fileinfo, compsize)},
        {3, 16, offsetof(susie_fileinfo, filesize)},
        {4, 20, offsetof(susie_fileinfo, timestamp)},
        {5, 24, offsetof(susie_fileinfo, path)},
        {6, 224, offsetof(susie_fileinfo, filename)},
        {7, 424, offsetof(susie_fileinfo, crc)},
        {8, 40, sizeof(susie_bitmapinfoheader)},
        {9, 40, offsetof(susie_bitmapinfo, colors)},
        {10, sizeof(susie_pictureinfo), sizeof(susie_pictureinfo)},
        {11, 20, offsetof(susie_bitmapinfoheader, sizeimage)},
    };
    for (const trow& row : rows) {
        EXPECT_EQ(abilayout_c(row.which), row.expected) << "C, row " << row.which;
        EXPECT_EQ(row.cplusplus, row.expected) << "C++, row " << row.which;
    }
}

// A block is [uint64 size][bytes] from malloc, released with free by the host.
TEST(abilayout, blocksizeheaderprecedesthebytes) {
    EXPECT_EQ(blockroundtrip_c(), 1);
    susie_block block = susie_blockalloc(3);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(susie_blockdata(block), static_cast<unsigned char*>(block) + 8);
    EXPECT_EQ(susie_blocksize(block), 3u);
    std::free(block);
    EXPECT_EQ(susie_blockalloc(UINT64_MAX), nullptr);
}

} // namespace
