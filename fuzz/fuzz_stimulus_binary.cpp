// libFuzzer entry point: fuzzcheck::check_stimulus_binary on each input.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzcheck::check_stimulus_binary(std::string_view(reinterpret_cast<const char *>(data), size));
    return 0;
}
