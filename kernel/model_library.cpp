#include "kernel/model_library.h"

#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <unistd.h>

#include <bit>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

namespace simhost {

namespace fs = std::filesystem;

namespace {

struct SegmentQuery {
    uintptr_t anchor, begin, end;
    bool code;
    bool found;
};

// [begin, end) inside a loaded segment of the object `info` describes.
bool in_segment(const dl_phdr_info *info, uintptr_t begin, uintptr_t end, bool code)
{
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr) &ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD || (code && !(ph.p_flags & PF_X)) || !(ph.p_flags & PF_R))
            continue;
        const uintptr_t lo = info->dlpi_addr + ph.p_vaddr, hi = lo + ph.p_memsz;
        if (begin >= lo && end <= hi && begin < end)
            return true;
    }
    return false;
}

int check_object(dl_phdr_info *info, size_t, void *data)
{
    auto *q = static_cast<SegmentQuery *>(data);
    if (q->anchor && !in_segment(info, q->anchor, q->anchor + 1, false))
        return 0;
    q->found = in_segment(info, q->begin, q->end, q->code);
    return q->anchor ? 1 : q->found;  // the anchor's object decides alone
}

// A word of the model library that in_loaded_segment found mapped; a table carries no length,
// so the word may lie past the end of the object that holds the table, which AddressSanitizer
// would report.
__attribute__((no_sanitize("address"))) const void *read_mapped_word(const void *const *slot) { return *slot; }

// The program headers of an ELF file of either class, held against the file's size: the
// loader maps every loadable segment from the file, and a page it maps past the end of the file
// faults (SIGBUS) when touched, inside dlopen. A file that is no ELF object of this machine
// is left to dlopen's own message.
template <typename Ehdr, typename Phdr>
void check_segments_within(const std::string &path, std::ifstream &in, uint64_t file_size)
{
    Ehdr eh{};
    if (file_size < sizeof eh || !in.seekg(0).read(reinterpret_cast<char *>(&eh), sizeof eh))
        return;
    if (eh.e_phnum == 0 || eh.e_phentsize != sizeof(Phdr))
        return;
    const uint64_t table_end = uint64_t{eh.e_phoff} + uint64_t{eh.e_phnum} * sizeof(Phdr);
    const auto truncated = [&](const std::string &what, uint64_t end) {
        return ModelLoadError(path + ": not a whole model library (truncated?): " + what + " ends at byte " +
                              std::to_string(end) + ", beyond the file's " + std::to_string(file_size) + " bytes");
    };
    if (table_end > file_size)
        throw truncated("the program header table", table_end);
    std::vector<Phdr> ph(eh.e_phnum);
    if (!in.seekg(static_cast<std::streamoff>(eh.e_phoff))
             .read(reinterpret_cast<char *>(ph.data()), static_cast<std::streamsize>(ph.size() * sizeof(Phdr))))
        throw ModelLoadError(path + ": cannot read the model library's program headers");
    for (size_t i = 0; i < ph.size(); ++i) {
        // Offsets and sizes are at most 64 bits each: their sum cannot wrap in 128 bits, nor
        // in 64 for an ELF32 file; in ELF64 a sum that wraps lies beyond any file.
        const uint64_t offset = ph[i].p_offset, size = ph[i].p_filesz, end = offset + size;
        if (ph[i].p_type == PT_LOAD && (end < offset || end > file_size))
            throw truncated("loadable segment " + std::to_string(i) + " (offset " + std::to_string(offset) +
                                ", " + std::to_string(size) + " bytes)",
                            end < offset ? UINT64_MAX : end);
    }
}

void check_elf_file(const std::string &path)
{
    std::error_code ec;
    const uint64_t size = fs::file_size(path, ec);
    std::ifstream in(path, std::ios::binary);
    unsigned char ident[EI_NIDENT] = {};
    if (ec || !in || !in.read(reinterpret_cast<char *>(ident), sizeof ident) ||
        std::memcmp(ident, ELFMAG, SELFMAG) != 0 || ident[EI_DATA] != (std::endian::native == std::endian::little ? ELFDATA2LSB : ELFDATA2MSB))
        return;
    if (ident[EI_CLASS] == ELFCLASS64)
        check_segments_within<Elf64_Ehdr, Elf64_Phdr>(path, in, size);
    else if (ident[EI_CLASS] == ELFCLASS32)
        check_segments_within<Elf32_Ehdr, Elf32_Phdr>(path, in, size);
}

// A file that is not an ELF object is no model library (README.md): said before its manifest is
// looked for. One that cannot be read is left to the loader's message.
void refuse_non_elf(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    char magic[SELFMAG] = {};
    if (!in.is_open() || (in.read(magic, SELFMAG) && std::memcmp(magic, ELFMAG, SELFMAG) == 0))
        return;
    throw ModelLoadError(path + ": not a model library: not an ELF shared object (a model library is the libNAME.so "
                                "a model compiler builds)");
}

}  // namespace

bool in_loaded_segment(const void *address, size_t size, bool code, const void *anchor)
{
    const auto begin = reinterpret_cast<uintptr_t>(address);
    if (!address || size == 0 || begin + size < begin)
        return false;
    SegmentQuery q{reinterpret_cast<uintptr_t>(anchor), begin, begin + size, code, false};
    dl_iterate_phdr(check_object, &q);
    return q.found;
}

std::string manifest_path_for(const std::string &library_path)
{
    const fs::path lib(library_path);
    std::string stem = lib.filename().string();
    // The name ends at the ".so" that ends the file name or comes before its version
    // (libNAME.so, libNAME.so.1.2); a name with no such ".so" loses its last extension only.
    size_t end = std::string::npos;
    for (size_t at = stem.find(".so"); at != std::string::npos && end == std::string::npos; at = stem.find(".so", at + 1))
        if (at > 0 && (at + 3 == stem.size() || stem[at + 3] == '.'))
            end = at;
    if (end == std::string::npos)
        if (const size_t dot = stem.rfind('.'); dot != std::string::npos && dot > 0)
            end = dot;
    if (end != std::string::npos)
        stem.erase(end);
    if (stem.rfind("lib", 0) == 0 && stem.size() > 3)
        stem.erase(0, 3);
    return (lib.parent_path() / (stem + ".json")).string();
}

namespace {

// The manifest beside the library, which must be there.
std::string default_manifest(const std::string &library_path)
{
    std::string path = manifest_path_for(library_path);
    std::error_code ec;
    if (fs::is_regular_file(library_path, ec))
        refuse_non_elf(library_path);
    if (!fs::exists(fs::symlink_status(path, ec)) && fs::is_regular_file(library_path, ec))
        throw ManifestError(path + ": no manifest beside the model library " + library_path +
                            " (the manifest of libNAME.so is NAME.json; name another with --manifest)");
    return path;
}

}  // namespace

ModelLibrary::ModelLibrary(const std::string &library_path)
    : ModelLibrary(library_path, default_manifest(library_path))
{
}

ModelLibrary::ModelLibrary(const std::string &library_path, const std::string &manifest_path)
    : path_(library_path), manifest_path_(manifest_path)
{
    std::error_code ec;
    if (!fs::is_regular_file(library_path, ec))
        throw ModelLoadError(library_path + (fs::exists(library_path, ec) ? ": not a model library (not a regular file)"
                                                                          : ": no such model library"));
    refuse_non_elf(library_path);
    manifest_ = load_manifest(manifest_path);
    check_elf_file(library_path);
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
    try {
        check_descriptor();
        bind_host_imports();
    } catch (...) {
        dlclose(handle_);
        throw;
    }
}

// The descriptor is read and its slot 0 called: it must be a data object of its own size in
// this library, and the elaboration function code of this library.
void ModelLibrary::check_descriptor() const
{
    Dl_info info{};
    void *entry = nullptr;
    if (!dladdr1(descriptor_, &info, &entry, RTLD_DL_SYMENT) || !entry)
        throw ModelLoadError(path_ + ": elab_funcs is not a symbol of the library");
    const auto *sym = static_cast<const ElfW(Sym) *>(entry);
    const unsigned type = ELF64_ST_TYPE(sym->st_info);  // the same bits in ELF32
    if (type != STT_OBJECT)
        throw ModelLoadError(path_ + ": elab_funcs is " + (type == STT_FUNC ? "a function" : "not a data object") +
                             ", not a model descriptor");
    // At least its size: AddressSanitizer counts the red zone after a global in its size.
    if (sym->st_size < sizeof(model_descriptor))
        throw ModelLoadError(path_ + ": elab_funcs is " + std::to_string(static_cast<uint64_t>(sym->st_size)) +
                             " bytes, smaller than a model descriptor (" + std::to_string(sizeof(model_descriptor)) +
                             " bytes)");
    if (!in_loaded_segment(descriptor_, sizeof(model_descriptor), false, handle_anchor()))
        throw ModelLoadError(path_ + ": elab_funcs does not lie in the model library");
    if (!is_code(reinterpret_cast<const void *>(descriptor_->elaborate)))
        throw ModelLoadError(path_ + ": elab_funcs slot 0 (the elaboration function) " +
                             describe_address(reinterpret_cast<const void *>(descriptor_->elaborate)) +
                             " is not code of the model library");
}

// An address inside the library itself: the first loaded segment of its link map.
const void *ModelLibrary::handle_anchor() const
{
    link_map *map = nullptr;
    if (dlinfo(handle_, RTLD_DI_LINKMAP, &map) != 0 || !map)
        return nullptr;
    return reinterpret_cast<const void *>(map->l_ld);  // the dynamic section, always loaded
}

bool ModelLibrary::is_code(const void *address) const
{
    const void *anchor = handle_anchor();
    return anchor && in_loaded_segment(address, 1, true, anchor);
}

bool ModelLibrary::is_data(const void *address, size_t size) const
{
    const void *anchor = handle_anchor();
    return anchor && in_loaded_segment(address, size, false, anchor);
}

const void *ModelLibrary::subprogram_entry(bool ac, size_t index) const
{
    const char *which = ac ? "AC" : "real";
    const void *table = ac ? descriptor_->ac_subprograms : descriptor_->real_subprograms;
    if (!table)
        throw ModelLoadError(path_ + ": the " + which + " subprogram table (slot " + (ac ? "3" : "2") + ") is NULL");
    const auto *slot = static_cast<const void *const *>(table) + index;
    const std::string entry = std::string("entry ") + std::to_string(index) + " of the " + which + " subprogram table";
    if (index > (SIZE_MAX >> 4) || !is_data(slot, sizeof *slot))
        throw ModelLoadError(path_ + ": " + entry + " lies outside the model library (does the manifest list more "
                                     "subprograms than the model has?)");
    const void *const fn = read_mapped_word(slot);
    if (!fn)
        throw ModelLoadError(path_ + ": " + entry + " is NULL (does the manifest list more subprograms than the model "
                                     "has?)");
    if (!is_code(fn))
        throw ModelLoadError(path_ + ": " + entry + " (" + describe_address(fn) +
                             ") is not code of the model library (does the manifest list more subprograms than "
                             "the model has?)");
    return fn;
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
