// Filling pixel memory through its descriptor: what is written or copied from a file shows through
// the mapping, the rest stays zero, and ranges outside the block are refused.
#include "platform/anonymousmapping.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

TEST(anonymousmapping, writesThroughTheDescriptorShowInTheMapping) {
    platform::anonymousmapping block(10000);
    const std::vector<std::uint8_t> bytes(5000, 0xAB);
    block.write(4096, bytes);
    EXPECT_EQ(block.data()[4095], 0);
    EXPECT_EQ(block.data()[4096], 0xAB);
    EXPECT_EQ(block.data()[9095], 0xAB);
    EXPECT_EQ(block.data()[9096], 0);
    block.write(10000, {});
    EXPECT_THROW(block.write(5001, bytes), std::out_of_range);
    EXPECT_THROW(block.write(10001, {}), std::out_of_range);
}

TEST(anonymousmapping, copiesFromAFileUpToItsEnd) {
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("mapping-" + std::to_string(getpid()));
    std::string content(70000, '\0');
    for (std::size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>(i * 31 + i / 256);
    std::ofstream(file, std::ios::binary) << content;
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);

    platform::anonymousmapping block(100000);
    EXPECT_EQ(block.copyfromfile(fd, 1000, 10, 65536), 65536u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.data()) + 10, 65536),
              content.substr(1000, 65536));
    EXPECT_EQ(block.data()[9], 0);
    // The file ends before n bytes: what it has is copied.
    EXPECT_EQ(block.copyfromfile(fd, 69000, 90000, 5000), 1000u);
    EXPECT_EQ(block.data()[90999], static_cast<std::uint8_t>(content[69999]));
    EXPECT_EQ(block.data()[91000], 0);
    EXPECT_THROW(block.copyfromfile(fd, 0, 99999, 2), std::out_of_range);
    ::close(fd);
    std::filesystem::remove(file);
}

} // namespace
