#pragma once

#include <filesystem>
#include <string>

// One shared object loaded by its full path, closed when the object goes. Symbols are bound at
// load time (RTLD_NOW) so that a library with unresolved imports fails to load instead of
// failing later inside a call; each library keeps its symbols to itself (RTLD_LOCAL), as every
// plug-in exports the same entry-point names.
class tpluginlibrary {
public:
    tpluginlibrary() = default;
    explicit tpluginlibrary(const std::filesystem::path& file);
    tpluginlibrary(tpluginlibrary&& other) noexcept;
    tpluginlibrary& operator=(tpluginlibrary&& other) noexcept;
    tpluginlibrary(const tpluginlibrary&) = delete;
    tpluginlibrary& operator=(const tpluginlibrary&) = delete;
    ~tpluginlibrary();

    bool loaded() const { return handle_ != nullptr; }
    // Why the load failed, or empty.
    const std::string& error() const { return error_; }
    void* symbol(const char* name) const;
    template <typename T> T entry(const char* name) const {
        return reinterpret_cast<T>(symbol(name));
    }
    // Closes the library now.
    void close();
    // Gives up the handle without closing the library: for a library that faulted, whose
    // destructors must not run on its damaged state.
    void abandon() { handle_ = nullptr; }

private:
    void* handle_ = nullptr;
    std::string error_;
};
