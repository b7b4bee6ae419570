// Everything written so far to a temporary file that is still being written: read from its
// start, then left at its end for the writer to go on.
#pragma once

#include <cstdio>
#include <string>

namespace fake {

inline std::string contents(std::FILE *f)
{
    std::fflush(f);
    std::rewind(f);
    std::string s;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
        s.append(buf, n);
    std::fseek(f, 0, SEEK_END);
    return s;
}

}  // namespace fake
