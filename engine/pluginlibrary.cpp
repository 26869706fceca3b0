/*
 * Wraps dlopen, dlsym and dlclose: a failed load leaves the handle null and keeps dlerror's text,
 * and a move hands the handle over so that only one object closes it.
 */
#include "engine/pluginlibrary.h"

#include <dlfcn.h>

tpluginlibrary::tpluginlibrary(const std::filesystem::path& file) {
    handle_ = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const char* text = ::dlerror();
        error_ = text ? text : "cannot be loaded";
    }
}

tpluginlibrary::tpluginlibrary(tpluginlibrary&& other) noexcept
    : handle_(other.handle_), error_(std::move(other.error_)) {
    other.handle_ = nullptr;
}

// Closes this object's own library before taking the other's handle; the self check keeps a
// self-move from closing the library it would keep.
tpluginlibrary& tpluginlibrary::operator=(tpluginlibrary&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = other.handle_;
        error_ = std::move(other.error_);
        other.handle_ = nullptr;
    }
    return *this;
}

tpluginlibrary::~tpluginlibrary() {
    close();
}

void* tpluginlibrary::symbol(const char* name) const {
    return handle_ ? ::dlsym(handle_, name) : nullptr;
}

void tpluginlibrary::close() {
    if (handle_)
        ::dlclose(handle_);
    handle_ = nullptr;
}
