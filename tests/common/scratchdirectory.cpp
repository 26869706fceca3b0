/*
 * Makes a uniquely named folder under the system temp directory with mkdtemp and points the
 * application directory at it. On destruction it resets that directory and deletes the folder,
 * ignoring any errors.
 */
#include "tests/common/scratchdirectory.h"

#include "platform/applicationdirectory.h"

#include <cstdlib>
#include <stdexcept>

scratchdirectory::scratchdirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "panorel-test-XXXXXX").string();
    // mkdtemp rewrites the XXXXXX in place, which is why the pattern is a mutable string.
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a scratch folder");
    path_ = pattern;
    platform::setapplicationdirectory(path_);
}

scratchdirectory::~scratchdirectory() {
    platform::setapplicationdirectory({});
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}
