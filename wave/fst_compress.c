/* zlib's compress2 for GTKWave's FST library, at level 4 at most: the library packs each
 * block's time table at level 9, which on the varints of a long run's times costs as much as
 * the rest of the writing together and saves a percent of the file. */
#include <zlib.h>

int simhost_fst_compress2(Bytef *dest, uLongf *dest_len, const Bytef *source, uLong source_len, int level)
{
    return compress2(dest, dest_len, source, source_len, level > 4 ? 4 : level);
}
