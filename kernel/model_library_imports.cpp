// The model's own imports of a few C library functions, bound to the host's versions once the
// library is loaded: exit, _exit, _Exit, quick_exit and abort end the model call as a
// ModelFault (model_guard.cpp), and cbrt is the host's correctly rounded cube root.
//
// The loader has bound those imports by name in the global scope, where the C library comes
// first under a host program that loads it before libsimhost (Python), and where the program's
// own exit is the model's too. Each relocation of the model library that names one of them is
// rewritten in the model's image: its GOT entry (or data word) then holds the host's function.
// Only the model's relocations change, so the host's own calls (libstdc++'s terminate calling
// abort, the program's exit) and every other library keep the C library's functions. Neither
// RTLD_DEEPBIND (which makes the model prefer its own dependencies, the C library among them)
// nor a dlmopen namespace (a second C library, and no host interface to resolve against) nor
// an audit library (LD_AUDIT, which only the environment of a new process can name) does this
// for a library opened inside a running program.
#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ac/ac_internal.h"
#include "kernel/kernel_impl.h"
#include "kernel/model_library.h"

namespace simhost {

namespace {

// The imports bound to the host, by their C names.
struct HostImport {
    const char *name;
    void *function;
};
const HostImport host_imports[] = {
    {"exit", reinterpret_cast<void *>(&model_exit)},
    {"_exit", reinterpret_cast<void *>(&model_underscore_exit)},
    {"_Exit", reinterpret_cast<void *>(&model_underscore_Exit)},
    {"quick_exit", reinterpret_cast<void *>(&model_quick_exit)},
    {"abort", reinterpret_cast<void *>(&model_abort)},
    {"cbrt", reinterpret_cast<void *>(&__acm_cbrt)},
};

const HostImport *host_import(const char *name)
{
    for (const HostImport &h : host_imports)
        if (std::strcmp(h.name, name) == 0)
            return &h;
    return nullptr;
}

#if defined(__x86_64__)
using Rel = ElfW(Rela);
constexpr bool rela = true;
constexpr uint32_t r_slot[] = {R_X86_64_JUMP_SLOT, R_X86_64_GLOB_DAT};
constexpr uint32_t r_word = R_X86_64_64;
inline uint32_t rel_sym(const Rel &r) { return ELF64_R_SYM(r.r_info); }
inline uint32_t rel_type(const Rel &r) { return ELF64_R_TYPE(r.r_info); }
inline intptr_t rel_addend(const Rel &r, uintptr_t) { return static_cast<intptr_t>(r.r_addend); }
#elif defined(__i386__)
using Rel = ElfW(Rel);
constexpr bool rela = false;
constexpr uint32_t r_slot[] = {R_386_JMP_SLOT, R_386_GLOB_DAT};
constexpr uint32_t r_word = R_386_32;
inline uint32_t rel_sym(const Rel &r) { return ELF32_R_SYM(r.r_info); }
inline uint32_t rel_type(const Rel &r) { return ELF32_R_TYPE(r.r_info); }
// The implicit addend is gone once relocated: what the word holds past the symbol it names.
inline intptr_t rel_addend(const Rel &, uintptr_t word)
{
    Dl_info info{};
    return dladdr(reinterpret_cast<void *>(word), &info) && info.dli_saddr
               ? static_cast<intptr_t>(word - reinterpret_cast<uintptr_t>(info.dli_saddr))
               : 0;
}
#endif

// A word of the model's image to rewrite.
struct Patch {
    uintptr_t *where;
    uintptr_t value;
};

struct Segments {
    uintptr_t base;
    const char *name;
    const ElfW(Phdr) *phdr = nullptr;
    ElfW(Half) phnum = 0;
};

int find_segments(dl_phdr_info *info, size_t, void *data)
{
    auto *s = static_cast<Segments *>(data);
    if (info->dlpi_addr != s->base || !info->dlpi_name || std::strcmp(info->dlpi_name, s->name) != 0)
        return 0;
    s->phdr = info->dlpi_phdr;
    s->phnum = info->dlpi_phnum;
    return 1;
}

// The protection the page at `address` has after loading: its segment's, read-only within the
// segment the loader protects after relocation (PT_GNU_RELRO); -1 outside the library's
// loaded segments.
int page_protection(const Segments &seg, uintptr_t address)
{
    int prot = -1;
    for (ElfW(Half) i = 0; i < seg.phnum; ++i) {
        const ElfW(Phdr) &ph = seg.phdr[i];
        const uintptr_t lo = seg.base + ph.p_vaddr, hi = lo + ph.p_memsz;
        if (address < lo || address >= hi)
            continue;
        if (ph.p_type == PT_GNU_RELRO && address + sizeof(uintptr_t) <= hi)
            return PROT_READ;
        if (ph.p_type == PT_LOAD && address + sizeof(uintptr_t) <= hi)
            prot = (ph.p_flags & PF_R ? PROT_READ : 0) | (ph.p_flags & PF_W ? PROT_WRITE : 0) |
                   (ph.p_flags & PF_X ? PROT_EXEC : 0);
    }
    return prot;
}

}  // namespace

void ModelLibrary::bind_host_imports()
{
#if defined(__x86_64__) || defined(__i386__)
    link_map *map = nullptr;
    if (dlinfo(handle_, RTLD_DI_LINKMAP, &map) != 0 || !map)
        throw ModelLoadError(path_ + ": cannot read the model library's link map: " + dlerror());
    // The loader has relocated the dynamic section's addresses in place, or not (an address
    // below the load address is still an offset).
    const auto address = [&](ElfW(Addr) p) { return p < map->l_addr ? p + map->l_addr : p; };
    const ElfW(Sym) *symtab = nullptr;
    const char *strtab = nullptr;
    size_t strsz = 0;
    uintptr_t tables[2] = {0, 0};
    size_t sizes[2] = {0, 0};
    bool plt_rela = rela;
    const ElfW(Sxword) rel_tag = rela ? DT_RELA : DT_REL, rel_size_tag = rela ? DT_RELASZ : DT_RELSZ;
    for (const ElfW(Dyn) *d = map->l_ld; d->d_tag != DT_NULL; ++d) {
        switch (d->d_tag) {
        case DT_SYMTAB: symtab = reinterpret_cast<const ElfW(Sym) *>(address(d->d_un.d_ptr)); break;
        case DT_STRTAB: strtab = reinterpret_cast<const char *>(address(d->d_un.d_ptr)); break;
        case DT_STRSZ: strsz = d->d_un.d_val; break;
        case DT_JMPREL: tables[0] = address(d->d_un.d_ptr); break;
        case DT_PLTRELSZ: sizes[0] = d->d_un.d_val; break;
        case DT_PLTREL: plt_rela = d->d_un.d_val == DT_RELA; break;
        default:
            if (d->d_tag == rel_tag)
                tables[1] = address(d->d_un.d_ptr);
            else if (d->d_tag == rel_size_tag)
                sizes[1] = d->d_un.d_val;
        }
    }
    if (!symtab || !strtab)
        return;  // no dynamic symbols: nothing is imported
    if (sizes[0] && plt_rela != rela)
        throw ModelLoadError(path_ + ": the model library's PLT relocations are not of this platform's kind");

    std::vector<Patch> patches;
    for (int t = 0; t < 2; ++t) {
        const Rel *rel = reinterpret_cast<const Rel *>(tables[t]);
        for (size_t i = 0; rel && i < sizes[t] / sizeof(Rel); ++i) {
            const ElfW(Sym) &sym = symtab[rel_sym(rel[i])];
            if (rel_sym(rel[i]) == 0 || sym.st_shndx != SHN_UNDEF || sym.st_name >= strsz)
                continue;  // not an import
            const HostImport *h = host_import(strtab + sym.st_name);
            if (!h)
                continue;
            auto *where = reinterpret_cast<uintptr_t *>(map->l_addr + rel[i].r_offset);
            const uint32_t type = rel_type(rel[i]);
            if (type == r_slot[0] || type == r_slot[1])
                patches.push_back({where, reinterpret_cast<uintptr_t>(h->function)});
            else if (type == r_word)
                patches.push_back({where, reinterpret_cast<uintptr_t>(h->function) +
                                              static_cast<uintptr_t>(rel_addend(rel[i], *where))});
            else  // a call relocated in the code itself (a text relocation)
                throw ModelLoadError(path_ + ": the model library's reference to " + h->name +
                                     " (relocation type " + std::to_string(type) +
                                     ") cannot be bound to the host's; build it as position-independent code");
        }
    }
    if (patches.empty())
        return;
    Segments seg{map->l_addr, map->l_name};
    dl_iterate_phdr(find_segments, &seg);
    if (!seg.phdr)
        throw ModelLoadError(path_ + ": cannot find the model library's segments");
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    for (const Patch &p : patches) {
        const uintptr_t at = reinterpret_cast<uintptr_t>(p.where);
        void *first = reinterpret_cast<void *>(at & ~(page - 1));
        const size_t length = ((at + sizeof(uintptr_t) + page - 1) & ~(page - 1)) - (at & ~(page - 1));
        const int prot = page_protection(seg, at);
        if (prot < 0)
            throw ModelLoadError(path_ + ": a relocation of the model library lies outside it");
        if (!(prot & PROT_WRITE) && mprotect(first, length, prot | PROT_WRITE) != 0)
            throw ModelLoadError(path_ + ": cannot bind the model's imports to the host: " + std::strerror(errno));
        *p.where = p.value;
        if (!(prot & PROT_WRITE) && mprotect(first, length, prot) != 0)
            throw ModelLoadError(path_ + ": cannot bind the model's imports to the host: " + std::strerror(errno));
    }
#endif
}

}  // namespace simhost
