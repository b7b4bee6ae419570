#include "stimulus/stimulus_reader.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cctype>
#include <charconv>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/batch_ring.h"
#include "common/tables.h"
#include "common/quoting.h"
#include "common/suggest.h"
#include "common/sim_time.h"
#include "common/stimulus_binary_format.h"
#include "stimulus/stimulus_binary.h"
#include "stimulus/stimulus_store.h"

namespace simhost {

namespace {

// File reads go through a block of this size; a line must fit in it.
constexpr size_t block_size = 1 << 20;

// Byte classes of the tokenizer. Binary: the control characters but for tab, CR, VT, FF and
// the newline, and DEL; no text file holds them.
enum : uint8_t { C_TEXT, C_UPPER, C_SPACE, C_HASH, C_BINARY };

struct Tables {
    uint8_t cls[256];
    int8_t code[256];  // std_ulogic code of each value character, -1 for the rest
    constexpr Tables() : cls(), code()
    {
        for (int c = 0; c < 256; c++) {
            cls[c] = c < 0x20 || c == 0x7f ? C_BINARY : c >= 'A' && c <= 'Z' ? C_UPPER : C_TEXT;
            code[c] = -1;
        }
        for (char c : {' ', '\t', '\r', '\v', '\f'})
            cls[static_cast<unsigned char>(c)] = C_SPACE;
        cls[static_cast<unsigned char>('#')] = C_HASH;
        for (int i = 0; i < 9; i++)
            code[static_cast<unsigned char>(std_ulogic_chars[i])] = static_cast<int8_t>(i);
    }
};
constexpr Tables tables;

char lower(char c)
{
    return tables.cls[static_cast<unsigned char>(c)] == C_UPPER ? static_cast<char>(c + ('a' - 'A')) : c;
}

bool all_digits(std::string_view s)
{
    if (s.empty())
        return false;
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// Decimal digits to *value; false if not all digits (*too_big false) or above `max`
// (*too_big true).
bool parse_unsigned(std::string_view s, uint64_t max, uint64_t *value, bool *too_big)
{
    *too_big = false;
    if (s.empty())
        return false;
    uint64_t n = 0;
    bool over = false;
    for (char c : s) {
        auto d = static_cast<uint64_t>(static_cast<unsigned char>(c)) - '0';
        if (d > 9)
            return false;
        if (s.size() < 20) {  // below 10^19 < 2^64: no overflow to test for
            n = n * 10 + d;
            continue;
        }
        over |= __builtin_mul_overflow(n, 10, &n);
        over |= __builtin_add_overflow(n, d, &n);
    }
    if (over || n > max) {
        *too_big = true;
        return false;
    }
    *value = n;
    return true;
}

// Eight bytes of text as one word, the first byte lowest (the usual line's tests of its unit).
uint64_t load8(const char *p)
{
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

// The femtoseconds of each two-letter unit "?s" by its first letter (f p n u m), 0 for the rest.
struct UnitOfLetter {
    int64_t fs[256];
    constexpr UnitOfLetter() : fs()
    {
        for (const TimeUnit &u : time_units)
            if (u.name.size() == 2 && u.name[1] == 's')
                fs[static_cast<unsigned char>(u.name[0])] = u.fs;
    }
    constexpr int64_t operator[](uint64_t c) const { return fs[c]; }
};
constexpr UnitOfLetter unit_of_letter;

// Signal names (lowercase) to their index: open addressing on an FNV-1a hash, a quarter full.
class NameIndex {
public:
    void build(const std::vector<std::string> &keys)
    {
        size_t size = 16;
        while (size < 4 * keys.size())
            size *= 2;
        slots_.assign(size, -1);
        keys_ = keys;
        for (size_t i = 0; i < keys.size(); i++) {
            size_t at = hash(keys[i]) & (size - 1);
            while (slots_[at] >= 0) {
                if (keys_[static_cast<size_t>(slots_[at])] == keys[i])
                    throw std::invalid_argument("stimulus reader: two signals named " + keys[i]);
                at = (at + 1) & (size - 1);
            }
            slots_[at] = static_cast<int32_t>(i);
        }
    }

    // Index of `key`, or -1.
    int32_t find(std::string_view key) const
    {
        for (size_t at = hash(key) & (slots_.size() - 1);; at = (at + 1) & (slots_.size() - 1)) {
            const int32_t i = slots_[at];
            if (i < 0 || keys_[static_cast<size_t>(i)] == key)
                return i;
        }
    }

private:
    static uint64_t hash(std::string_view s)
    {
        uint64_t h = 0xcbf29ce484222325u;
        for (char c : s)
            h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3u;
        return h ^ (h >> 29);
    }

    std::vector<int32_t> slots_;
    std::vector<std::string> keys_;
};

// The usual line's lookup: the input ports whose names are plain keys (C_TEXT bytes only) of
// 1 to 15 bytes, by the key's bytes as two zero-padded little-endian words, which tell the
// length too (no key holds a zero byte). Open addressing, at most a quarter full; an empty
// slot's words are zero and match no key.
template <typename Item>
class UsualNames {
public:
    struct Slot {
        uint64_t w0 = 0, w1 = 0;
        Item *item = nullptr;
    };

    // keys[i] names items[i]; only those with is_input[i] go in.
    void build(const std::vector<std::string> &keys, std::vector<Item> &items, const std::vector<bool> &is_input)
    {
        size_t size = 16;
        while (size < 4 * keys.size())
            size *= 2;
        slots_.assign(size, Slot{});
        shift_ = 64 - static_cast<unsigned>(std::countr_zero(size));
        for (size_t i = 0; i < keys.size(); i++) {
            const std::string &k = keys[i];
            if (!is_input[i] || k.empty() || k.size() > 15 || !plain(k))
                continue;
            Slot slot{0, 0, &items[i]};
            std::memcpy(&slot.w0, k.data(), std::min<size_t>(k.size(), 8));
            if (k.size() > 8)
                std::memcpy(&slot.w1, k.data() + 8, k.size() - 8);
            size_t at = hash(slot.w0, slot.w1, shift_);
            while (slots_[at].item)
                at = (at + 1) & (size - 1);
            slots_[at] = slot;
        }
    }

    // The table as it stands, for a loop to keep in registers.
    struct View {
        const Slot *slots;
        size_t mask;
        unsigned shift;

        // The item of the key held in w0 and w1, or null.
        Item *find(uint64_t w0, uint64_t w1) const
        {
            for (size_t at = hash(w0, w1, shift);; at = (at + 1) & mask) {
                const Slot &s = slots[at];
                if (s.w0 == w0 && s.w1 == w1)
                    return s.item;
                if (!s.item)
                    return nullptr;
            }
        }
    };
    View view() const { return {slots_.data(), slots_.size() - 1, shift_}; }

private:
    static bool plain(std::string_view k)
    {
        for (char c : k)
            if (tables.cls[static_cast<unsigned char>(c)] != C_TEXT)
                return false;
        return true;
    }

    static size_t hash(uint64_t w0, uint64_t w1, unsigned shift)
    {
        return static_cast<size_t>(((w0 ^ std::rotl(w1, 29)) * 0x9e3779b97f4a7c15u) >> shift);
    }

    std::vector<Slot> slots_;
    unsigned shift_ = 60;
};

// A token in a message: its start only, however long the line.
std::string quoted(std::string_view s)
{
    return "'" + excerpt(s) + "'";
}

}  // namespace

struct StimulusReader::Impl {
    struct Signal {
        std::string name;  // as given (messages)
        std::string key;   // lowercase (lookup)
        int32_t number;
        bool is_input;
        bool is_real;
        // Its latest event, for the duplicate test.
        int64_t last_step = -1;
        uint32_t last_delta = 0;
        uint64_t last_line = 0;
    };

    std::string name;
    int64_t resolution;
    std::vector<Signal> signals;
    NameIndex by_name;
    UsualNames<Signal> usual_names;  // of `signals`, which never grows after the constructor

    // Input: the text [data + pos, data + end). For a file, a window of `buffer` that
    // refill() slides along; for text in memory, all of it.
    std::FILE *file = nullptr;
    uint64_t size = 0;                    // of a regular file, else 0
    std::atomic<uint64_t> bytes_read{0};  // for share_read() on another thread
    std::vector<char> buffer;
    const char *data = nullptr;
    size_t pos = 0;
    size_t end = 0;
    bool at_eof = false;
    int cancel_fd = -1;          // readable: stop waiting for input (StimulusCancelled)
    bool yield_when_dry = false; // next_line: false, with `dry` set, rather than wait for input
    bool dry = false;

    // The binary form, when the input begins with its magic (known by the first read).
    std::vector<StimulusSignal> given_signals;
    bool format_known = false;
    std::unique_ptr<BinaryStimulus> binary;

    uint64_t line = 0;
    uint64_t events = 0;
    int64_t prev_step = -1;
    uint32_t prev_delta = 0;
    uint64_t prev_line = 0;
    std::string failure;  // once set, every next() throws it
    std::string scratch;

    Impl(std::string name_, const std::vector<StimulusSignal> &signals_, int64_t resolution_fs)
        : name(std::move(name_)), resolution(resolution_fs), given_signals(signals_)
    {
        if (resolution < 1)
            throw std::invalid_argument("stimulus reader: resolution must be at least 1 fs");
        signals.reserve(signals_.size());
        for (const StimulusSignal &s : signals_) {
            Signal sig{s.name, s.name, s.number, s.is_input, s.is_real};
            for (char &c : sig.key)
                c = lower(c);
            signals.push_back(std::move(sig));
        }
        std::vector<std::string> keys;
        for (const Signal &sig : signals)
            keys.push_back(sig.key);
        by_name.build(keys);
        std::vector<bool> is_input;  // a std_ulogic input: a real one's value is no single character
        for (const Signal &sig : signals)
            is_input.push_back(sig.is_input && !sig.is_real);
        usual_names.build(keys, signals, is_input);
    }

    ~Impl()
    {
        if (file != nullptr && file != stdin)
            std::fclose(file);
    }

    [[noreturn]] void fail_at(uint64_t at_line, const std::string &what)
    {
        failure = name + ":" + std::to_string(at_line) + ": " + what;
        throw StimulusError(failure);
    }

    [[noreturn]] void fail(const std::string &what)
    {
        fail_at(line, what);
    }

    // "; did you mean input_0?" for a name (lowercase) near an input port's, else "".
    std::string nearest_input(std::string_view key) const
    {
        std::vector<std::string_view> keys;
        for (const Signal &s : signals)
            if (s.is_input)
                keys.push_back(s.key);
        const std::string near = nearest_name(key, keys);
        for (const Signal &s : signals)
            if (!near.empty() && s.key == near)
                return "; did you mean " + s.name + "?";
        return "";
    }

    [[noreturn]] void fail_io(const char *doing, int err)
    {
        failure = name + ": cannot " + doing + ": " + std::strerror(err);
        throw StimulusError(failure);
    }

    std::string where(int64_t step, uint32_t delta) const
    {
        std::string s = format_duration_fs(step * resolution);
        if (delta != 0)
            s += " +" + std::to_string(delta);
        return s;
    }

    // Reads more of the file behind the unread rest, which moves to the block's start.
    void refill()
    {
        if (pos > 0) {
            std::memmove(buffer.data(), buffer.data() + pos, end - pos);
            end -= pos;
            pos = 0;
        }
        // read(2), not fread: a pipe gives what it holds now instead of waiting for a full
        // block, so that the events already written reach the simulation.
        const char *doing = "read";
        const long got = read_available(fileno(file), cancel_fd, buffer.data() + end, buffer.size() - end, &doing);
        if (got < 0)
            fail_io(doing, static_cast<int>(-got));
        end += static_cast<size_t>(got);
        bytes_read.store(bytes_read.load(std::memory_order_relaxed) + static_cast<uint64_t>(got),
                         std::memory_order_relaxed);
        if (got == 0)
            at_eof = true;
    }

    // More input can be read without waiting (always so for a regular file).
    bool input_ready() const
    {
        pollfd p{fileno(file), POLLIN, 0};
        return ::poll(&p, 1, 0) != 0;
    }

    [[noreturn]] void fail_binary(char c)
    {
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%02x", static_cast<unsigned char>(c));
        fail(std::string("binary file: byte ") + hex + " is not text");
    }

    void check_text(std::string_view s)
    {
        for (char c : s)
            if (tables.cls[static_cast<unsigned char>(c)] == C_BINARY)
                fail_binary(c);
    }

    // The next line without its newline; false at the end of the input.
    bool next_line(std::string_view *out)
    {
        for (;;) {
            const char *start = data + pos;
            const void *nl = pos < end ? std::memchr(start, '\n', end - pos) : nullptr;
            if (nl != nullptr) {
                size_t n = static_cast<size_t>(static_cast<const char *>(nl) - start);
                *out = std::string_view(start, n);
                pos += n + 1;
                line++;
                return true;
            }
            if (at_eof) {
                if (pos == end)
                    return false;
                *out = std::string_view(start, end - pos);  // last line, no newline
                pos = end;
                line++;
                return true;
            }
            if (pos == 0 && end == buffer.size()) {
                line++;
                check_text(std::string_view(start, end));
                fail("line longer than " + std::to_string(block_size) + " bytes");
            }
            if (yield_when_dry && !input_ready()) {
                dry = true;
                return false;
            }
            refill();
            data = buffer.data();
        }
    }

    // The usual line on one path: "<digits> <unit> [+<digits>] <name> <value>\n" with single
    // blanks, 1 to 15 time digits and 1 to 7 delta digits, a lowercase unit, the name of an
    // input that is a plain key of 1 to 15 bytes (UsualNames), one value character, in order
    // and no duplicate. Every byte is looked at, so such a line needs no other check.
    // Reads the lines from `pos` into out[0, room) and returns how many: it stops before any
    // other line (longer numbers, comments, more blanks or tabs, capitals, a carriage return,
    // faults), which the general path then takes and reports exactly; before the last
    // usual_reach bytes of the input held, where a line may be cut; and within the first 16
    // bytes of it, since a number is read from the 16 bytes that end with it.
    static constexpr ptrdiff_t usual_reach = 64;  // > 15 + 5 + 9 + 16 + 3 bytes, and 16 more read

    size_t read_usual(StimulusEvent *out, size_t room)
    {
        return resolution == 1 ? read_usual_at<true>(out, room) : read_usual_at<false>(out, room);
    }

    // read_usual at a resolution of 1 fs (no division) or another.
    template <bool in_fs>
    size_t read_usual_at(StimulusEvent *out, size_t room)
    {
#if defined(__SSE2__)
        // Loaded at zeros_then_ones + n: the last n of the 16 bytes 0xff, the first 16 - n zero.
        alignas(16) static constexpr uint8_t zeros_then_ones[32] = {
            0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
            0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
        const __m128i zero_char = _mm_set1_epi8('0'), nine = _mm_set1_epi8(9), blank = _mm_set1_epi8(' ');
        const __m128i tens = _mm_setr_epi16(10, 1, 10, 1, 10, 1, 10, 1);
        const __m128i hundreds = _mm_setr_epi16(100, 1, 100, 1, 100, 1, 100, 1);
        const __m128i ten_thousands = _mm_setr_epi16(10000, 1, 10000, 1, 10000, 1, 10000, 1);
        const auto load16 = [](const char *at) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(at)); };
        // The number of decimal digits that begin the 16 bytes at `at` (16 if all are).
        const auto digit_count = [&](const char *at) {
            const __m128i d = _mm_sub_epi8(load16(at), zero_char);
            const unsigned digits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(d, nine), d)));
            return static_cast<unsigned>(std::countr_zero(~digits));
        };
        // The value of the k (1..16) digits that end at `end`: the 16 bytes before `end`, those
        // before the digits zeroed, combined by pairs, fours and eights of digits.
        const auto digits_before = [&](const char *end, unsigned k) {
            const __m128i keep = load16(reinterpret_cast<const char *>(zeros_then_ones) + k);
            const __m128i d = _mm_and_si128(_mm_sub_epi8(load16(end - 16), zero_char), keep);
            const __m128i zero = _mm_setzero_si128();
            const __m128i pairs = _mm_packs_epi32(_mm_madd_epi16(_mm_unpacklo_epi8(d, zero), tens),
                                                  _mm_madd_epi16(_mm_unpackhi_epi8(d, zero), tens));
            const __m128i fours = _mm_madd_epi16(pairs, hundreds);
            const __m128i eights = _mm_madd_epi16(_mm_packs_epi32(fours, fours), ten_thousands);
            const auto high = static_cast<uint32_t>(_mm_cvtsi128_si32(eights));
            const auto low = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(eights, 4)));
            return uint64_t{high} * 100000000u + low;
        };

        const char *p = data + pos;
        const char *const first = data + 16, *const last = data + end - usual_reach;
        if (p < first)
            return 0;
        const typename UsualNames<Signal>::View names = usual_names.view();
        const int64_t res = resolution;
        uint64_t at_line = line;
        int64_t last_step = prev_step;
        uint32_t last_delta = prev_delta;
        StimulusEvent *at = out, *const out_end = out + room;
        for (; at != out_end && p <= last; ++at) {
            // time = count unit
            const unsigned k = digit_count(p);
            const char *q = p + k;
            if (k == 0 || k == 16)
                break;
            const uint64_t count = digits_before(q, k);
            int64_t unit_fs;
            if (const uint64_t v = load8(q); (v & 0xffff00ffu) == 0x20730020u) {  // " ?s "
                unit_fs = unit_of_letter[(v >> 8) & 0xff];
                q += 4;
            } else if ((v & 0xffffffffffu) == 0x2063657320u) {  // " sec "
                unit_fs = time_units[5].fs;
                q += 5;
            } else {
                break;
            }
            int64_t fs;
            if (unit_fs == 0 || __builtin_mul_overflow(static_cast<int64_t>(count), unit_fs, &fs))
                break;
            // +delta, then a blank
            uint32_t delta = 0;
            if (*q == '+') {
                if (const unsigned d = static_cast<unsigned char>(q[1]) - unsigned{'0'}; d <= 9 && q[2] == ' ') {
                    delta = d;  // the usual one digit
                    q += 3;
                } else {
                    const unsigned kd = digit_count(q + 1);
                    if (kd == 0 || kd > 7 || q[1 + kd] != ' ')
                        break;
                    delta = static_cast<uint32_t>(digits_before(q + 1 + kd, kd));
                    q += kd + 2;
                }
            }
            // name: the bytes before the first blank of 16; then the value and the newline
            const __m128i text = load16(q);
            const unsigned len =
                static_cast<unsigned>(std::countr_zero(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(text, blank))) | 0x10000u));
            const int code = tables.code[static_cast<unsigned char>(q[len + 1])];
            if (len - 1 >= 15 || code < 0 || q[len + 2] != '\n')  // len 16: no blank in the 16 bytes
                break;
            const __m128i key = _mm_andnot_si128(load16(reinterpret_cast<const char *>(zeros_then_ones) + 16 - len), text);
#if defined(__x86_64__)
            Signal *const found = names.find(static_cast<uint64_t>(_mm_cvtsi128_si64(key)),
                                             static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(key, key))));
#else
            uint64_t w[2];
            _mm_storeu_si128(reinterpret_cast<__m128i *>(w), key);
            Signal *const found = names.find(w[0], w[1]);
#endif
            if (!found)
                break;
            Signal &sig = *found;
            // finish_event's checks: a fault is left to the general path to report
            int64_t step = fs;
            if constexpr (!in_fs) {
                step = fs / res;
                if (step * res != fs)
                    break;
            }
            if (step < last_step || (step == last_step && delta < last_delta) ||
                (sig.last_step == step && sig.last_delta == delta))
                break;
            ++at_line;
            last_step = sig.last_step = step;
            last_delta = sig.last_delta = delta;
            sig.last_line = at_line;
            store_event(at, step, delta, sig.number, static_cast<uint64_t>(code), at_line);
            p = q + len + 3;
        }
        pos = static_cast<size_t>(p - data);
        const auto n = static_cast<size_t>(at - out);
        if (n > 0) {
            stream_fence();  // whoever the caller hands the events to sees them
            line = prev_line = at_line;
            prev_step = last_step;
            prev_delta = last_delta;
            events += n;
        }
        return n;
#else
        (void)out;
        (void)room;
        return 0;
#endif
    }

    // One line: false for a blank or comment line, else *ev.
    bool parse_line(std::string_view text, StimulusEvent *ev)
    {
        if (line == 1 && text.substr(0, 3) == "\xEF\xBB\xBF")
            text.remove_prefix(3);  // UTF-8 byte order mark

        // Up to six tokens (one more than a line may hold, to name it); bytes checked on the way.
        std::string_view tok[6];
        size_t ntok = 0;
        bool name_upper[6] = {};
        const char *p = text.data();
        const size_t n = text.size();
        for (size_t i = 0; i < n;) {
            uint8_t c = tables.cls[static_cast<unsigned char>(p[i])];
            if (c == C_SPACE) {
                i++;
                continue;
            }
            if (c == C_HASH) {
                check_text(text.substr(i));  // the comment
                break;
            }
            if (c == C_BINARY)
                fail_binary(p[i]);
            size_t b = i;
            bool upper = false;
            while (i < n && (c = tables.cls[static_cast<unsigned char>(p[i])]) <= C_UPPER) {
                upper |= c == C_UPPER;
                i++;
            }
            if (ntok < 6) {
                name_upper[ntok] = upper;
                tok[ntok++] = std::string_view(p + b, i - b);
            }
        }
        if (ntok == 0)
            return false;

        // time
        uint64_t count;
        bool too_big;
        if (!parse_unsigned(tok[0], UINT64_MAX, &count, &too_big)) {
            if (!too_big) {
                size_t digits = 0;
                while (digits < tok[0].size() && tok[0][digits] >= '0' && tok[0][digits] <= '9')
                    digits++;
                if (digits > 0 && find_time_unit(tok[0].substr(digits)) != nullptr)
                    fail("bad time " + quoted(tok[0]) + " (write the number and the unit apart: " +
                         excerpt(tok[0].substr(0, digits)) + " " + excerpt(tok[0].substr(digits)) + ")");
                fail("bad time " + quoted(tok[0]) + " (expected a non-negative integer)");
            }
            count = UINT64_MAX;  // reported as out of range once the unit is known
        }

        // unit
        if (ntok < 2)
            fail("missing unit after the time (fs, ps, ns, us, ms or sec)");
        const TimeUnit *unit = find_time_unit(tok[1]);
        if (unit == nullptr)
            fail("bad unit " + quoted(tok[1]) + " (expected fs, ps, ns, us, ms or sec)");
        int64_t fs;
        if (too_big || count > static_cast<uint64_t>(INT64_MAX) ||
            __builtin_mul_overflow(static_cast<int64_t>(count), unit->fs, &fs))
            fail("time " + excerpt(tok[0]) + " " + excerpt(tok[1]) +
                 " is beyond the 64-bit range (at most 9223372036854775807 fs)");

        // +delta
        size_t t = 2;
        uint64_t delta = 0;
        if (t < ntok && tok[t][0] == '+') {
            if (!parse_unsigned(tok[t].substr(1), UINT32_MAX, &delta, &too_big)) {
                if (too_big)
                    fail("delta " + quoted(tok[t]) + " is out of range (at most +4294967295)");
                fail("bad delta " + quoted(tok[t]) + " (expected + and a non-negative integer, e.g. +1)");
            }
            t++;
        } else if (t < ntok && all_digits(tok[t]) && ntok >= 5) {
            fail("bad delta " + quoted(tok[t]) + " (write +" + excerpt(tok[t]) + ")");
        } else if (t < ntok && ntok >= 5 && tok[t].size() > 1 && tok[t][0] == '-' && all_digits(tok[t].substr(1))) {
            fail("negative delta " + quoted(tok[t]) + ": delta cycles count up from +0 at each time");
        }

        // signal
        if (t >= ntok)
            fail("missing signal name after the time");
        std::string_view sig_name = tok[t];
        std::string_view key = sig_name;
        if (name_upper[t]) {
            scratch.assign(sig_name);
            for (char &c : scratch)
                c = lower(c);
            key = scratch;
        }
        t++;
        const int32_t found = by_name.find(key);
        if (found < 0)
            fail("unknown signal " + quoted(sig_name) + nearest_input(key));
        Signal &sig = signals[static_cast<size_t>(found)];
        if (!sig.is_input)
            fail(quoted(sig.name) + " is not an input port");

        // value
        if (t >= ntok)
            fail("missing value for " + sig.name + (sig.is_real ? " (a real literal, e.g. 1.5)" : " (one of U X 0 1 Z W L H -)"));
        std::string_view value = tok[t++];
        uint64_t bits;
        if (sig.is_real) {
            // A '#' right after the digits begins a based literal (16#F.8#), not a comment.
            const char *after = value.data() + value.size();
            if (after < text.data() + text.size() && *after == '#')
                fail("bad value " + quoted(text.substr(static_cast<size_t>(value.data() - text.data()))) + " for " +
                     sig.name + " (a based literal is not taken; write it in decimal)");
            bits = real_value(value, sig);
        } else {
            const int code = value.size() == 1 ? tables.code[static_cast<unsigned char>(value[0])] : -1;
            if (code < 0)
                fail("bad value " + quoted(value) + " for " + sig.name + " (expected one of U X 0 1 Z W L H -)");
            bits = static_cast<uint64_t>(code);
        }
        if (t < ntok)
            fail("unexpected " + quoted(tok[t]) + " after the value (one event a line: "
                 "<time> <unit> [+<delta>] <signal> <value>)");

        return finish_event(fs, static_cast<uint32_t>(delta), sig, bits, ev);
    }

    // A real port's value: [+|-] digits [. digits] [(e|E) [+|-] digits], an underscore allowed
    // between two digits (VHDL's decimal literal, signed), rounded to the nearest double. A
    // literal beyond the range of a double, inf and nan are refused: a VHDL real is finite.
    uint64_t real_value(std::string_view text, const Signal &sig)
    {
        const auto bad = [&](const char *why) {
            fail("bad value " + quoted(text) + " for " + sig.name + " (" + why + ")");
        };
        const char *expected = "expected a real literal, e.g. 1.5 or -2.0e-3";
        std::string &plain = scratch;
        plain.clear();
        size_t i = 0;
        const bool negative = text[0] == '-';
        if (text[0] == '-' || text[0] == '+')
            ++i;
        // digits with single underscores between them; false if there are none
        const auto digits = [&] {
            const size_t first = i;
            for (; i < text.size(); ++i) {
                const char c = text[i];
                if (c >= '0' && c <= '9')
                    plain += c;
                else if (c == '_' && i > first && i + 1 < text.size() && text[i - 1] != '_' && text[i + 1] >= '0' &&
                         text[i + 1] <= '9')
                    continue;
                else
                    break;
            }
            return i > first;
        };
        const std::string_view rest = text.substr(i);
        if (rest == "inf" || rest == "infinity" || rest == "nan" || rest == "INF" || rest == "NAN" || rest == "Inf" ||
            rest == "NaN" || rest == "Infinity")
            bad("a real literal is finite: inf and nan are not values of a VHDL real");
        if (!digits())
            bad(expected);
        if (i < text.size() && text[i] == '.') {
            plain += text[i++];
            if (!digits())
                bad(expected);
        }
        if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
            plain += 'e';
            ++i;
            if (i < text.size() && (text[i] == '-' || text[i] == '+'))
                plain += text[i++];
            if (!digits())
                bad(expected);
        }
        if (i != text.size())
            bad(expected);
        double x = 0;
        const auto [end, ec] = std::from_chars(plain.data(), plain.data() + plain.size(), x);
        if (ec == std::errc::result_out_of_range) {
            // Past the largest double, or below the smallest: a tiny literal is its signed zero.
            if (!tiny_literal(plain))
                bad("beyond the range of a real, at most 1.7976931348623157e308");
            x = 0.0;
        } else if (ec != std::errc() || end != plain.data() + plain.size()) {
            bad(expected);
        }
        return std::bit_cast<uint64_t>(negative ? -x : x);
    }

    // Whether `plain` (digits [. digits] [e [+-] digits]), out of the range of a double, lies
    // below 1: the position of its first nonzero digit and its exponent tell.
    static bool tiny_literal(const std::string &plain)
    {
        const size_t e = plain.find('e'), point = plain.find('.');
        const size_t mantissa_end = e == std::string::npos ? plain.size() : e;
        const size_t int_digits = point == std::string::npos || point > mantissa_end ? mantissa_end : point;
        const size_t first = plain.find_first_not_of("0.");
        if (first == std::string::npos || first >= mantissa_end)
            return true;  // zero
        // 10^(order - 1) <= |x| < 10^order
        int64_t order = static_cast<int64_t>(int_digits) - static_cast<int64_t>(first) + (first > int_digits ? 1 : 0);
        if (e != std::string::npos) {
            int64_t exp = 0;
            const bool minus = plain[e + 1] == '-';
            for (size_t i = e + 1; i < plain.size(); ++i)
                if (plain[i] >= '0' && plain[i] <= '9')
                    exp = std::min<int64_t>(exp * 10 + (plain[i] - '0'), int64_t{1} << 40);
            order += minus ? -exp : exp;
        }
        return order <= 0;
    }

    // The checks that need the previous events, then *ev.
    bool finish_event(int64_t fs, uint32_t d, Signal &sig, uint64_t value, StimulusEvent *ev)
    {
        if (resolution != 1 && fs % resolution != 0)
            fail("time " + format_duration_fs(fs) + " is not a multiple of the resolution " + format_duration_fs(resolution));
        int64_t step = resolution == 1 ? fs : fs / resolution;

        if (step < prev_step)
            fail("time goes backwards: " + where(step, d) + " comes after " + where(prev_step, prev_delta) +
                 " (line " + std::to_string(prev_line) + ")");
        if (step == prev_step && d < prev_delta)
            fail("delta cycle goes backwards: " + format_duration_fs(fs) + " +" + std::to_string(d) + " comes after " +
                 format_duration_fs(fs) + " +" + std::to_string(prev_delta) + " (line " + std::to_string(prev_line) + ")");
        if (sig.last_step == step && sig.last_delta == d)
            fail("duplicate event: " + sig.name + " already has an event at " + where(step, d) + " (line " +
                 std::to_string(sig.last_line) + ")");

        prev_step = sig.last_step = step;
        prev_delta = sig.last_delta = d;
        prev_line = sig.last_line = line;
        *ev = StimulusEvent{step, d, sig.number, value, line};
        return true;
    }

    std::optional<StimulusEvent> next()
    {
        StimulusEvent ev;
        if (read(std::span<StimulusEvent>(&ev, 1)) == 0)
            return std::nullopt;
        return ev;
    }

    // Whether the input is the binary form: its first bytes tell.
    void find_format()
    {
        if (file != nullptr)
            while (end - pos < stimulus_binary::magic_prefix && !at_eof) {
                refill();
                data = buffer.data();
            }
        format_known = true;
        if (!stimulus_binary::has_magic_prefix(data + pos, end - pos))
            return;
        binary = std::make_unique<BinaryStimulus>(name, given_signals, resolution, file ? fileno(file) : -1,
                                                  std::span<const char>(data + pos, end - pos));
        binary->set_cancel_fd(cancel_fd);
    }

    size_t read(std::span<StimulusEvent> out)
    {
        if (!format_known) {
            try {
                find_format();
            } catch (const StimulusError &) {
                format_known = true;  // the fault stays, as any other
                throw;
            }
        }
        if (binary)
            return binary->read(out);
        size_t n = 0;
        try {
            if (!failure.empty())
                throw StimulusError(failure);
            std::string_view text;
            while (n < out.size()) {
                if (line > 0) {  // the first line may begin with a byte order mark
                    n += read_usual(out.data() + n, out.size() - n);
                    if (n == out.size())
                        break;
                }
                // Once some events are read, they are handed over rather than held back
                // while a pipe is waited on.
                yield_when_dry = n > 0 && file != nullptr;
                if (!next_line(&text)) {
                    yield_when_dry = false;
                    dry = false;
                    break;
                }
                if (parse_line(text, &out[n])) {
                    events++;
                    n++;
                }
            }
        } catch (const StimulusError &) {
            yield_when_dry = false;
            if (n == 0)
                throw;
        }
        yield_when_dry = false;
        return n;
    }
};

StimulusReader::StimulusReader(const std::string &path, const std::vector<StimulusSignal> &signals,
                               int64_t resolution_fs)
    : impl_(new Impl(path == "-" ? "<stdin>" : path, signals, resolution_fs))
{
    impl_->file = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
    if (impl_->file == nullptr) {
        int err = errno;
        delete impl_;
        throw StimulusError(path + ": cannot open: " + std::strerror(err));
    }
    struct stat st {};
    if (fstat(fileno(impl_->file), &st) == 0 && S_ISREG(st.st_mode))
        impl_->size = static_cast<uint64_t>(st.st_size);
    impl_->buffer.resize(block_size);
    impl_->data = impl_->buffer.data();
}

StimulusReader::StimulusReader(const StimulusText &text, const std::vector<StimulusSignal> &signals,
                               int64_t resolution_fs)
    : impl_(new Impl(text.name, signals, resolution_fs))
{
    impl_->data = text.text.data();
    impl_->end = text.text.size();
    impl_->at_eof = true;
}

StimulusReader::~StimulusReader()
{
    delete impl_;
}

std::optional<StimulusEvent> StimulusReader::next()
{
    return impl_->next();
}

void StimulusReader::set_cancel_fd(int fd)
{
    impl_->cancel_fd = fd;
    if (impl_->binary)
        impl_->binary->set_cancel_fd(fd);
}

size_t StimulusReader::read(std::span<StimulusEvent> out)
{
    return impl_->read(out);
}

uint64_t StimulusReader::line() const
{
    if (impl_->binary)
        return impl_->binary->records_read();
    return impl_->line;
}

std::optional<double> StimulusReader::share_read() const
{
    if (impl_->binary)
        return impl_->binary->share_read();
    if (!impl_->file)
        return 1.0;  // text in memory
    if (impl_->size == 0)
        return std::nullopt;
    return std::min(1.0, static_cast<double>(impl_->bytes_read.load(std::memory_order_relaxed)) /
                             static_cast<double>(impl_->size));
}

}  // namespace simhost
