/*
 * Decodes a binary stimulus from a mapped file, a stream or bytes in memory into checked events.
 * The first read() parses the header, whose name table turns the signal index in each record into
 * a manifest signal; that call and later ones decode batches from the unread window between pos
 * and end, which refill() slides along for a stream. decode() takes the usual record on a fast
 * path and leaves the rest to decode_one(), which words the errors. Both share the previous time
 * and each signal's latest event, so records must be decoded once and in order. A fault is stored
 * as text and thrown after the events before it are delivered.
 */
#include "stimulus/stimulus_binary.h"

#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "common/quoting.h"
#include "common/sim_time.h"
#include "common/stimulus_binary_format.h"
#include "common/suggest.h"
#include "common/tables.h"
#include "stimulus/stimulus_store.h"

namespace simhost {

namespace sb = stimulus_binary;

// Without a cancel_fd there is no poll, and read() itself does the waiting. *doing is written on
// failure alone, so the caller gives it a starting value.
long read_available(int fd, int cancel_fd, char *buf, size_t n, const char **doing)
{
    if (cancel_fd >= 0) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {cancel_fd, POLLIN, 0}};
        while (::poll(fds, 2, -1) < 0)
            if (errno != EINTR) {
                *doing = "wait for";
                return -errno;
            }
        // Tested before the read, so cancelling wins when both descriptors are ready. Any event
        // counts, not just POLLIN: closing the write end of a cancel pipe ends the wait too.
        if (fds[1].revents != 0)
            throw StimulusCancelled();
    }
    ssize_t got;
    // A signal that interrupts the read before it has any data gives EINTR, which is no fault of
    // the input, so the read is tried again.
    while ((got = ::read(fd, buf, n)) < 0)
        if (errno != EINTR) {
            *doing = "read";
            return -errno;
        }
    return static_cast<long>(got);
}

namespace {

constexpr size_t block_size = 1 << 20;       // a stream's buffer
constexpr size_t release_bytes = 1u << 20;  // mapped pages read are given back by this many

// A little-endian field (the host is little-endian: store_event asserts it).
template <typename T>
T load(const char *p)
{
    // The copy avoids an unaligned access: p may point at any byte of the input.
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Changes ASCII letters alone and ignores the locale, so both sides of a name comparison fold the
// same way everywhere.
std::string lower(std::string_view s)
{
    std::string out(s);
    for (char &c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + ('a' - 'A'));
    return out;
}

std::string hex_bytes(const char *p, size_t n)
{
    std::string out;
    // Room for a space, two digits and the terminating null. The cast to unsigned char below keeps
    // a byte such as 0x89 from being sign-extended and printed as ffffff89.
    char b[4];
    for (size_t i = 0; i < n; i++) {
        std::snprintf(b, sizeof b, i ? " %02x" : "%02x", static_cast<unsigned char>(p[i]));
        out += b;
    }
    return out;
}

}  // namespace

struct BinaryStimulus::Impl {
    // One row of the name table, kept in the table's order so that a record's index addresses it
    // directly. A last_step of -1 equals no real step, since steps are never negative.
    struct Entry {
        std::string name;  // the manifest's spelling
        int32_t number;
        bool is_real;
        int64_t last_step = -1;  // its latest event, for the duplicate test
        uint32_t last_delta = 0;
        uint64_t last_record = 0;
    };

    std::string name;
    int64_t resolution;
    // A copy, so the caller's vector need not outlive the reader.
    const std::vector<StimulusSignal> signals;

    // Input: [data + pos, data + end). Mapped or given: all of it; a stream: a window of
    // `buffer` that refill() slides along.
    int fd = -1;
    int cancel_fd = -1;
    bool stream = false;
    char *map = nullptr;
    size_t map_size = 0;
    size_t released = 0;  // mapped bytes before this were given back
    std::vector<char> buffer;
    const char *data = nullptr;
    size_t pos = 0;
    size_t end = 0;
    bool at_eof = true;
    // Atomic so that progress can be asked for while another thread reads; relaxed order is enough
    // because no other data is published through it.
    std::atomic<uint64_t> done_bytes{0};

    bool header_read = false;
    bool end_checked = false;
    int64_t unit_fs = 1;
    // With a unit of 1000 fs this is 9223372036854775807 / 1000 = 9223372036854775. Checking a raw
    // step against it first is what keeps the later multiplications from overflowing.
    int64_t max_step = 0;  // the largest step whose femtoseconds fit in 64 bits
    // A unit of 1000 fs at a resolution of 10 fs gives 100. A unit of 10 fs at a resolution of
    // 1000 fs gives 0, and each record then needs its own divisibility test in decode_one().
    int64_t unit_steps = 0;  // unit_fs / resolution when a whole number, else 0
    uint64_t count = 0;
    std::vector<Entry> entries;

    uint64_t record = 0;  // records read
    // Starts below every valid step, so the first record passes the order test whatever its time.
    int64_t prev_step = -1;
    uint32_t prev_delta = 0;
    uint64_t prev_record = 0;
    // Once set it stays set: read() throws this same text on each later call and decodes nothing
    // more.
    std::string failure;

    Impl(std::string n, const std::vector<StimulusSignal> &s, int64_t res, int f, std::span<const char> given)
        : name(std::move(n)), resolution(res), signals(s), fd(f)
    {
        struct stat st {};
        // An empty file cannot be mapped, so a regular file that reports size 0 goes to the stream
        // path below, as does one whose mapping fails.
        if (fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
            static_cast<uint64_t>(st.st_size) <= SIZE_MAX) {
            // A file too large for the address space (a 32-bit build) is read as a stream.
            void *m = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
            if (m != MAP_FAILED) {
                map = static_cast<char *>(m);
                map_size = static_cast<size_t>(st.st_size);
                ::madvise(map, map_size, MADV_SEQUENTIAL);
                data = map;
                end = map_size;
                // Standard input may be a file read from somewhere past its start.
                const off_t at = ::lseek(fd, 0, SEEK_CUR);
                // The offset already lies past the bytes in `given`, which were read from this
                // descriptor, so they are counted back in: an offset of 100 with 16 bytes given
                // starts the input at byte 84 of the map.
                if (at > 0 && static_cast<size_t>(at) >= given.size())
                    pos = static_cast<size_t>(at) - given.size();
                return;
            }
        }
        if (fd >= 0) {
            stream = true;
            at_eof = false;
            // The given bytes are copied to the front of the buffer, so on this path they need not
            // outlive the constructor.
            buffer.resize(std::max(block_size, given.size()));
            std::memcpy(buffer.data(), given.data(), given.size());
            data = buffer.data();
            end = given.size();
        } else {
            data = given.data();
            end = given.size();
        }
    }

    // Unmaps the file but does not close fd, which stays the caller's.
    ~Impl()
    {
        if (map)
            ::munmap(map, map_size);
    }

    [[noreturn]] void fail_header(const std::string &what)
    {
        failure = name + ": " + what;
        throw StimulusError(failure);
    }

    // `at` is the record's number counted from 1, so the first record of the input is reported as
    // 1.
    [[noreturn]] void fail_at(uint64_t at, const std::string &what)
    {
        failure = name + ":" + std::to_string(at) + ": " + what;
        throw StimulusError(failure);
    }

    [[noreturn]] void fail_io(const char *doing, int err)
    {
        failure = name + ": cannot " + doing + ": " + std::strerror(err);
        throw StimulusError(failure);
    }

    // Reads more of a stream behind the unread rest; false at its end.
    bool refill()
    {
        if (!stream || at_eof)
            return false;
        // Moves the unread rest to the front to make room behind it: with pos 48 and end 60, 12
        // bytes move to offset 0 and new input lands at offset 12.
        if (pos > 0) {
            std::memmove(buffer.data(), buffer.data() + pos, end - pos);
            done_bytes.fetch_add(pos, std::memory_order_relaxed);
            end -= pos;
            pos = 0;
        }
        const char *doing = "read";
        // The buffer must have room left here, because asking for 0 bytes would return 0 and look
        // like the end of the input. The callers come with less unread than the buffer holds.
        const long got = read_available(fd, cancel_fd, buffer.data() + end, buffer.size() - end, &doing);
        if (got < 0)
            fail_io(doing, static_cast<int>(-got));
        end += static_cast<size_t>(got);
        at_eof = got == 0;
        return got > 0;
    }

    // At least n unread bytes, reading a stream for them: false if the input ends first.
    bool need(size_t n)
    {
        if (stream && buffer.size() < n)
            buffer.resize(n);
        // One refill may bring fewer bytes than are missing, as a pipe often does, hence the loop.
        while (end - pos < n)
            if (!refill())
                return false;
        return true;
    }

    // Checks the fixed part, then the name table, and moves pos past the header only when all of
    // it has passed. The magic comes first, so that some other kind of file is reported as such
    // and not by a meaningless version or size.
    void read_header()
    {
        if (!need(sb::fixed_header_bytes))
            fail_header("truncated header: " + std::to_string(end - pos) + " bytes, the fixed part alone takes " +
                        std::to_string(sb::fixed_header_bytes));
        const char *h = data + pos;
        if (std::memcmp(h, sb::magic, sizeof sb::magic) != 0)
            fail_header("bad magic " + hex_bytes(h, sizeof sb::magic) + " (expected " +
                        hex_bytes(sb::magic, sizeof sb::magic) +
                        "): not a binary stimulus, or one changed by a text-mode transfer");
        const auto ver = load<uint32_t>(h + 8);
        if (ver != sb::version)
            fail_header("binary stimulus version " + std::to_string(ver) + " is not supported (this reader reads version " +
                        std::to_string(sb::version) + ")");
        const auto header_bytes = load<uint32_t>(h + 12);
        const auto unit = load<int64_t>(h + 16);
        count = load<uint64_t>(h + 24);
        const auto nsig = load<uint32_t>(h + 32);
        const auto reserved = load<uint32_t>(h + 36);
        if (header_bytes < sb::fixed_header_bytes || header_bytes % 8 != 0)
            fail_header("bad header size " + std::to_string(header_bytes) + " (a multiple of 8, at least " +
                        std::to_string(sb::fixed_header_bytes) + ")");
        if (unit < 1)
            fail_header("bad time unit " + std::to_string(unit) + " fs (at least 1 fs)");
        if (reserved != 0)
            fail_header("reserved header field is " + std::to_string(reserved) + ", not 0");
        if (nsig > signals.size())
            fail_header("the name table has " + std::to_string(nsig) + " entries, more than the model's " +
                        std::to_string(signals.size()) + " signals");
        // Each entry names a distinct signal of the model: a table can be no longer than this.
        size_t longest = 0;
        for (const StimulusSignal &s : signals)
            longest = std::max(longest, s.name.size());
        // Each entry takes 8 bytes for kind and length plus its name padded to a multiple of 8: if
        // the longest name has 9 characters, that is 8 + 16 = 24 bytes, so three signals take at
        // most 72 beyond the fixed part. A damaged size field is thus refused before a stream is
        // read for it.
        const uint64_t most = sb::fixed_header_bytes + uint64_t{nsig} * (8 + (longest + 7) / 8 * 8);
        if (header_bytes > most)
            fail_header("header size " + std::to_string(header_bytes) + " is larger than a name table of " +
                        std::to_string(nsig) + " of this model's signals can take (" + std::to_string(most) + ")");
        if (!need(header_bytes))
            fail_header("truncated header: " + std::to_string(end - pos) + " bytes of its " +
                        std::to_string(header_bytes));
        h = data + pos;
        std::unordered_map<std::string, size_t> by_key;
        // Keys are lower case, so names match without regard to case; if two signals share a key,
        // emplace keeps the first.
        for (size_t i = 0; i < signals.size(); i++)
            by_key.emplace(lower(signals[i].name), i);
        // Indexed by position in `signals`; holds the table entry that named the signal, or -1
        // while none has.
        std::vector<int64_t> entry_of(signals.size(), -1);
        size_t off = sb::fixed_header_bytes;
        for (uint32_t k = 0; k < nsig; k++) {
            const std::string e = "name table entry " + std::to_string(k);
            // Must precede the length test further down, whose unsigned header_bytes - off - 8
            // would otherwise wrap to a huge number and let any length through.
            if (off + 8 > header_bytes)
                fail_header(e + " runs past the header's end (header size " + std::to_string(header_bytes) + ")");
            const auto kind = load<uint32_t>(h + off);
            const auto len = load<uint32_t>(h + off + 4);
            if (kind != sb::kind_std_ulogic && kind != sb::kind_real)
                fail_header(e + ": bad kind " + std::to_string(kind) + " (0 for std_ulogic, 1 for real)");
            if (len == 0)
                fail_header(e + ": empty name");
            // Subtracting from the header size, not adding to len, keeps a length near the 32-bit
            // limit from overflowing the test.
            if (len > header_bytes - off - 8)
                fail_header(e + ": its name of " + std::to_string(len) + " bytes runs past the header's end (header size " +
                            std::to_string(header_bytes) + ")");
            const std::string_view given(h + off + 8, len);
            // A name of 5 bytes is padded to 8, so its entry takes 16 bytes in all.
            off += 8 + (size_t{len} + 7) / 8 * 8;
            const std::string key = lower(given);
            const auto it = by_key.find(key);
            if (it == by_key.end()) {
                // Suggestions are drawn from the input ports alone, since any other signal would
                // be refused by the next test.
                std::vector<std::string> keys;
                for (const StimulusSignal &s : signals)
                    if (s.is_input)
                        keys.push_back(lower(s.name));
                const std::vector<std::string_view> views(keys.begin(), keys.end());
                const std::string near = nearest_name(key, views);
                std::string hint;
                for (const StimulusSignal &s : signals)
                    if (!near.empty() && lower(s.name) == near)
                        hint = "; did you mean " + s.name + "?";
                fail_header(e + ": unknown signal '" + excerpt(given) + "'" + hint);
            }
            const StimulusSignal &s = signals[it->second];
            if (!s.is_input)
                fail_header(e + ": '" + s.name + "' is not an input port");
            if (s.is_real != (kind == sb::kind_real))
                fail_header(e + ": '" + s.name + "' is a " + (s.is_real ? "real" : "std_ulogic") + " port, the entry gives " +
                            (s.is_real ? "std_ulogic" : "real") + " values");
            if (entry_of[it->second] >= 0)
                fail_header(e + ": '" + s.name + "' is named again (entry " + std::to_string(entry_of[it->second]) + ")");
            entry_of[it->second] = k;
            entries.push_back(Entry{s.name, s.number, s.is_real});
        }
        // Steps over the size the header states, which may be more than the names filled.
        pos += header_bytes;
        unit_fs = unit;
        max_step = INT64_MAX / unit;
        unit_steps = unit % resolution == 0 ? unit / resolution : 0;
        header_read = true;
    }

    // Gives a time for messages, with the delta cycle left out when it is 0. The product cannot
    // overflow for a step taken from a record, whose femtoseconds were checked against max_step.
    std::string where(int64_t step, uint32_t delta) const
    {
        std::string s = format_duration_fs(step * resolution);
        if (delta != 0)
            s += " +" + std::to_string(delta);
        return s;
    }

    // Records [p, p + n * record_bytes) into out, checked; throws at a bad one, those before it
    // stored (the count of them in `record`). The usual record on one branch-light path, its
    // state in registers; any fault goes to decode_one, which names it.
    void decode(const char *p, size_t n, StimulusEvent *out)
    {
        Entry *const table = entries.data();
        const uint64_t nentries = entries.size();
        const uint64_t top = static_cast<uint64_t>(max_step);
        // When this is 0 the fast loop does not run at all and every record goes through
        // decode_one().
        const int64_t mul = unit_steps;
        int64_t last_step = prev_step;
        uint32_t last_delta = prev_delta;
        uint64_t at = record;
        size_t i = 0;
        for (; i < n && mul != 0; i++, p += sb::record_bytes) {
            const auto raw_step = load<int64_t>(p);
            const auto delta = load<uint32_t>(p + 8);
            const auto index = load<uint32_t>(p + 12);
            const auto value = load<uint64_t>(p + 16);
            if (index >= nentries)
                break;
            Entry &e = table[index];
            // std_ulogic: code <= 8; real: finite (exponent not all ones); step in 0..max_step
            const bool bad_value = e.is_real ? (value >> 52 & 0x7ff) == 0x7ff : value > 8;
            // As an unsigned number a negative step is larger than any valid one, so this one
            // comparison covers both ends of the range.
            if (bad_value | (static_cast<uint64_t>(raw_step) > top))
                break;
            // With a unit of 1000 fs and a resolution of 10 fs, raw step 7 becomes 7 * 100 = 700
            // steps, which is 7000 fs.
            const int64_t step = raw_step * mul;
            // Different signals may share a (step, delta). As times never decrease, an earlier
            // event of this signal at the same time can only be its latest one, so one remembered
            // time per signal finds every duplicate.
            if (step < last_step || (step == last_step && delta < last_delta) ||
                (e.last_step == step && e.last_delta == delta))
                break;
            // Nothing is changed before all tests have passed, so a record that leaves the loop
            // reaches decode_one() with the state it had.
            ++at;
            last_step = e.last_step = step;
            last_delta = e.last_delta = delta;
            e.last_record = at;
            store_event(out + i, step, delta, e.number, value, at);
        }
        // The members must be brought up to date before decode_one() runs, since it tests against
        // them and numbers its messages from them.
        if (i > 0) {
            prev_step = last_step;
            prev_delta = last_delta;
            prev_record = at;
            record = at;
        }
        // After a break the first record here is the one that failed, and decode_one() throws for
        // it; when unit_steps is 0 this loop does the whole batch.
        for (; i < n; i++, p += sb::record_bytes)
            decode_one(p, out + i);
    }

    // One record into *out, or its fault.
    void decode_one(const char *p, StimulusEvent *out)
    {
        const size_t nentries = entries.size();
        {
            const uint64_t at = record + 1;
            const auto raw_step = load<int64_t>(p);
            const auto delta = load<uint32_t>(p + 8);
            const auto index = load<uint32_t>(p + 12);
            const auto value = load<uint64_t>(p + 16);
            if (index >= nentries)
                fail_at(at, "unknown signal index " + std::to_string(index) + " (the name table has " +
                                std::to_string(nentries) + " entries)");
            Entry &e = entries[index];
            if (!e.is_real) {
                // code = value: 0..8
                if (value > 8)
                    fail_at(at, "bad value code " + std::to_string(value) + " for " + e.name +
                                    " (expected 0 to 8: U X 0 1 Z W L H -)");
            } else if ((value >> 52 & 0x7ff) == 0x7ff) {
                // A NaN is the one value that differs from itself, which tells it from the
                // infinities.
                const double x = std::bit_cast<double>(value);
                fail_at(at, std::string("bad value ") + (x != x ? "nan" : x < 0 ? "-inf" : "inf") + " for " + e.name +
                                " (a real is finite: inf and nan are not values of a VHDL real)");
            }
            int64_t step;
            if (raw_step < 0 || raw_step > max_step) {
                if (raw_step < 0)
                    fail_at(at, "bad time step " + std::to_string(raw_step) + " (expected a non-negative integer)");
                fail_at(at, "time step " + std::to_string(raw_step) + " of " + format_duration_fs(unit_fs) +
                                " is beyond the 64-bit range (at most 9223372036854775807 fs)");
            }
            if (unit_steps != 0) {
                // step = raw_step * unit_fs / resolution, a whole number of steps
                step = raw_step * unit_steps;
            } else {
                // With a unit of 10 fs and a resolution of 1000 fs, raw step 300 is 3000 fs, or
                // step 3, while raw step 250 is 2500 fs and is refused as falling between two
                // steps.
                const int64_t fs = raw_step * unit_fs;
                if (fs % resolution != 0)
                    fail_at(at, "time " + format_duration_fs(fs) + " is not a multiple of the resolution " +
                                    format_duration_fs(resolution));
                step = fs / resolution;
            }
            // After an event at step 5, delta 2, one at step 5, delta 1 goes backwards; one at
            // step 5, delta 2 is a duplicate if it is for the same signal and is accepted for
            // another.
            if (step < prev_step || (step == prev_step && delta < prev_delta) ||
                (e.last_step == step && e.last_delta == delta)) {
                if (step < prev_step)
                    fail_at(at, "time goes backwards: " + where(step, delta) + " comes after " +
                                    where(prev_step, prev_delta) + " (record " + std::to_string(prev_record) + ")");
                if (step == prev_step && delta < prev_delta)
                    fail_at(at, "delta cycle goes backwards: " + format_duration_fs(step * resolution) + " +" +
                                    std::to_string(delta) + " comes after " + format_duration_fs(step * resolution) +
                                    " +" + std::to_string(prev_delta) + " (record " + std::to_string(prev_record) + ")");
                fail_at(at, "duplicate event: " + e.name + " already has an event at " + where(step, delta) +
                                " (record " + std::to_string(e.last_record) + ")");
            }
            // Reached by accepted records alone, so a refused one leaves the order state and the
            // record count as they were, and read() can tell how many events were stored before
            // it.
            prev_step = e.last_step = step;
            prev_delta = e.last_delta = delta;
            prev_record = e.last_record = at;
            store_event(out, step, delta, e.number, value, at);
            record = at;
        }
    }

    // Gives the mapped pages read back: the resident memory stays flat however long the file.
    void release()
    {
        if (!map || pos - released < release_bytes)
            return;
        const auto page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
        // Rounded down to keep the page that pos is in: with pages of 4096 bytes and pos at
        // 1050000, pages up to 1048576 are given back. It also keeps `released` on a page
        // boundary, which madvise requires of its start address.
        const size_t upto = pos / page * page;
        ::madvise(map + released, upto - released, MADV_DONTNEED);
        released = upto;
    }

    // A mapped file cut short by another program would kill the run (SIGBUS) at the first
    // page past its new end: each read looks first. (One cut while a batch is decoded is not
    // caught; the batch takes some microseconds.)
    void check_size()
    {
        struct stat st {};
        if (::fstat(fd, &st) == 0 && static_cast<uint64_t>(st.st_size) < map_size)
            fail_header("the file shrank from " + std::to_string(map_size) + " to " + std::to_string(st.st_size) +
                        " bytes while it was read");
    }

    bool input_ready() const
    {
        // A timeout of 0 makes this a look without waiting. A failed poll counts as ready, so the
        // read that follows meets the error and reports it.
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, 0) != 0;
    }

    // The end of the records: nothing may follow them.
    void check_end()
    {
        // The end is looked for once; later calls then return 0 without reading the stream again.
        if (end_checked)
            return;
        // On a stream this waits for more input or its end, so a pipe held open after the last
        // record delays the final answer.
        if (end > pos || refill()) {
            // For a stream this counts what has arrived so far, hence the "or more" in the
            // message.
            const size_t extra = end - pos;
            fail_header(std::to_string(extra) + (stream ? " or more" : "") + (extra == 1 ? " byte" : " bytes") +
                        " after the last of the " +
                        std::to_string(count) + " records the header announces");
        }
        end_checked = true;
    }

    // Fills `out` as far as the input allows. n is declared outside the try block because the
    // handler at the end decides by it whether a fault is thrown now or on the next call.
    size_t read(std::span<StimulusEvent> out)
    {
        size_t n = 0;
        try {
            if (!failure.empty())
                throw StimulusError(failure);
            // Comes before the header and records are touched, as both are read straight from the
            // map.
            if (map)
                check_size();
            if (!header_read)
                read_header();
            while (n < out.size() && record < count) {
                // Whole records alone are counted; the first part of a split one stays in the
                // window until refill() brings the rest.
                size_t avail = (end - pos) / sb::record_bytes;
                if (avail == 0) {
                    if (stream && !at_eof) {
                        if (n > 0 && !input_ready())
                            break;  // hand over what is read rather than wait for a pipe
                        // Its result is not needed: at the end of the stream it sets at_eof, and
                        // the next pass then reports the truncated record.
                        refill();
                        continue;
                    }
                    fail_at(record + 1, "truncated record: the file ends " + std::to_string(end - pos) + " bytes into record " +
                                            std::to_string(record + 1) + " of the " + std::to_string(count) +
                                            " the header announces (a record takes " +
                                            std::to_string(sb::record_bytes) + ")");
                }
                // The limit by count - record keeps bytes after the last announced record from
                // being decoded as events; check_end() deals with them.
                const size_t k = static_cast<size_t>(std::min<uint64_t>({avail, out.size() - n, count - record}));
                const uint64_t before = record;
                try {
                    decode(data + pos, k, out.data() + n);
                } catch (const StimulusError &) {
                    // Takes in the events stored before the bad record: if record went from 10 to
                    // 13, three events are added to n and pos moves past three records.
                    const auto got = static_cast<size_t>(record - before);
                    pos += got * sb::record_bytes;
                    n += got;
                    throw;
                }
                pos += k * sb::record_bytes;
                n += k;
            }
            // When the last record exactly fills `out`, this test waits for the next call, which
            // finds no records left.
            if (record == count && n < out.size())
                check_end();
        } catch (const StimulusError &) {
            // With events in hand the fault is held back, and its text in `failure` makes the next
            // call throw it.
            if (n == 0)
                throw;
        }
        if (n > 0)
            stream_fence();  // whoever the caller hands the events to sees them
        if (!stream)
            done_bytes.store(pos, std::memory_order_relaxed);
        // Comes after decoding because the pages given back are those behind pos; the events hold
        // their own copies of the values.
        release();
        return n;
    }
};

BinaryStimulus::BinaryStimulus(std::string name, const std::vector<StimulusSignal> &signals, int64_t resolution_fs,
                               int fd, std::span<const char> given)
    : impl_(new Impl(std::move(name), signals, resolution_fs, fd, given))
{
}

// Defined here, where Impl is a complete type, since deleting an incomplete one would not run its
// destructor.
BinaryStimulus::~BinaryStimulus() { delete impl_; }

size_t BinaryStimulus::read(std::span<StimulusEvent> out) { return impl_->read(out); }

// Takes effect at the next wait on a stream; a negative fd turns cancelling off. Mapped and
// in-memory input does not wait, so it does not look at this descriptor.
void BinaryStimulus::set_cancel_fd(int fd) { impl_->cancel_fd = fd; }

// Counts accepted records, so a refused record is not included.
uint64_t BinaryStimulus::records_read() const { return impl_->record; }

std::optional<double> BinaryStimulus::share_read() const
{
    if (impl_->stream)
        return std::nullopt;
    // Empty input counts as fully read, which also avoids dividing 0 by 0.
    if (impl_->end == 0)
        return 1.0;
    // Outside a stream, `end` keeps the value the constructor gave it, so it is a fixed total:
    // 524288 bytes done of 1048576 gives 0.5.
    return std::min(1.0, static_cast<double>(impl_->done_bytes.load(std::memory_order_relaxed)) /
                             static_cast<double>(impl_->end));
}

}  // namespace simhost
