#pragma once

#include <cstdint>
#include <string_view>

// Binds the LHA archiver library "unlha32.so" at run time: the one beside the program first,
// else the one the system's library search finds. Without it the component is unavailable and
// every command answers false, so that callers skip their archive steps.
class tunlha32 {
public:
    // In design mode nothing is loaded.
    explicit tunlha32(bool designmode = false);
    ~tunlha32();
    tunlha32(const tunlha32&) = delete;
    tunlha32& operator=(const tunlha32&) = delete;

    bool available() const { return module_ != nullptr; }
    // The archiver's own busy answer, asked on every call.
    bool running() const;
    // Runs one archiver command line ("x -n1 <archive> <folder>/", "m -n1 <archive> <files>");
    // true when the archiver answers 0. Its report is discarded.
    bool command(std::uintptr_t window, std::string_view commandline);

private:
    void* entry(const char* name) const;

    void* module_ = nullptr;
};
