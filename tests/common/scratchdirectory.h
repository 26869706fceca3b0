#pragma once

#include <filesystem>

// A fresh folder for one test, removed afterwards. The application directory points at it while
// it lives, so that profile files land there and not beside the test program.
class scratchdirectory {
public:
    scratchdirectory();
    ~scratchdirectory();
    scratchdirectory(const scratchdirectory&) = delete;
    scratchdirectory& operator=(const scratchdirectory&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& name) const {
        return path_ / name;
    }

private:
    std::filesystem::path path_;
};
