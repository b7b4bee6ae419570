// How the stimulus readers store an event into the ring the simulation takes it from.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "common/batch_ring.h"
#include "common/stimulus_event.h"

namespace simhost {

// *at = {step, delta, signal, value, line}, in streaming stores (the ring's consumer reads it).
inline void store_event(StimulusEvent *at, int64_t step, uint32_t delta, int32_t signal, uint64_t value,
                        uint64_t line)
{
    static_assert(std::endian::native == std::endian::little && sizeof(StimulusEvent) == 32 &&
                  offsetof(StimulusEvent, delta) == 8 && offsetof(StimulusEvent, signal) == 12 &&
                  offsetof(StimulusEvent, value) == 16 && offsetof(StimulusEvent, line) == 24);
    char *const p = reinterpret_cast<char *>(at);
    stream_word(p, static_cast<uint64_t>(step));
    stream_word(p + 8, delta | uint64_t{static_cast<uint32_t>(signal)} << 32);
    stream_word(p + 16, value);
    stream_word(p + 24, line);
}

}  // namespace simhost
