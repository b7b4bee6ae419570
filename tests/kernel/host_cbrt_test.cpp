// The cbrt a model imports by its C name binds to the host's, libsimhost's correctly rounded
// cube root, not the C library's: the model's own relocation for cbrt, read from its loaded
// image once ModelLibrary has bound it, and the value it gives where the C library's cbrt is
// an ulp off.
#include <dlfcn.h>
#include <link.h>

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "kernel/model_library.h"
#include "tests/support/double_bits.h"

namespace {

using cbrt_fn = double (*)(double);

// What the relocations of the loaded library `map` bound the symbol `name` to.
cbrt_fn bound_function(const link_map *map, const char *name)
{
    auto address = [&](ElfW(Addr) p) { return p < map->l_addr ? p + map->l_addr : p; }; // adjusted or not
    const ElfW(Sym) *symtab = nullptr;
    const char *strtab = nullptr;
    ElfW(Addr) tables[2] = {0, 0};
    size_t sizes[2] = {0, 0};
#if defined(__x86_64__)
    const ElfW(Sxword) rel_tag = DT_RELA, rel_size_tag = DT_RELASZ;
    using Rel = ElfW(Rela);
#define REL_SYM ELF64_R_SYM
#else
    const ElfW(Sword) rel_tag = DT_REL, rel_size_tag = DT_RELSZ;
    using Rel = ElfW(Rel);
#define REL_SYM ELF32_R_SYM
#endif
    for (const ElfW(Dyn) *d = map->l_ld; d->d_tag != DT_NULL; ++d) {
        if (d->d_tag == DT_SYMTAB)
            symtab = reinterpret_cast<const ElfW(Sym) *>(address(d->d_un.d_ptr));
        else if (d->d_tag == DT_STRTAB)
            strtab = reinterpret_cast<const char *>(address(d->d_un.d_ptr));
        else if (d->d_tag == DT_JMPREL)
            tables[0] = address(d->d_un.d_ptr);
        else if (d->d_tag == DT_PLTRELSZ)
            sizes[0] = d->d_un.d_val;
        else if (d->d_tag == rel_tag)
            tables[1] = address(d->d_un.d_ptr);
        else if (d->d_tag == rel_size_tag)
            sizes[1] = d->d_un.d_val;
    }
    if (!symtab || !strtab)
        return nullptr;
    for (int t = 0; t < 2; ++t) {
        const Rel *rel = reinterpret_cast<const Rel *>(tables[t]);
        for (size_t i = 0; rel && i < sizes[t] / sizeof(Rel); ++i)
            if (std::strcmp(strtab + symtab[REL_SYM(rel[i].r_info)].st_name, name) == 0)
                return *reinterpret_cast<cbrt_fn *>(map->l_addr + rel[i].r_offset);
    }
#undef REL_SYM
    return nullptr;
}

TEST(HostCbrt, TheModelsCbrtIsTheHostsCorrectlyRoundedOne)
{
    simhost::ModelLibrary library(PIN_DELAY_LIBRARY, PIN_DELAY_MANIFEST);
    void *handle = dlopen(PIN_DELAY_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(handle, nullptr);
    link_map *map = nullptr;
    ASSERT_EQ(dlinfo(handle, RTLD_DI_LINKMAP, &map), 0);
    const cbrt_fn bound = bound_function(map, "cbrt");
    ASSERT_NE(bound, nullptr) << "the model imports no cbrt";
    Dl_info info{};
    ASSERT_NE(dladdr(reinterpret_cast<void *>(bound), &info), 0);
    EXPECT_NE(std::string(info.dli_fname).find("libsimhost"), std::string::npos)
        << "cbrt bound to " << info.dli_fname << ", not libsimhost";
    // correctly rounded (MPFR) where the C library's cbrt gives the double an ulp away
    const struct {
        double x, want;
    } rows[] = {{0x1.3a53c0fa35c93p+2, 0x1.b326d1084932fp+0},
                {0x1.2f6781cb8b741p+1, 0x1.5555098fd1b27p+0},
                {-0x1.486d9748af2d5p+2, -0x1.b990516a5f39cp+0},
                {-27.0, -3.0},
                {0x1p-1074, 0x1p-358}};
    for (const auto &r : rows)
        EXPECT_SAME_DOUBLE(bound(r.x), r.want) << "cbrt(" << fake::hex(r.x) << ")";
    dlclose(handle);
}

} // namespace
