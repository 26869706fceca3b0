/*
 * Prepares each plug-in host test with a registry folder inside the scratch directory and a
 * message-box service that records each box instead of showing it. The destructor resets both
 * services to empty. Plug-in files are copied in from the paths the build defines as TESTPLUGINS
 * and PANOREL_BINARY_DIR.
 */
#include "tests/engine/pluginhostfixture.h"

#include "engine/messagebox.h"
#include "platform/registry.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

pluginhostfixture::pluginhostfixture() {
    std::filesystem::create_directories(scratch / "registry");
    platform::setregistrydirectory(scratch / "registry");
    // The lambda captures this, so the destructor clears the service before boxes goes away.
    setmessageboxservice([this](std::string_view text, std::string_view caption, tmessageboxicon) {
        boxes.push_back({std::string(text), std::string(caption)});
    });
}

pluginhostfixture::~pluginhostfixture() {
    setmessageboxservice({});
    platform::setregistrydirectory({});
}

void pluginhostfixture::install(const std::string& plugin, const std::string& as,
                                const std::filesystem::path& folder) {
    // By default copy_file throws if the target already exists, so each name can be installed only
    // once per test.
    std::filesystem::copy_file(std::filesystem::path(TESTPLUGINS) / (plugin + ".spi"),
                               (folder.empty() ? scratch.path() : folder) / as);
}

void pluginhostfixture::installours(const std::string& plugin, const std::string& as,
                                    const std::filesystem::path& folder) {
    std::filesystem::copy_file(std::filesystem::path(PANOREL_BINARY_DIR) / "bin" /
                                   (plugin + ".spi"),
                               (folder.empty() ? scratch.path() : folder) / as);
}

std::vector<std::uint8_t> pluginhostfixture::readfile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void pluginhostfixture::writefile(const std::filesystem::path& file, std::string_view bytes) {
    std::ofstream out(file, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

int pluginhostfixture::run(const std::string& command) {
    return std::system(command.c_str());
}
