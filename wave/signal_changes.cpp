/*
 * Keeps one signal's history in parallel arrays, a time beside a code or a double, and drops
 * values that bring no change; comparison is by bit pattern, so 0.0 and -0.0 differ.
 */
#include "wave/signal_changes.h"

#include <bit>

namespace simhost {

uint64_t SignalChanges::last_bits() const
{
    return real ? std::bit_cast<uint64_t>(reals.back()) : codes.back();
}

void SignalChanges::append(int64_t time_fs, uint64_t bits)
{
    ++revision;
    const auto put = [&](size_t i) {
        if (real)
            reals[i] = std::bit_cast<double>(bits);
        else
            codes[i] = static_cast<uint8_t>(bits);
    };
    if (!times.empty() && times.back() == time_fs) {
        // The value at the end of this time step replaces the one seen while it was open.
        put(times.size() - 1);
        const size_t n = times.size();
        // With 0 at 5 fs and 1 at 10 fs, a 0 given again at 10 fs would leave two equal
        // neighbours, so the entry at 10 goes.
        const bool back_to_previous = n >= 2 && (real ? std::bit_cast<uint64_t>(reals[n - 2]) : codes[n - 2]) == bits;
        if (back_to_previous) {
            times.pop_back();
            real ? reals.pop_back() : codes.pop_back();
        }
        return;
    }
    if (!times.empty() && last_bits() == bits) {
        // The arrays stay as they were, so the count goes back.
        --revision;
        return;
    }
    times.push_back(time_fs);
    if (real)
        reals.push_back(std::bit_cast<double>(bits));
    else
        codes.push_back(static_cast<uint8_t>(bits));
}

size_t SignalChanges::bytes() const
{
    return times.capacity() * sizeof(int64_t) + codes.capacity() + reals.capacity() * sizeof(double);
}

}  // namespace simhost
