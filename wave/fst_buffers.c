/* The FST library's temporary buffers, in memory. The library keeps four of them in files
 * from tmpfile() and reads them back through mmap; a write that fails (a full /tmp) goes
 * unnoticed, and the mapping then reaches past the end of the short file: SIGBUS. What links
 * fstapi_writer (cmake/fstapi.cmake) links the library's tmpfile() calls here
 * (--wrap=tmpfile), which makes each an anonymous memory file: no directory to fill. */
#define _GNU_SOURCE
#include <stdio.h>
#include <sys/mman.h>
#include <unistd.h>

FILE *__real_tmpfile(void);

FILE *__wrap_tmpfile(void)
{
    const int fd = memfd_create("simhost-fst-buffer", MFD_CLOEXEC);
    if (fd < 0)
        return __real_tmpfile();
    FILE *f = fdopen(fd, "w+b");
    if (!f)
        close(fd);
    return f;
}
