#pragma once

// Helpers of the plug-in tests: loading a real plug-in file from the build's bin/ folder, a
// scratch folder, running the outside tools that make and check the fixtures.

#include "engine/susieabi.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace spitest {

// A plug-in (or any shared object) loaded from bin/ with dlopen and closed on destruction.
class tlibrary {
public:
    explicit tlibrary(const std::string& filename);
    ~tlibrary();
    tlibrary(const tlibrary&) = delete;
    tlibrary& operator=(const tlibrary&) = delete;
    bool loaded() const { return handle_ != nullptr; }
    void* symbol(const char* name) const;
    template <typename T> T entry(const char* name) const {
        return reinterpret_cast<T>(symbol(name));
    }

private:
    void* handle_ = nullptr;
};

std::filesystem::path bindirectory();

// A fresh folder under the system's temporary folder, removed with everything in it.
class tscratch {
public:
    tscratch();
    ~tscratch();
    tscratch(const tscratch&) = delete;
    tscratch& operator=(const tscratch&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

std::vector<std::uint8_t> readfile(const std::filesystem::path& file);
void writefile(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes);

// Runs a shell command line; answers its exit status.
int run(const std::string& command);

// A shell word for a path.
std::string quoted(const std::filesystem::path& path);

// A picture as rows of RGB bytes, top row first.
struct trgbpicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
};

// What an image plug-in answered: its depth and the picture expanded to RGB.
struct tdecoded {
    int result = -100;
    int bitcount = 0;
    trgbpicture picture;
};

// Calls GetPicture on bytes in memory and checks the blocks' sizes against their headers.
tdecoded decodewith(const tlibrary& plugin, const std::vector<std::uint8_t>& bytes);

// Independent decoders: Pillow (RGB conversion) and libjpeg-turbo's djpeg.
trgbpicture decodewithpillow(const std::filesystem::path& file);
trgbpicture decodewithdjpeg(const std::filesystem::path& file);

} // namespace spitest
