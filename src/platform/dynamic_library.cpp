#include "platform/dynamic_library.h"

#include <dlfcn.h>
#include <link.h>

#include <filesystem>
#include <system_error>

namespace talvane {

namespace {

class PosixLibrary : public DynamicLibrary {
public:
    explicit PosixLibrary(void* handle) : handle_(handle) {}
    PosixLibrary(const PosixLibrary&) = delete;
    PosixLibrary& operator=(const PosixLibrary&) = delete;
    ~PosixLibrary() override { ::dlclose(handle_); }

    void* symbol(const char* name, std::string& error) const override {
        ::dlerror();
        void* address = ::dlsym(handle_, name);
        if (address == nullptr) {
            const char* reason = ::dlerror();
            error = reason != nullptr ? reason : std::string("no function ") + name;
        }
        return address;
    }

    std::string file() const override {
        link_map* map = nullptr;
        if (::dlinfo(handle_, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr || map->l_name == nullptr) return {};
        // A path given with a directory is kept as given; relative, it was relative to here.
        std::error_code error;
        const std::filesystem::path full = std::filesystem::absolute(map->l_name, error);
        return error ? std::string(map->l_name) : full.lexically_normal().string();
    }

private:
    void* handle_;
};

}  // namespace

std::unique_ptr<DynamicLibrary> DynamicLibrary::open(const std::string& path, std::string& error) {
    // Every symbol bound now, so that a library missing one of its own dependencies fails here
    // rather than at the first call; kept local, so that its names never shadow ours.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* reason = ::dlerror();
        error = reason != nullptr ? reason : path + ": cannot be loaded";
        return nullptr;
    }
    return std::make_unique<PosixLibrary>(handle);
}

}  // namespace talvane
