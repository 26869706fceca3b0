#pragma once

#include "common/bitmapex.h"

#include <filesystem>
#include <string>
#include <vector>

// A private world for one test of the main program: a scratch application folder (profiles,
// plug-ins copied beside it), a scratch registry, trash and runtime namespace, so that nothing of
// the user's is read or written and suites run side by side.
class tmainworld {
public:
    tmainworld();
    ~tmainworld();
    tmainworld(const tmainworld&) = delete;
    tmainworld& operator=(const tmainworld&) = delete;

    const std::filesystem::path& folder() const { return folder_; }
    // A folder of pictures inside the world.
    std::filesystem::path pictures(const std::string& name = "pictures") const;
    // Copies programs and plug-ins of the build beside the world's application folder.
    void install(const std::vector<std::string>& names) const;
    void writeprofile(const std::string& name, const std::vector<std::string>& lines) const;
    std::string readprofile(const std::string& name) const;

private:
    std::filesystem::path folder_;
};

// A 24-bit picture of one colour (0x00BBGGRR), written as a BMP file.
void writebmp(const std::filesystem::path& file, int width, int height, std::uint32_t colour);
tbitmapex readbmp(const std::filesystem::path& file);
// The colour of one pixel of a bitmap as 0x00BBGGRR.
std::uint32_t colourat(const tbitmapex& bitmap, int x, int y);
