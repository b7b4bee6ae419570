#include "wave/vcd_writer.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

#include "common/tables.h"

namespace simhost {

namespace {

// Written out to the FILE once this much is complete.
constexpr size_t flush_threshold = 1 << 18;

// Identifier code of the i-th variable: base 94 over the printable characters '!'..'~'.
std::string vcd_identifier(size_t i)
{
    std::string id;
    do {
        id += static_cast<char>('!' + i % 94);
        i /= 94;
    } while (i != 0);
    return id;
}

uint64_t bits_of(double d)
{
    uint64_t u;
    std::memcpy(&u, &d, sizeof u);
    return u;
}

// The text not yet written out. Values are written straight into room made ahead for a whole
// line, a few stores each, instead of one checked append per character.
class TextBuffer {
public:
    // At least n bytes free at the returned end of the text; commit() says how many were used.
    char *room(size_t n)
    {
        if (capacity_ - size_ < n)
            grow(n);
        return data_.get() + size_;
    }
    void commit(const char *end) { size_ = static_cast<size_t>(end - data_.get()); }

    TextBuffer &operator+=(std::string_view s)
    {
        char *p = room(s.size());
        std::memcpy(p, s.data(), s.size());
        size_ += s.size();
        return *this;
    }
    TextBuffer &operator+=(char c) { return *this += std::string_view(&c, 1); }
    const char *data() const { return data_.get(); }
    size_t size() const { return size_; }
    // Drops the first n bytes.
    void erase_front(size_t n)
    {
        std::memmove(data_.get(), data_.get() + n, size_ - n);
        size_ -= n;
    }

private:
    void grow(size_t n)
    {
        const size_t capacity = std::max({2 * capacity_, size_ + n, size_t{1} << 12});
        auto data = std::make_unique<char[]>(capacity);
        if (size_ != 0)
            std::memcpy(data.get(), data_.get(), size_);
        data_ = std::move(data);
        capacity_ = capacity;
    }

    std::unique_ptr<char[]> data_;
    size_t size_ = 0, capacity_ = 0;
};

}  // namespace

std::string vcd_timescale(int64_t resolution_fs)
{
    for (const TimeUnit &unit : time_units)
        for (int64_t mult : {1, 10, 100})
            if (resolution_fs == mult * unit.fs)
                return std::to_string(mult) + " " + std::string(unit.vcd);
    return "";
}

struct VcdWriter::Impl {
    struct Var {
        std::string id;
        SignalType kind;
        bool selected;
        uint64_t last;  // code, or the double's bits, last written (or initial)
    };

    std::FILE *out = nullptr;
    int64_t time_multiplier = 1;  // host steps to VCD time units
    std::vector<Var> vars;
    TextBuffer buffer;
    size_t committed = 0;     // buffer[0, committed) holds finished steps
    bool dumped = false;      // $dumpvars written
    bool in_step = false;
    bool first_step = false;  // the step being written is the $dumpvars one
    bool step_has_time = false;
    int64_t step = -1;        // the latest step begun
    int64_t last_time_written = -1;
    int write_error = 0;
    // A regular file is cut back to its last complete step when a write fails: its descriptor
    // (-1: not a regular file, not cut) and offset where this writer began.
    int fd = -1;
    off_t base = 0;
    size_t header_size = 0;
    uint64_t durable = 0;  // bytes written out and flushed
    std::optional<int64_t> durable_step;    // the last complete step in them
    std::optional<int64_t> committed_step;  // the last complete step in buffer[0, committed)
    std::optional<CutBack> cut;
    bool real_cached = false;  // real_cache holds the digits of the double real_cache_bits
    uint64_t real_cache_bits = 0;
    char real_cache[32] = {};
    size_t real_cache_len = 0;

    void put_time(int64_t t)
    {
        if (t == last_time_written)
            return;
        char *p = buffer.room(32);
        *p++ = '#';
        p = std::to_chars(p, p + 24, t * time_multiplier).ptr;
        *p++ = '\n';
        buffer.commit(p);
        last_time_written = t;
    }

    void put_value(const Var &v)
    {
        // Room for 'r', the 32 bytes of real_cache copied whole, ' ', the identifier, '\n'.
        char *p = buffer.room(35 + v.id.size());
        if (v.kind == SignalType::std_ulogic) {
            *p++ = v.last < 9 ? std_ulogic_chars[v.last] : 'x';
        } else {
            // Shortest round trip. The model's time signals take the current time together,
            // so the same value often comes several times a step: it is formatted once.
            if (!real_cached || v.last != real_cache_bits) {
                double d;
                std::memcpy(&d, &v.last, sizeof d);
                real_cache_len = static_cast<size_t>(
                    std::to_chars(real_cache, real_cache + sizeof real_cache, d).ptr - real_cache);
                real_cache_bits = v.last;
                real_cached = true;
            }
            *p++ = 'r';
            std::memcpy(p, real_cache, sizeof real_cache);  // the whole cache: a fixed-size copy
            p += real_cache_len;
            *p++ = ' ';
        }
        std::memcpy(p, v.id.data(), v.id.size());
        p += v.id.size();
        *p++ = '\n';
        buffer.commit(p);
    }

    // "#0 $dumpvars": every selected signal's current value.
    void put_dumpvars()
    {
        put_time(0);
        buffer += "$dumpvars\n";
        for (const Var &v : vars)
            if (v.selected)
                put_value(v);
        buffer += "$end\n";
        dumped = true;
    }

    void change(size_t index, uint64_t value)
    {
        if (index >= vars.size() || !in_step)
            throw std::logic_error("VCD writer: value outside a step or of an unknown signal");
        Var &v = vars[index];
        if (!v.selected || v.last == value)
            return;
        v.last = value;
        if (first_step)
            return;  // written all together at end_step
        if (!step_has_time) {
            put_time(step);
            step_has_time = true;
        }
        put_value(v);
    }

    // Writes out buffer[0, n), finished steps, and flushes them, so that what is on the file
    // always ends at a known step; a failed write cuts the file back to its last whole step.
    void write_out(size_t n)
    {
        if (n == 0)
            return;
        if (write_error == 0) {
            if (std::fwrite(buffer.data(), 1, n, out) == n && std::fflush(out) == 0) {
                durable += n;
                durable_step = committed_step;
            } else {
                write_error = errno != 0 ? errno : EIO;
                cut_back(n);
            }
        }
        buffer.erase_front(n);
        committed -= n;
    }

    // After a write of buffer[0, n) failed part way: the file is cut to the end of the header or
    // to a time stamp, the last that reached the file whole with all before it (the steps
    // before it are then complete), and `cut` says to which step.
    void cut_back(size_t n)
    {
        // Where the descriptor stands: how far the writes went (the file may hold more
        // beyond, which was never this writer's).
        const off_t at = fd < 0 ? -1 : ::lseek(fd, 0, SEEK_CUR);
        if (at < 0)
            return;
        const uint64_t on_file = static_cast<uint64_t>(std::max<off_t>(at - base, 0));
        const size_t reached = on_file > durable ? static_cast<size_t>(std::min<uint64_t>(on_file - durable, n)) : 0;
        const size_t header_end = durable < header_size ? header_size - durable : 0;  // in this chunk
        const char *text = buffer.data();
        const auto stamp_at = [&](size_t i) { return text[i] == '#' && (i == 0 || text[i - 1] == '\n'); };
        size_t keep = reached;
        CutBack kept{true, committed_step};
        if (reached < header_end) {
            keep = 0;  // not even the header: nothing valid, the file is left empty
            kept = {false, std::nullopt};
        } else if (reached < n) {
            while (keep > header_end && !stamp_at(keep))
                --keep;
            // Complete up to the time stamp before: in this chunk, else where the chunk began.
            size_t before = keep;
            while (before > header_end && !stamp_at(--before)) {
            }
            if (before < keep && stamp_at(before) && before >= header_end) {
                uint64_t t = 0;
                for (size_t i = before + 1; text[i] >= '0' && text[i] <= '9'; ++i)
                    t = t * 10 + static_cast<uint64_t>(text[i] - '0');
                kept.step = static_cast<int64_t>(t) / time_multiplier;
            } else {
                kept.step = header_end > 0 ? std::nullopt : durable_step;
            }
        }
        if (::ftruncate(fd, base + static_cast<off_t>(durable + keep)) == 0)
            cut = kept;
    }
};

VcdWriter::VcdWriter(std::FILE *out, const std::string &scope, int64_t resolution_fs,
                     const std::vector<WaveSignal> &signals)
    : impl_(new Impl())
{
    impl_->out = out;
    impl_->time_multiplier = 1;
    if (resolution_fs < 1) {
        delete impl_;
        throw std::invalid_argument("VCD writer: resolution must be at least 1 fs");
    }
    std::string timescale = vcd_timescale(resolution_fs);
    if (timescale.empty()) {
        timescale = "1 fs";
        impl_->time_multiplier = resolution_fs;
    }
    TextBuffer &b = impl_->buffer;
    b += "$version simhost $end\n";
    b += "$timescale " + timescale + " $end\n";
    b += "$scope module " + scope + " $end\n";
    size_t n = 0;
    for (const WaveSignal &s : signals) {
        Impl::Var v{"", s.type, s.selected, s.initial};
        if (s.selected) {
            v.id = vcd_identifier(n++);
            b += (s.type == SignalType::std_ulogic ? "$var reg 1 " : "$var real 64 ") + v.id + " " + s.name + " $end\n";
        }
        impl_->vars.push_back(std::move(v));
    }
    b += "$upscope $end\n";
    b += "$enddefinitions $end\n";
    impl_->committed = impl_->header_size = b.size();
    struct stat st {};
    const int fd = ::fileno(out);
    const off_t at = fd >= 0 ? ::ftello(out) : -1;
    if (at >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        impl_->fd = fd;
        impl_->base = at;
    }
}

VcdWriter::~VcdWriter()
{
    try {
        flush();
    } catch (const VcdError &) {
        // The caller had its chance with flush().
    }
    delete impl_;
}

void VcdWriter::begin_step(int64_t step)
{
    Impl &w = *impl_;
    if (w.in_step || step <= w.step)
        throw std::logic_error("VCD writer: steps out of order");
    if (!w.dumped && step > 0)
        w.put_dumpvars();  // the initial values hold from time 0
    w.committed = w.buffer.size();
    w.in_step = true;
    w.first_step = !w.dumped;
    w.step_has_time = false;
    w.step = step;
}

void VcdWriter::value_std_ulogic(size_t index, int32_t code)
{
    impl_->change(index, static_cast<uint64_t>(static_cast<uint32_t>(code)));
}

void VcdWriter::value_real(size_t index, double value)
{
    impl_->change(index, bits_of(value));
}

void VcdWriter::end_step()
{
    Impl &w = *impl_;
    if (!w.in_step)
        throw std::logic_error("VCD writer: end_step without begin_step");
    if (w.first_step)
        w.put_dumpvars();
    w.in_step = false;
    w.committed = w.buffer.size();
    w.committed_step = w.step;
    if (w.committed >= flush_threshold) {
        w.write_out(w.committed);
        // Said when it happens (a full disk), not after the rest of the run.
        if (w.write_error != 0)
            throw VcdError(std::string("cannot write the VCD: ") + std::strerror(w.write_error));
    }
}

void VcdWriter::finish(int64_t end_step)
{
    Impl &w = *impl_;
    if (w.in_step)
        throw std::logic_error("VCD writer: finish inside a step");
    if (end_step <= w.step)
        return;
    if (!w.dumped)
        w.put_dumpvars();
    w.put_time(end_step);
    w.step = end_step;
    w.committed = w.buffer.size();
    w.committed_step = end_step;
}

void VcdWriter::flush()
{
    Impl &w = *impl_;
    if (!w.dumped && !w.in_step) {
        // No step yet: the initial values still make a complete file.
        w.put_dumpvars();
        w.committed = w.buffer.size();
    }
    w.write_out(w.committed);
    if (w.write_error == 0 && std::fflush(w.out) != 0)
        w.write_error = errno != 0 ? errno : EIO;
    if (w.write_error != 0)
        throw VcdError(std::string("cannot write the VCD: ") + std::strerror(w.write_error));
}

std::optional<CutBack> VcdWriter::cut_back() const { return impl_->cut; }

void VcdWriter::cut_back_through(int fd)
{
    struct stat st {};
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    if (at >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        impl_->fd = fd;
        impl_->base = at;
    }
}

}  // namespace simhost
