/*
 * Loads the LHA archiver library at construction, preferring the copy in the application directory
 * over the system search. It then turns off the library's background and busy-cursor modes. Each
 * entry point is looked up by name on every call, so a missing library or symbol makes calls
 * answer false.
 */
#include "engine/unlha32.h"

#include "engine/unlha32abi.h"
#include "platform/applicationdirectory.h"

#include <string>
#include <system_error>

#include <dlfcn.h>

namespace {

constexpr const char* libraryname = "unlha32.so";

} // namespace

tunlha32::tunlha32(bool designmode) {
    if (designmode)
        return;
    std::error_code ec;
    auto beside = platform::applicationdirectory() / libraryname;
    // The error_code overload keeps a failing check from throwing; the system search then runs as
    // the fallback.
    if (std::filesystem::is_regular_file(beside, ec))
        module_ = dlopen(beside.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module_)
        module_ = dlopen(libraryname, RTLD_NOW | RTLD_LOCAL);
    if (!module_)
        return;
    if (auto setbackground =
            reinterpret_cast<unlha_setbackgroundmode>(entry("UnlhaSetBackGroundMode")))
        setbackground(0);
    if (auto setcursor = reinterpret_cast<unlha_setcursormode>(entry("UnlhaSetCursorMode")))
        setcursor(0);
}

tunlha32::~tunlha32() {
    if (module_)
        dlclose(module_);
}

void* tunlha32::entry(const char* name) const {
    return module_ ? dlsym(module_, name) : nullptr;
}

bool tunlha32::running() const {
    auto getrunning = reinterpret_cast<unlha_getrunning>(entry("UnlhaGetRunning"));
    return getrunning && getrunning() != 0;
}

bool tunlha32::command(std::uintptr_t window, std::string_view commandline) {
    auto unlha = reinterpret_cast<unlha_command>(entry("Unlha"));
    if (!unlha)
        return false;
    std::string line(commandline);
    char output[1024] = {};
    // The report lands in a local 1024-byte buffer and is dropped; only the archiver's return code
    // decides the result.
    return unlha(window, line.c_str(), output, sizeof output - 1) == UNLHA_SUCCESS;
}
