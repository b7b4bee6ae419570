/* zlib's compress2 for GTKWave's FST library, at level 4 at most: the library packs each
 * block's time table at level 9, which on the varints of a long run's times costs as much as
 * the rest of the writing together and saves a percent of the file. The library's calls come
 * here by the linker's --wrap=compress2 in what links fstapi_writer (cmake/fstapi.cmake);
 * __real_compress2 is zlib's. */
#include <zlib.h>

int __real_compress2(Bytef *dest, uLongf *dest_len, const Bytef *source, uLong source_len, int level);

int __wrap_compress2(Bytef *dest, uLongf *dest_len, const Bytef *source, uLong source_len, int level)
{
    return __real_compress2(dest, dest_len, source, source_len, level > 4 ? 4 : level);
}
