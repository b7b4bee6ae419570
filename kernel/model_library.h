// A compiled model library opened as the host opens it: dlopen, `elab_funcs` by name, and the
// manifest beside it (libNAME.so -> NAME.json in the same directory).
#pragma once

#include <stdexcept>
#include <string>

#include "common/manifest.h"
#include "host/descriptor.h"

namespace simhost {

// The library cannot be opened or has no descriptor; what() is one line.
class ModelLoadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ModelLibrary {
public:
    // Opens `library_path` and reads its manifest (ModelLoadError, ManifestError).
    explicit ModelLibrary(const std::string &library_path);
    // With a manifest given explicitly.
    ModelLibrary(const std::string &library_path, const std::string &manifest_path);
    ~ModelLibrary();
    ModelLibrary(const ModelLibrary &) = delete;
    ModelLibrary &operator=(const ModelLibrary &) = delete;

    const model_descriptor &descriptor() const { return *descriptor_; }
    const Manifest &manifest() const { return manifest_; }
    const std::string &path() const { return path_; }
    const std::string &manifest_path() const { return manifest_path_; }

    // "libpin_delay.so+0x1234" for an address inside the library, else the address.
    std::string describe_address(const void *address) const;

    // Whether `address` lies in an executable segment of the library (an entry point may be
    // called), or [address, address + size) in one of its loaded segments (may be read).
    bool is_code(const void *address) const;
    bool is_data(const void *address, size_t size) const;
    // Entry `index` of the real or AC subprogram table, checked to be code of the library
    // (ModelLoadError if not): a manifest cannot make the host call what is not an entry point.
    const void *subprogram_entry(bool ac, size_t index) const;

private:
    void check_descriptor() const;
    // Binds the library's imports of exit, _exit, _Exit, quick_exit, abort and cbrt to the
    // host's (model_library_imports.cpp).
    void bind_host_imports();
    const void *handle_anchor() const;

    void *handle_ = nullptr;
    const model_descriptor *descriptor_ = nullptr;
    std::string path_;
    std::string manifest_path_;
    Manifest manifest_;
};

// Whether [address, address + size) lies in one loaded segment of a shared object or the
// program, an executable one when `code`. With `anchor`, only the object holding `anchor`
// counts.
bool in_loaded_segment(const void *address, size_t size, bool code, const void *anchor = nullptr);

// The manifest path beside a library: DIR/libNAME.so, DIR/libNAME.so.1 -> DIR/NAME.json,
// DIR/libNAME-1.0.so -> DIR/NAME-1.0.json.
std::string manifest_path_for(const std::string &library_path);

// The model built with the project: looked for relative to the running executable, in the
// build tree and then where it is installed; "" when neither exists.
std::string default_model_path();

}  // namespace simhost
