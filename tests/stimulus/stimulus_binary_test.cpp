// The binary stimulus form: read as its text twin, every fault with its message (the record
// number where the text gives the line), hostile headers, and a file mapped, cut short or fed
// through a pipe.
#include <gtest/gtest.h>

#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "common/stimulus_binary_format.h"
#include "stimulus/stimulus_reader.h"

namespace sb = simhost::stimulus_binary;
using simhost::StimulusError;
using simhost::StimulusEvent;
using simhost::StimulusReader;
using simhost::StimulusSignal;
using simhost::StimulusText;

namespace {

// The members are the name, the model's signal number, whether it is an input port, and whether it
// is real. The list has four signals but three inputs: output is there so that a name table can
// name a signal that exists and still be refused as no input port.
const std::vector<StimulusSignal> signals = {
    {"input_0", 0, true},
    {"input_1", 1, true},
    {"vin", 2, true, true},
    {"output", 14, false},
};

// One record as it is written to the file. The signal member is an index into the file's name
// table, not the model's signal number, and value holds either a std_ulogic code (0 to 8) or the
// bit pattern of a double, depending on the kind of that table entry.
struct Rec {
    int64_t step;
    uint32_t delta;
    uint32_t signal;
    uint64_t value;
};

// INPUT_1 is in capitals because names match without regard to case; messages give the model's
// spelling. The true marks real values. With this table the header takes 88 bytes: 40 fixed, then
// 16 for each entry (kind, name length, and the name padded to 8), so the entries start at 40, 56
// and 72. The offsets patched in the header test rest on this.
const std::vector<sb::NameEntry> table = {{"input_0", false}, {"INPUT_1", false}, {"vin", true}};

// A negative count makes the header announce the real number of records; any other count is
// written as given, so a test can have the header announce more or fewer records than follow it.
std::string file_of(const std::vector<Rec> &recs, int64_t unit_fs = 1, const std::vector<sb::NameEntry> &names = table,
                    int64_t count = -1)
{
    std::string out = sb::header(unit_fs, count < 0 ? recs.size() : static_cast<uint64_t>(count), names);
    for (const Rec &r : recs)
        sb::append_record(out, r.step, r.delta, r.signal, r.value);
    return out;
}

uint64_t bits(double x) { return std::bit_cast<uint64_t>(x); }

// The batch of 7 is deliberately not tied to the size of any input, so longer inputs take several
// reads; a read of 0 events is the end. Events of a read that throws would be lost here, so the
// callers' counts hold only if the reader first hands over the events before a fault and throws on
// a later call. *fault is left untouched when nothing goes wrong, so it must start empty.
std::vector<StimulusEvent> read_all(StimulusReader &r, std::string *fault)
{
    std::vector<StimulusEvent> events, batch(7);
    try {
        while (size_t n = r.read(batch))
            events.insert(events.end(), batch.begin(), batch.begin() + static_cast<ptrdiff_t>(n));
    } catch (const StimulusError &e) {
        *fault = e.what();
    }
    return events;
}

std::vector<StimulusEvent> read_bytes(const std::string &bytes, std::string *fault, int64_t resolution_fs = 1)
{
    // No argument says whether the bytes are text or binary: the same constructor takes both
    // forms.
    StimulusReader r(StimulusText{"s.bin", bytes}, signals, resolution_fs);
    return read_all(r, fault);
}

std::string fault_of(const std::string &bytes, int64_t resolution_fs = 1)
{
    std::string fault;
    read_bytes(bytes, &fault, resolution_fs);
    return fault;
}

// These overwrite bytes in place, in the host's byte order and with no bounds check: the field
// must lie wholly inside the string.
void put32(std::string &s, size_t at, uint32_t v) { std::memcpy(s.data() + at, &v, 4); }
void put64(std::string &s, size_t at, uint64_t v) { std::memcpy(s.data() + at, &v, 8); }

}  // namespace

// The same events as the text form's: the same steps, deltas, numbers and values, the record
// number where the text has the line.
TEST(BinaryStimulus, ReadsAsItsTextTwin)
{
    const std::string text = "0 ns input_0 1\n5 ns vin -2.5\n5 ns +1 input_1 Z\n7 ns input_0 -\n7 ns +3 vin 1e-300\n";
    // The unit of 1000000 fs makes each step a nanosecond, as in the text. The values are the
    // codes of the text's characters: '1' is 3, 'Z' is 4 and '-' is 8. The reals go in as bit
    // patterns, so -2.5 and 1e-300 must come back exactly.
    const std::string bin = file_of({{0, 0, 0, 3}, {5, 0, 2, bits(-2.5)}, {5, 1, 1, 4}, {7, 0, 0, 8},
                                     {7, 3, 2, bits(1e-300)}}, 1000000);
    // Steps come out in units of the resolution, whatever the file's unit: 5 ns is step 5000000 at
    // 1 fs, 5000 at 1 ps and 5 at 1 ns.
    for (int64_t resolution : {1, 1000, 1000000}) {
        StimulusReader t(StimulusText{"s.stim", text}, signals, resolution);
        std::string tf, bf;
        const std::vector<StimulusEvent> want = read_all(t, &tf);
        const std::vector<StimulusEvent> got = read_bytes(bin, &bf, resolution);
        ASSERT_EQ(tf, "");
        ASSERT_EQ(bf, "");
        // This has to stop the test on a mismatch, since the loop below indexes both vectors by
        // want's size.
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < want.size(); i++) {
            EXPECT_EQ(got[i].step, want[i].step) << i;
            EXPECT_EQ(got[i].delta, want[i].delta) << i;
            EXPECT_EQ(got[i].signal, want[i].signal) << i;
            EXPECT_EQ(got[i].value, want[i].value) << i;
            // Records count from 1, and the text has one event on each line, so both forms give
            // the same number.
            EXPECT_EQ(got[i].line, i + 1) << i;
        }
    }
    std::string fault;
    EXPECT_TRUE(read_bytes(file_of({}), &fault).empty());  // no events at all
    EXPECT_EQ(fault, "");
}

// Each fault of the records, with the events before it delivered; the text form's message
// where it has one, "(record N)" for its "(line N)".
TEST(BinaryStimulus, ReportsEachFaultOfTheRecordsWithItsNumber)
{
    // An empty message means the records are accepted. That marks the edge of the range:
    // 9223372036854 ns is 9223372036854000000 fs and fits in a signed 64-bit integer, one
    // nanosecond more does not. In the last case the two events of input_0 are not neighbours and
    // differ in value, yet count as duplicates, since they share step and delta.
    const struct {
        std::vector<Rec> recs;
        int64_t unit_fs, resolution_fs;
        const char *message;
    } cases[] = {
        {{{1, 0, 0, 2}, {2, 0, 3, 2}}, 1, 1, "s.bin:2: unknown signal index 3 (the name table has 3 entries)"},
        {{{1, 0, 0, 9}}, 1, 1, "s.bin:1: bad value code 9 for input_0 (expected 0 to 8: U X 0 1 Z W L H -)"},
        {{{1, 0, 1, ~uint64_t{0}}}, 1, 1,
         "s.bin:1: bad value code 18446744073709551615 for input_1 (expected 0 to 8: U X 0 1 Z W L H -)"},
        {{{1, 0, 2, bits(NAN)}}, 1, 1,
         "s.bin:1: bad value nan for vin (a real is finite: inf and nan are not values of a VHDL real)"},
        {{{1, 0, 2, bits(-INFINITY)}}, 1, 1,
         "s.bin:1: bad value -inf for vin (a real is finite: inf and nan are not values of a VHDL real)"},
        {{{-1, 0, 0, 2}}, 1, 1, "s.bin:1: bad time step -1 (expected a non-negative integer)"},
        {{{9223372036854, 0, 0, 2}}, 1000000, 1, ""},
        {{{9223372036855, 0, 0, 2}}, 1000000, 1,
         "s.bin:1: time step 9223372036855 of 1 ns is beyond the 64-bit range (at most 9223372036854775807 fs)"},
        {{{9223372036854776, 0, 0, 2}}, 1000, 1,
         "s.bin:1: time step 9223372036854776 of 1 ps is beyond the 64-bit range (at most 9223372036854775807 fs)"},
        {{{1500, 0, 0, 2}}, 1, 1000, "s.bin:1: time 1.5 ps is not a multiple of the resolution 1 ps"},
        {{{5, 0, 0, 2}, {4, 0, 1, 2}}, 1000000, 1,
         "s.bin:2: time goes backwards: 4 ns comes after 5 ns (record 1)"},
        {{{5, 2, 0, 2}, {5, 1, 1, 2}}, 1000000, 1,
         "s.bin:2: delta cycle goes backwards: 5 ns +1 comes after 5 ns +2 (record 1)"},
        {{{5, 1, 0, 2}, {5, 1, 1, 2}, {5, 1, 0, 3}}, 1000000, 1,
         "s.bin:3: duplicate event: input_0 already has an event at 5 ns +1 (record 1)"},
    };
    for (const auto &c : cases) {
        std::string fault;
        const std::vector<StimulusEvent> got = read_bytes(file_of(c.recs, c.unit_fs), &fault, c.resolution_fs);
        EXPECT_EQ(fault, c.message);
        // Skips the six characters of "s.bin:" and parses the record number. A fault at record 2
        // means one event came before it, hence the minus one.
        if (*c.message)
            EXPECT_EQ(got.size(), std::stoul(std::string(c.message).substr(6)) - 1) << c.message;
    }
}

// Every fault of the header, hostile ones included (counts and lengths past the end): one
// line, nothing read, nothing allocated for what the file only claims.
TEST(BinaryStimulus, ReportsEachFaultOfTheHeader)
{
    // An 88-byte header and one 24-byte record, 112 bytes in all. Cutting 5 bytes therefore leaves
    // 19 of record 1.
    const std::string good = file_of({{1, 0, 0, 2}});
    // Patches a copy, so each case differs from a valid file just in what its change touches.
    const auto with = [&](auto change) {
        std::string s = good;
        change(s);
        return s;
    };
    // Several values are picked to pass one check and fail the next. 0xFFFFFFF8 is a multiple of
    // 8, so it gets as far as the size limit; 4 entries is within the model's 4 signals, so the
    // walk reaches entry 3 and finds the header used up at byte 88. A count of 2^62 records times
    // 24 bytes would wrap to 0 in 64 bits, and must still be reported as a truncated record 2.
    const struct {
        std::string bytes;
        std::string message;
    } cases[] = {
        {good.substr(0, 20), "s.bin: truncated header: 20 bytes, the fixed part alone takes 40"},
        {with([](std::string &s) { s[5] = '\n'; }),  // a text-mode transfer's CR LF to LF
         "s.bin: bad magic 89 53 54 49 4d 0a 0a 1a (expected 89 53 54 49 4d 0d 0a 1a): not a binary stimulus, "
         "or one changed by a text-mode transfer"},
        {with([](std::string &s) { put32(s, 8, 2); }),
         "s.bin: binary stimulus version 2 is not supported (this reader reads version 1)"},
        {with([](std::string &s) { put32(s, 12, 44); }), "s.bin: bad header size 44 (a multiple of 8, at least 40)"},
        {with([](std::string &s) { put32(s, 12, 0xFFFFFFF8u); }),
         "s.bin: header size 4294967288 is larger than a name table of 3 of this model's signals can take (88)"},
        {with([](std::string &s) { put64(s, 16, 0); }), "s.bin: bad time unit 0 fs (at least 1 fs)"},
        {with([](std::string &s) { put32(s, 36, 1); }), "s.bin: reserved header field is 1, not 0"},
        {with([](std::string &s) { put32(s, 32, 0xFFFFFFFFu); }),
         "s.bin: the name table has 4294967295 entries, more than the model's 4 signals"},
        {with([](std::string &s) { put32(s, 32, 4); }),
         "s.bin: name table entry 3 runs past the header's end (header size 88)"},
        {with([](std::string &s) { put32(s, 44, 0x7FFFFFFFu); }),
         "s.bin: name table entry 0: its name of 2147483647 bytes runs past the header's end (header size 88)"},
        {with([](std::string &s) { put32(s, 44, 0); }), "s.bin: name table entry 0: empty name"},
        {with([](std::string &s) { put32(s, 40, 7); }), "s.bin: name table entry 0: bad kind 7 (0 for std_ulogic, 1 for real)"},
        {with([](std::string &s) { put32(s, 56, 1); }),
         "s.bin: name table entry 1: 'input_1' is a std_ulogic port, the entry gives real values"},
        {with([](std::string &s) { put32(s, 72, 0); }),
         "s.bin: name table entry 2: 'vin' is a real port, the entry gives std_ulogic values"},
        {file_of({}, 1, {{"input_0", false}, {"Input_0", false}}),
         "s.bin: name table entry 1: 'input_0' is named again (entry 0)"},
        {file_of({}, 1, {{"inptu_0", false}}), "s.bin: name table entry 0: unknown signal 'inptu_0'; did you mean input_0?"},
        {file_of({}, 1, {{"output", false}}), "s.bin: name table entry 0: 'output' is not an input port"},
        {good.substr(0, 80), "s.bin: truncated header: 80 bytes of its 88"},
        {file_of({{1, 0, 0, 2}}, 1, table, 3),
         "s.bin:2: truncated record: the file ends 0 bytes into record 2 of the 3 the header announces (a record takes 24)"},
        {good.substr(0, good.size() - 5),
         "s.bin:1: truncated record: the file ends 19 bytes into record 1 of the 1 the header announces (a record takes 24)"},
        {good + "x", "s.bin: 1 byte after the last of the 1 records the header announces"},
        {file_of({{1, 0, 0, 2}}, 1, table, 0), "s.bin: 24 bytes after the last of the 0 records the header announces"},
        {file_of({{1, 0, 0, 2}}, 1, table, int64_t{1} << 62),
         "s.bin:2: truncated record: the file ends 0 bytes into record 2 of the 4611686018427387904 the header "
         "announces (a record takes 24)"},
    };
    for (const auto &c : cases) {
        std::string fault;
        // Built outside any try block: header faults are expected from read(), not from the
        // constructor.
        StimulusReader r(StimulusText{"s.bin", c.bytes}, signals, 1);
        read_all(r, &fault);
        EXPECT_EQ(fault, c.message);
        std::vector<StimulusEvent> one(1);
        try {  // the fault sticks
            r.read(one);
            ADD_FAILURE() << "read again after: " << c.message;
        } catch (const StimulusError &e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

// A file (mapped), the same file cut short, and the same bytes through a pipe in pieces of
// every size: the same events and the same fault.
TEST(BinaryStimulus, ReadsAFileAndAPipeAsTheSameBytesInMemory)
{
    std::vector<Rec> recs;
    // Each step is used once and steps rise, so no order or duplicate fault can arise. Every third
    // record is for vin and needs a double's bits: i = 5 gives step 15, delta 1, signal 2, value
    // 1.25, while i = 4 gives step 12, delta 0, signal 1, code 4.
    for (uint32_t i = 0; i < 200000; i++)
        recs.push_back({int64_t{i} * 3, i % 2, i % 3, i % 3 == 2 ? bits(i * 0.25) : i % 9});
    const std::string whole = file_of(recs);
    // 30 bytes are one whole record and 6 bytes of the one before, so 199998 records stay whole
    // and the file ends 18 bytes into record 199999.
    const std::string cut = whole.substr(0, whole.size() - 30);
    // The process id keeps test processes running at the same time out of each other's files.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("stimulus_binary_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    for (const std::string *bytes : {&whole, &cut}) {
        std::string want_fault;
        const std::vector<StimulusEvent> want = read_bytes(*bytes, &want_fault);
        const std::string path = (dir / "s.bin").string();
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before a reader opens it.
        std::ofstream(path, std::ios::binary).write(bytes->data(), static_cast<std::streamsize>(bytes->size()));
        {
            StimulusReader mapped(path, signals, 1);
            std::string fault;
            const std::vector<StimulusEvent> got = read_all(mapped, &fault);
            EXPECT_EQ(got.size(), want.size());
            // Comparing raw bytes covers every member, the record number included.
            EXPECT_TRUE(std::memcmp(got.data(), want.data(), got.size() * sizeof got[0]) == 0);
            // The reference fault begins with the five characters "s.bin"; they are swapped for
            // the name this reader was given.
            EXPECT_EQ(fault, want_fault.empty() ? "" : path + want_fault.substr(5));
        }
        {  // cut short by another program while it is read
            StimulusReader mapped(path, signals, 1);
            std::vector<StimulusEvent> batch(1000);
            // 1000 records end at byte 24088, well past the 5000 bytes left after the cut, so the
            // next read needs data the file no longer has. Touching a mapped page beyond the end
            // of a file raises SIGBUS; the reader has to report a StimulusError instead. This
            // block ruins the file, so it comes after the full read, and the next pass writes it
            // afresh.
            ASSERT_EQ(mapped.read(batch), 1000u);
            std::filesystem::resize_file(path, 5000);
            try {
                mapped.read(batch);
                ADD_FAILURE() << "read on after the file shrank";
            } catch (const StimulusError &e) {
                EXPECT_EQ(std::string(e.what()),
                          path + ": the file shrank from " + std::to_string(bytes->size()) + " to 5000 bytes while it was read");
            }
        }
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        // The data is far larger than a pipe's buffer, so writing it from the reading thread would
        // block for good. Closing the write end afterwards is what gives the reader its end of
        // file.
        std::thread writer([&] {
            // A fixed seed gives the same piece sizes on each run, so a failure can be repeated.
            uint64_t state = 7;
            for (size_t at = 0; at < bytes->size();) {
                state = state * 6364136223846793005u + 1442695040888963407u;
                // Pieces are 1 to 5000 bytes, capped at what is left, and so split records and the
                // header at arbitrary places. The shift takes the generator's high bits, since the
                // low ones repeat with short periods.
                const size_t piece = std::min<size_t>(bytes->size() - at, 1 + (state >> 33) % 5000);
                if (::write(fds[1], bytes->data() + at, piece) != static_cast<ssize_t>(piece))
                    break;
                at += piece;
            }
            ::close(fds[1]);
        });
        {
            // Opening this path gives the reader a descriptor of its own on the pipe, while fds[0]
            // stays open here for the draining below.
            const std::string name = "/proc/self/fd/" + std::to_string(fds[0]);
            StimulusReader from_pipe(name, signals, 1);
            std::string fault;
            const std::vector<StimulusEvent> got = read_all(from_pipe, &fault);
            EXPECT_EQ(got.size(), want.size());
            EXPECT_TRUE(std::memcmp(got.data(), want.data(), got.size() * sizeof got[0]) == 0);
            EXPECT_EQ(fault, want_fault.empty() ? "" : name + want_fault.substr(5));
        }
        char rest[4096];
        // A reader that stopped early would leave the writer blocked on a full pipe. Reading until
        // the write end is closed lets it finish, so this must come before the join.
        while (::read(fds[0], rest, sizeof rest) > 0) {
        }
        writer.join();
        ::close(fds[0]);
    }
    std::filesystem::remove_all(dir);
}
