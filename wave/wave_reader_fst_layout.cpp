// An FST's layout checked before the FST library reads it: every block whole and of a known
// type, each length it stores within the bytes that are left, each uncompressed length within
// its codec's largest ratio. The library trusts these fields (a length read from the file is
// what it allocates, decompresses or writes into a side file); what passes here is at most
// what the file could hold. A gzip-wrapped FST is unpacked first, under the same bounds.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <lz4.h>
#include <zlib.h>

#include "wave/wave_reader_detail.h"
#include "wave/wave_writer.h"

namespace simhost::wave_detail {

namespace {

// Bytes that a read or a decompression fills: not zeroed first, so that a buffer as long as a
// crafted length claims costs only the pages that the file's data fills.
template <class T>
struct Uninitialized : std::allocator<T> {
    using value_type = T;
    template <class U>
    struct rebind {
        using other = Uninitialized<U>;
    };
    Uninitialized() = default;
    template <class U>
    Uninitialized(const Uninitialized<U> &) noexcept
    {
    }
    template <class U, class... A>
    void construct(U *p, A &&...a)
    {
        if constexpr (sizeof...(A) == 0)
            ::new (static_cast<void *>(p)) U;
        else
            ::new (static_cast<void *>(p)) U(std::forward<A>(a)...);
    }
};
using Bytes = std::vector<unsigned char, Uninitialized<unsigned char>>;

// Block types, as the format numbers them.
enum : int {
    block_header = 0,
    block_changes = 1,
    block_blackout = 2,
    block_geometry = 3,
    block_hierarchy_gzip = 4,
    block_changes_alias = 5,
    block_hierarchy_lz4 = 6,
    block_hierarchy_lz4_twice = 7,
    block_changes_alias2 = 8,
    block_wrapper = 254,
    block_unfinished = 255,
};

// The largest ratios of uncompressed to compressed bytes: deflate (zlib and gzip streams)
// 1032:1, LZ4 255:1 (a match of any length costs a byte per 255). FastLZ's, the third codec
// of value changes, is lower.
constexpr uint64_t deflate_ratio = 1032;
constexpr uint64_t lz4_ratio = 255;
// A hierarchy unpacked beyond this is refused whatever the ratio: it is written into the
// reader's private directory, and a real one with a million variables is some 100 MB.
constexpr uint64_t max_hierarchy_bytes = uint64_t{1} << 30;
// The header block's length field: the field itself and the header's 321 bytes.
constexpr uint64_t header_length = 329;

// (2.7182818284590452354), the header's byte-order mark, in either byte order.
bool byte_order_mark(const unsigned char *p)
{
    const double e = 2.7182818284590452354;
    unsigned char native[8], reversed[8];
    std::memcpy(native, &e, 8);
    for (int i = 0; i < 8; ++i)
        reversed[i] = native[7 - i];
    return std::memcmp(p, native, 8) == 0 || std::memcmp(p, reversed, 8) == 0;
}

uint64_t big_endian(const unsigned char *p)
{
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v = v << 8 | p[i];
    return v;
}

const char *block_kind(int type)
{
    switch (type) {
    case block_header: return "header";
    case block_changes:
    case block_changes_alias:
    case block_changes_alias2: return "value-change";
    case block_blackout: return "blackout";
    case block_geometry: return "geometry";
    case block_hierarchy_gzip:
    case block_hierarchy_lz4:
    case block_hierarchy_lz4_twice: return "hierarchy";
    default: return "unknown";
    }
}

// ratio * n, saturated.
uint64_t times_ratio(uint64_t n, uint64_t ratio) { return n > UINT64_MAX / ratio ? UINT64_MAX : n * ratio; }

class File {
public:
    File(int fd, const std::string &label) : fd_(fd), label_(label) {}

    // `n` bytes at `at` into `out`; false where the file ends first.
    bool read(uint64_t at, void *out, size_t n) const
    {
        auto *p = static_cast<unsigned char *>(out);
        while (n > 0) {
            const ssize_t got = pread(fd_, p, n, static_cast<off_t>(at));
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                throw WaveError(label_ + ": read error: " + std::strerror(errno));
            if (got == 0)
                return false;
            p += got;
            at += static_cast<uint64_t>(got);
            n -= static_cast<size_t>(got);
        }
        return true;
    }

private:
    int fd_;
    const std::string &label_;
};

// The varints of a block (7 bits a byte, the low bits first, the top bit set on all but the
// last byte), read from a window of its bytes.
struct Varints {
    const unsigned char *p, *end;
    bool next(uint64_t &v)
    {
        v = 0;
        for (int shift = 0; p < end && shift < 64; shift += 7) {
            const unsigned char b = *p++;
            v |= static_cast<uint64_t>(b & 0x7f) << shift;
            if (!(b & 0x80))
                return true;
        }
        return false;
    }
};

struct Checker {
    const File &file;
    const std::string &label;
    const std::string &of;  // after a byte's offset: " of the unpacked FST" or ""
    uint64_t size;
    FstLayout layout;
    uint64_t maxhandle = 0, var_count = 0, start_time = 0, end_time = 0, vc_count = 0;

    [[noreturn]] void damaged(int type, uint64_t at, const std::string &what) const
    {
        throw WaveError(label + ": FST damaged: " + what + " in the " + block_kind(type) + " block at byte " +
                        std::to_string(at) + of);
    }

    Bytes payload(int type, uint64_t at, uint64_t length) const
    {
        Bytes bytes(length - 8);
        if (!file.read(at + 9, bytes.data(), bytes.size()))
            damaged(type, at, "cut short");
        return bytes;
    }

    void header(uint64_t at)
    {
        unsigned char h[header_length - 8];
        if (!file.read(at + 9, h, sizeof h))
            throw WaveError(label + ": FST cut short in the block at byte " + std::to_string(at) + of);
        start_time = big_endian(h);
        end_time = big_endian(h + 8);
        if (!byte_order_mark(h + 16))
            damaged(block_header, at, "no byte-order mark");
        var_count = big_endian(h + 40);
        maxhandle = big_endian(h + 48);
        vc_count = big_endian(h + 56);
        layout.start_time = start_time;
        layout.end_time = end_time;
        layout.timescale = static_cast<signed char>(h[64]);
        // Every handle is a variable of the hierarchy, some variables aliases of another's handle.
        if (maxhandle > var_count || start_time > end_time)
            damaged(block_header, at, "inconsistent counts or times");
    }

    void geometry(uint64_t at, uint64_t length)
    {
        if (length < 24)
            damaged(block_geometry, at, "a length too short");
        unsigned char h[16];
        if (!file.read(at + 9, h, sizeof h))
            damaged(block_geometry, at, "cut short");
        const uint64_t uclen = big_endian(h), handles = big_endian(h + 8), clen = length - 24;
        if (handles != maxhandle)
            damaged(block_geometry, at, "a count of signals unlike the header's");
        if (uclen != clen && uclen > times_ratio(clen, deflate_ratio))
            damaged(block_geometry, at, "an uncompressed length beyond what its bytes can hold");
        // The lengths of the signals, one varint each (0 a real, 0xffffffff text of any length),
        // every one read.
        Bytes packed(clen), plain(uclen);
        if (!file.read(at + 25, packed.data(), packed.size()))
            damaged(block_geometry, at, "cut short");
        if (uclen != clen) {
            uLongf n = uclen;
            if (uncompress(plain.data(), &n, packed.data(), clen) != Z_OK || n != uclen)
                damaged(block_geometry, at, "its compressed data corrupted");
        } else {
            plain = std::move(packed);
        }
        Varints v{plain.data(), plain.data() + plain.size()};
        uint64_t total = 0;
        for (uint64_t i = 0; i < handles; ++i) {
            uint64_t bits;
            if (!v.next(bits) || bits > 0xffffffff)
                damaged(block_geometry, at, "the length of signal " + std::to_string(i + 1) + " unreadable");
            total += bits == 0 ? 8 : bits == 0xffffffff ? 0 : bits;
        }
        if (v.p != v.end)
            damaged(block_geometry, at, "bytes after the last signal's length");
        // Each value-change block holds every signal's value at its start (its frame).
        layout.frame_bytes = total;
        if (total > times_ratio(size, deflate_ratio))
            damaged(block_geometry, at, "signals wider than the file can hold");
    }

    void hierarchy(int type, uint64_t at, uint64_t length)
    {
        if (length < 16)
            damaged(type, at, "a length too short");
        unsigned char h[8 + 10];
        const uint64_t clen = length - 16;
        const size_t head = static_cast<size_t>(std::min<uint64_t>(sizeof h, length - 8));
        if (!file.read(at + 9, h, head))
            damaged(type, at, "cut short");
        const uint64_t uclen = big_endian(h);
        uint64_t most = type == block_hierarchy_gzip ? times_ratio(clen, deflate_ratio) : times_ratio(clen, lz4_ratio);
        if (type == block_hierarchy_lz4_twice) {
            // LZ4 of LZ4: the inner length first, a varint.
            Varints v{h + 8, h + head};
            uint64_t inner;
            if (!v.next(inner) || inner > times_ratio(clen, lz4_ratio))
                damaged(type, at, "an uncompressed length beyond what its bytes can hold");
            most = times_ratio(inner, lz4_ratio);
        }
        if (uclen > most || uclen > max_hierarchy_bytes)
            damaged(type, at, "an uncompressed length beyond what its bytes can hold");
        ++layout.hierarchies;
        records(type, at, unpack_hierarchy(type, at, length, uclen));
    }

    // The hierarchy's bytes, unpacked: exactly `uclen` of them.
    Bytes unpack_hierarchy(int type, uint64_t at, uint64_t length, uint64_t uclen) const
    {
        Bytes packed = payload(type, at, length);
        packed.erase(packed.begin(), packed.begin() + 8);  // the uncompressed length
        if (packed.empty() || uclen == 0)
            damaged(type, at, "no records");
        Bytes plain(uclen);
        bool ok = false;
        if (type == block_hierarchy_gzip) {
            z_stream z{};
            if (inflateInit2(&z, 15 + 16) != Z_OK)
                throw WaveError(label + ": cannot check its hierarchy: out of memory");
            z.next_in = packed.data();
            z.avail_in = static_cast<uInt>(std::min<uint64_t>(packed.size(), UINT32_MAX));
            z.next_out = plain.data();
            z.avail_out = static_cast<uInt>(plain.size());
            const int rc = inflate(&z, Z_FINISH);
            ok = (rc == Z_STREAM_END || (rc == Z_OK && z.avail_out == 0)) && z.total_out == uclen &&
                 packed.size() <= UINT32_MAX && plain.size() <= UINT32_MAX;
            inflateEnd(&z);
        } else {
            const char *src = reinterpret_cast<const char *>(packed.data());
            uint64_t n = packed.size();
            Bytes inner;
            if (type == block_hierarchy_lz4_twice) {
                Varints v{packed.data(), packed.data() + packed.size()};
                uint64_t inner_length = 0;
                v.next(inner_length);  // checked against the ratio already
                inner.resize(inner_length);
                const uint64_t skip = static_cast<uint64_t>(v.p - packed.data());
                ok = inner_length > 0 && skip < n && inner_length <= INT32_MAX && n - skip <= INT32_MAX &&
                     LZ4_decompress_safe(src + skip, reinterpret_cast<char *>(inner.data()), static_cast<int>(n - skip),
                                         static_cast<int>(inner_length)) == static_cast<int>(inner_length);
                src = reinterpret_cast<const char *>(inner.data());
                n = inner_length;
                if (!ok)
                    damaged(type, at, "its compressed data corrupted");
            }
            ok = uclen <= INT32_MAX && n <= INT32_MAX &&
                 LZ4_decompress_safe(src, reinterpret_cast<char *>(plain.data()), static_cast<int>(n),
                                     static_cast<int>(uclen)) == static_cast<int>(uclen);
        }
        if (!ok)
            damaged(type, at, "its compressed data corrupted");
        return plain;
    }

    // The hierarchy's records, each whole: a scope (its kind, name and component), the end of
    // one, an attribute (kind, subkind, name, a varint) or its end, or a variable (its type,
    // direction, name, length and alias handle); names at most as long as the library keeps.
    void records(int type, uint64_t at, const Bytes &h) const
    {
        const unsigned char *p = h.data(), *const end = h.data() + h.size();
        const auto fail = [&](const char *what) {
            damaged(type, at, std::string(what) + " at byte " + std::to_string(p - h.data()) + " of its records");
        };
        const auto text = [&] {
            const unsigned char *z = static_cast<const unsigned char *>(std::memchr(p, 0, static_cast<size_t>(end - p)));
            if (!z)
                fail("a name without its end");
            if (z - p > 512)
                fail("a name longer than 512 bytes");
            p = z + 1;
        };
        const auto skip = [&](size_t n) {
            if (static_cast<size_t>(end - p) < n)
                fail("a record cut short");
            p += n;
        };
        uint64_t vars = 0, handles = 0, depth = 0;
        while (p < end) {
            const unsigned char tag = *p;
            Varints v{p + 1, end};
            uint64_t value, alias;
            switch (tag) {
            case 254:  // a scope
                ++p;
                skip(1);
                text();
                text();
                ++depth;
                break;
            case 255:  // its end
                if (depth == 0)
                    fail("the end of no scope");
                --depth;
                ++p;
                break;
            case 252:  // an attribute
                ++p;
                skip(2);
                text();
                v.p = p;
                if (!v.next(value))
                    fail("a record cut short");
                p = v.p;
                break;
            case 253: ++p; break;
            default:
                if (tag > 29)
                    fail("a record of unknown kind");
                ++p;
                skip(1);
                text();
                v.p = p;
                if (!v.next(value) || !v.next(alias) || value > 0xffffffff || alias > handles)
                    fail("a variable's length or handle unreadable");
                p = v.p;
                ++vars;
                handles += alias == 0;
            }
        }
        if (vars != var_count || handles != maxhandle)
            damaged(type, at, std::to_string(vars) + " variables of " + std::to_string(handles) +
                                  " handles where the header counts " + std::to_string(var_count) + " of " +
                                  std::to_string(maxhandle));
    }

    // `packed` as zlib unpacks it to exactly `uclen` bytes, or as it is where the lengths are one.
    Bytes unpacked(int type, uint64_t at, Bytes packed, uint64_t uclen,
                                        const char *what) const
    {
        if (packed.size() == uclen)
            return packed;
        Bytes plain(std::max<uint64_t>(uclen, 1));
        uLongf n = uclen;
        if (packed.empty() || uncompress(plain.data(), &n, packed.data(), packed.size()) != Z_OK || n != uclen)
            damaged(type, at, std::string(what) + "'s compressed data corrupted");
        plain.resize(uclen);
        return plain;
    }

    // `n` bytes (at most what is left before `limit`) at `offset` of the payload of the block at `at`.
    Bytes window(int type, uint64_t at, uint64_t offset, uint64_t n, uint64_t limit) const
    {
        Bytes bytes(offset < limit ? std::min(n, limit - offset) : 0);
        if (!file.read(at + 9 + offset, bytes.data(), bytes.size()))
            damaged(type, at, "cut short");
        return bytes;
    }

    void changes(int type, uint64_t at, uint64_t length)
    {
        // Start and end times, the memory its changes unpack to, the frame (three varints and its
        // data), the count of signals, the pack type and the data; at its end the index of the
        // data, its length, and the time table with its uncompressed and compressed lengths and
        // count. Only the fields are read, not the data between them.
        if (length < 8 + 24 + 3 + 24)
            damaged(type, at, "a length too short");
        const uint64_t size = length - 8;
        const Bytes tail = window(type, at, size - 24, 24, size);
        const uint64_t tsec_uclen = big_endian(tail.data()), tsec_clen = big_endian(tail.data() + 8),
                       tsec_items = big_endian(tail.data() + 16);
        if (tsec_clen > size - 24 - 24 - 8 || (tsec_uclen != tsec_clen && tsec_uclen > times_ratio(tsec_clen, deflate_ratio)) ||
            tsec_items > tsec_uclen || tsec_items == 0)
            damaged(type, at, "its time table's lengths");
        const uint64_t index_end = size - 24 - tsec_clen - 8;  // where the index's length is stored
        // The time table: zlib unless stored, its count of varints exactly.
        {
            const Bytes table = unpacked(type, at, window(type, at, size - 24 - tsec_clen, tsec_clen, size),
                                                              tsec_uclen, "its time table");
            Varints v{table.data(), table.data() + table.size()};
            uint64_t delta;
            for (uint64_t i = 0; i < tsec_items; ++i)
                if (!v.next(delta))
                    damaged(type, at, "its time table cut short");
        }
        const Bytes head = window(type, at, 0, 24 + 30, index_end);
        if (head.size() < 24)
            damaged(type, at, "a length too short");
        const uint64_t begin = big_endian(head.data()), end = big_endian(head.data() + 8),
                       traversal = big_endian(head.data() + 16);
        if (begin > end || end > end_time || begin < start_time)
            damaged(type, at, "times outside the file's");
        if (traversal > times_ratio(length, deflate_ratio))
            damaged(type, at, "an uncompressed length beyond what its bytes can hold");
        Varints v{head.data() + 24, head.data() + head.size()};
        uint64_t frame_uclen, frame_clen, frame_handles, vc_handles;
        if (!v.next(frame_uclen) || !v.next(frame_clen) || !v.next(frame_handles))
            damaged(type, at, "its frame's lengths");
        const uint64_t frame_at = static_cast<uint64_t>(v.p - head.data());
        if (frame_clen > index_end - frame_at || frame_handles > maxhandle ||
            (frame_uclen != frame_clen && frame_uclen > times_ratio(frame_clen, deflate_ratio)) ||
            frame_uclen > layout.frame_bytes)
            damaged(type, at, "its frame's lengths");
        // The frame (every signal's value at the block's start): zlib unless stored.
        unpacked(type, at, window(type, at, frame_at, frame_clen, index_end), frame_uclen, "its frame");
        const uint64_t count_at = frame_at + frame_clen;
        const Bytes count = window(type, at, count_at, 11, index_end);
        Varints c{count.data(), count.data() + count.size()};
        if (!c.next(vc_handles) || vc_handles > maxhandle || c.p == c.end)
            damaged(type, at, "its count of signals");
        const uint64_t data_at = count_at + static_cast<uint64_t>(c.p - count.data()) + 1;  // after the pack type
        // The index of the signals' chains of changes: an entry (a varint, or two for an
        // alias) or a run of signals without changes (one varint), for at most vc_handles signals.
        const Bytes stored = window(type, at, index_end, 8, size);
        const uint64_t index_length = big_endian(stored.data());
        if (index_length == 0 || index_length > index_end - data_at)
            damaged(type, at, "its index of changes");
        const Bytes bytes = window(type, at, index_end - index_length, index_length, index_end);
        Varints index{bytes.data(), bytes.data() + bytes.size()};
        uint64_t entries = 0;
        // The signals' chains: offsets from the pack type, increasing (an entry that is not an
        // alias or a run of signals without changes moves the offset on by its value).
        std::vector<uint64_t> chains;
        uint64_t offset = 0;
        while (index.p != index.end) {
            const unsigned char *start = index.p;
            const bool odd = *index.p & 1;
            uint64_t n;
            if (!index.next(n))
                damaged(type, at, "its index of changes");
            uint64_t step = 0, alias;
            if (type == block_changes_alias2) {
                if (odd) {
                    // A signed varint: its value halved moves the offset on if positive, else an alias.
                    const size_t bits = 7 * static_cast<size_t>(index.p - start);
                    const int64_t value = bits < 64 ? static_cast<int64_t>(n << (64 - bits)) >> (64 - bits) : static_cast<int64_t>(n);
                    step = value >> 1 > 0 ? static_cast<uint64_t>(value >> 1) : 0;
                }
                n = odd ? 1 : n >> 1;
            } else if (n == 0) {
                if (!index.next(alias))
                    damaged(type, at, "its index of changes");
                n = 1;
            } else {
                step = n & 1 ? n >> 1 : 0;
                n = n & 1 ? 1 : n >> 1;
            }
            if (step) {
                offset += step;
                if (offset > index_end - data_at + 1)
                    damaged(type, at, "its index of changes");
                chains.push_back(offset);
            }
            entries += n;
            if (entries > vc_handles)
                damaged(type, at, "its index of changes");
        }
        // Each chain: its uncompressed length (a varint; 0 for one stored as it is) within its
        // codec's ratio, and all of them within the memory the block says its changes take.
        const uint64_t pack_at = data_at - 1, chains_end = index_end - index_length - pack_at;
        uint64_t total = 0;
        for (size_t k = 0; k < chains.size(); ++k) {
            const uint64_t from = chains[k], to = k + 1 < chains.size() ? chains[k + 1] : chains_end;
            if (from >= to)
                damaged(type, at, "its index of changes");
            const Bytes head = window(type, at, pack_at + from, 5, pack_at + to);
            Varints v{head.data(), head.data() + head.size()};
            uint64_t uclen;
            if (!v.next(uclen))
                damaged(type, at, "a chain of changes unreadable");
            const uint64_t length = to - from;
            if (uclen > times_ratio(length, deflate_ratio))
                damaged(type, at, "a chain of changes longer unpacked than its bytes can hold");
            total += uclen ? uclen : length;
        }
        if (total > traversal + 66)
            damaged(type, at, "chains of changes longer than the memory it gives them");
        ++layout.change_blocks;
    }

    void blackout(uint64_t at, uint64_t length)
    {
        const Bytes b = payload(block_blackout, at, length);
        Varints v{b.data(), b.data() + b.size()};
        uint64_t count;
        if (!v.next(count) || count > b.size())
            damaged(block_blackout, at, "its count");
        for (uint64_t i = 0; i < count; ++i) {
            uint64_t delta;
            if (v.p == v.end || (++v.p, !v.next(delta)))
                damaged(block_blackout, at, "cut short");
        }
    }
};

}  // namespace

static FstLayout check_layout(int fd, const std::string &label, const std::string &of);

FstLayout check_fst_layout(int fd, const std::string &label, const std::string &of)
{
    try {
        return check_layout(fd, label, of);
    } catch (const std::bad_alloc &) {
        throw WaveError(label + ": FST damaged: a length beyond the memory there is to check it");
    }
}

static FstLayout check_layout(int fd, const std::string &label, const std::string &of)
{
    struct stat st;
    if (fstat(fd, &st) != 0)
        throw WaveError(label + ": cannot read: " + std::strerror(errno));
    if (!S_ISREG(st.st_mode))
        throw WaveError(label + ": not a VCD or FST file (an FST is read from a regular file)");
    const File file(fd, label);
    Checker c{file, label, of, static_cast<uint64_t>(st.st_size), {}};
    // The blocks, whole; then each checked, the header, the geometry and the hierarchy (at the
    // end of the file, written as it is closed) before the changes that they describe.
    struct Span {
        int type;
        uint64_t at, length;
    };
    std::vector<Span> spans;
    for (uint64_t at = 0; at < c.size;) {
        unsigned char head[9];
        if (!file.read(at, head, sizeof head))
            throw WaveError(label + ": FST cut short in the block at byte " + std::to_string(at) + of);
        const int type = head[0];
        const uint64_t length = big_endian(head + 1);
        // The header block is the first, of a fixed size.
        if (at == 0 && (type != block_header || length != header_length))
            throw WaveError(label + ": not a VCD or FST file");
        if (type == block_unfinished)
            throw WaveError(label + ": FST not finished (its writer did not close it)");
        if (length < 8 || length > c.size - at - 1)
            throw WaveError(label + ": FST cut short in the block at byte " + std::to_string(at) + of);
        spans.push_back({type, at, length});
        c.layout.blocks.push_back({type, at});
        at += 1 + length;
    }
    bool geometry = false;
    for (int pass = 0; pass < 2; ++pass)
        for (const auto &[type, at, length] : spans) {
            const bool changes = type == block_changes || type == block_changes_alias || type == block_changes_alias2;
            if (changes != (pass == 1))
                continue;
            switch (type) {
            case block_header:
                if (at != 0)
                    c.damaged(type, at, "a second header");
                c.header(at);
                break;
            case block_geometry:
                if (geometry)
                    c.damaged(type, at, "a second geometry");
                geometry = true;
                c.geometry(at, length);
                break;
            case block_hierarchy_gzip:
            case block_hierarchy_lz4:
            case block_hierarchy_lz4_twice:
                if (c.layout.hierarchies)
                    c.damaged(type, at, "a second hierarchy");
                c.hierarchy(type, at, length);
                break;
            case block_changes:
            case block_changes_alias:
            case block_changes_alias2:
                if (geometry)
                    c.changes(type, at, length);
                break;
            case block_blackout: c.blackout(at, length); break;
            default:
                throw WaveError(label + ": FST damaged: a block of unknown type " + std::to_string(type) + " at byte " +
                                std::to_string(at) + of);
            }
        }
    if (!geometry || !c.layout.hierarchies)
        throw WaveError(label + ": FST cut short or not finished: no " + (c.layout.hierarchies ? "geometry" : "hierarchy") +
                        " block (the writer adds them when it closes the file)");
    if (c.layout.change_blocks != c.vc_count)
        c.damaged(block_header, 0, std::to_string(c.layout.change_blocks) + " value-change blocks where it counts " +
                                       std::to_string(c.vc_count));
    return c.layout;
}

std::string fst_block_at(const FstLayout &layout, uint64_t offset, bool changes)
{
    const FstLayout::Block *in = nullptr;
    for (const FstLayout::Block &b : layout.blocks) {
        const bool vc = b.type == block_changes || b.type == block_changes_alias || b.type == block_changes_alias2;
        if (b.at <= offset && (vc || !changes))
            in = &b;
    }
    return in ? std::string("the ") + block_kind(in->type) + " block at byte " + std::to_string(in->at) : "its header";
}

bool fst_wrapped(int fd)
{
    unsigned char first = 0;
    return pread(fd, &first, 1, 0) == 1 && first == block_wrapper;
}

void unwrap_fst(int fd, const std::string &label, int out_fd)
{
    // A type byte, the block's length (the rest of the file), the unpacked length, then one
    // gzip stream.
    struct stat st;
    if (fstat(fd, &st) != 0)
        throw WaveError(label + ": cannot read: " + std::strerror(errno));
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    const File file(fd, label);
    unsigned char head[17];
    if (size < sizeof head || !file.read(0, head, sizeof head))
        throw WaveError(label + ": gzip-wrapped FST cut short in its first 17 bytes");
    const uint64_t length = big_endian(head + 1), uclen = big_endian(head + 9);
    if (length == 0)
        throw WaveError(label + ": gzip-wrapped FST not finished (its writer did not close it)");
    if (length != size - 1)
        throw WaveError(label + ": gzip-wrapped FST cut short or damaged: its length says " + std::to_string(length + 1) +
                        " bytes, the file has " + std::to_string(size));
    if (uclen > times_ratio(size - sizeof head, deflate_ratio))
        throw WaveError(label + ": gzip-wrapped FST damaged: an unpacked length beyond what its bytes can hold");

    z_stream z{};
    if (inflateInit2(&z, 15 + 16) != Z_OK)  // a gzip stream
        throw WaveError(label + ": cannot unpack: out of memory");
    const std::unique_ptr<z_stream, int (*)(z_stream *)> end(&z, inflateEnd);
    Bytes in(1 << 16), out(1 << 18);
    uint64_t at = sizeof head, written = 0;
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        if (z.avail_in == 0) {
            const uint64_t n = std::min<uint64_t>(in.size(), size - at);
            if (n == 0 || !file.read(at, in.data(), n))
                throw WaveError(label + ": gzip-wrapped FST cut short at byte " + std::to_string(at));
            at += n;
            z.next_in = in.data();
            z.avail_in = static_cast<uInt>(n);
        }
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        rc = inflate(&z, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END)
            throw WaveError(label + ": gzip-wrapped FST damaged near byte " + std::to_string(at - z.avail_in) + " (" +
                            (z.msg ? z.msg : "corrupted data") + ")");
        const size_t n = out.size() - z.avail_out;
        if (written + n > uclen)
            throw WaveError(label + ": gzip-wrapped FST damaged: it unpacks beyond its stated " + std::to_string(uclen) +
                            " bytes");
        for (size_t done = 0; done < n;) {
            const ssize_t w = write(out_fd, out.data() + done, n - done);
            if (w < 0 && errno == EINTR)
                continue;
            if (w < 0)
                throw WaveError(label + ": cannot unpack into a temporary file: " + std::strerror(errno));
            done += static_cast<size_t>(w);
        }
        written += n;
    }
    if (z.avail_in != 0 || at != size)
        throw WaveError(label + ": gzip-wrapped FST damaged: bytes after its gzip stream");
    if (written != uclen)
        throw WaveError(label + ": gzip-wrapped FST damaged: it unpacks to " + std::to_string(written) + " bytes, not " +
                        std::to_string(uclen));
}

}  // namespace simhost::wave_detail
