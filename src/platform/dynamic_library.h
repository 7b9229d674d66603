#pragma once
// A vendor library loaded at run time, so that a station without it still starts (the call
// that needs it then reports it missing): dlopen on Linux, LoadLibraryW on Windows. The
// library stays loaded for as long as the object lives.

#include <memory>
#include <string>

namespace talvane {

class DynamicLibrary {
public:
    // The library at `path`; a bare file name is looked for where the system looks for
    // libraries. nullptr when it cannot be loaded, with the system's reason in `error`.
    static std::unique_ptr<DynamicLibrary> open(const std::string& path, std::string& error);

    virtual ~DynamicLibrary() = default;

    // The address of the exported function `name`; nullptr when the library has none, with
    // the reason in `error`.
    virtual void* symbol(const char* name, std::string& error) const = 0;

    // The file the system loaded, as a full path (a bare name resolved where the system found
    // it), for the operator to see which copy is used; empty when the system cannot tell.
    virtual std::string file() const = 0;

    // The same, as a pointer of the function's own type (which the caller must know).
    template <typename Function>
    Function function(const char* name, std::string& error) const {
        return reinterpret_cast<Function>(symbol(name, error));
    }
};

}  // namespace talvane
