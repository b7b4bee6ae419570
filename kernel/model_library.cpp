#include "kernel/model_library.h"

#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>

namespace simhost {

namespace fs = std::filesystem;

std::string manifest_path_for(const std::string &library_path)
{
    const fs::path lib(library_path);
    std::string stem = lib.filename().string();
    if (const auto dot = stem.find('.'); dot != std::string::npos)
        stem.erase(dot);
    if (stem.rfind("lib", 0) == 0 && stem.size() > 3)
        stem.erase(0, 3);
    return (lib.parent_path() / (stem + ".json")).string();
}

ModelLibrary::ModelLibrary(const std::string &library_path)
    : ModelLibrary(library_path, manifest_path_for(library_path))
{
}

ModelLibrary::ModelLibrary(const std::string &library_path, const std::string &manifest_path)
    : path_(library_path), manifest_path_(manifest_path)
{
    std::error_code ec;
    if (!fs::is_regular_file(library_path, ec))
        throw ModelLoadError(library_path + ": no such model library");
    manifest_ = load_manifest(manifest_path);
    // dlopen searches the library path for a name without a slash: keep the file named.
    const std::string open_path = library_path.find('/') == std::string::npos ? "./" + library_path : library_path;
    handle_ = dlopen(open_path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_)
        throw ModelLoadError(library_path + ": cannot load the model library: " + dlerror());
    descriptor_ = static_cast<const model_descriptor *>(dlsym(handle_, "elab_funcs"));
    if (!descriptor_) {
        dlclose(handle_);
        throw ModelLoadError(library_path + ": the library exports no elab_funcs descriptor");
    }
}

ModelLibrary::~ModelLibrary()
{
    if (handle_)
        dlclose(handle_);
}

std::string ModelLibrary::describe_address(const void *address) const
{
    char buf[64];
    Dl_info info{};
    if (address && dladdr(address, &info) && info.dli_fbase) {
        const std::string file = info.dli_fname ? fs::path(info.dli_fname).filename().string() : "?";
        std::snprintf(buf, sizeof buf, "+0x%zx",
                      static_cast<size_t>(static_cast<const char *>(address) - static_cast<const char *>(info.dli_fbase)));
        return file + buf;
    }
    std::snprintf(buf, sizeof buf, "%p", address);
    return buf;
}

std::string default_model_path()
{
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec)
        return "";
    for (const char *rel : {SIMHOST_DEFAULT_MODEL_BUILD, SIMHOST_DEFAULT_MODEL_INSTALLED}) {
        const fs::path candidate = (exe.parent_path() / rel).lexically_normal();
        if (fs::is_regular_file(candidate, ec))
            return candidate.string();
    }
    return "";
}

}  // namespace simhost
