// The binary stimulus form, version 1: the one definition of its layout, for its reader and
// its writers (stimgen; the Python package writes the same bytes from numpy). Little-endian
// throughout; every field at a multiple of its size.
//
//   offset  size  field
//   0       8     magic: 89 53 54 49 4D 0D 0A 1A ("\x89STIM\r\n\x1a")
//   8       4     version: 1
//   12      4     header_bytes: offset of the first record; a multiple of 8, at least 40
//   16      8     unit_fs: the femtoseconds of one time step of the records, at least 1
//   24      8     record_count: the records that follow the header
//   32      4     signal_count: entries of the name table
//   36      4     reserved: 0
//   40      ...   name table, signal_count entries, each:
//                   4  kind: 0 std_ulogic, 1 real
//                   4  length of the name in bytes, at least 1
//                   .. the name (as the manifest spells it; case does not matter), then
//                      zero bytes to a multiple of 8
//   header_bytes  record_count records of 24 bytes:
//                   8  step: time = step * unit_fs, non-negative
//                   4  delta cycle at that time
//                   4  signal: an index into the name table
//                   8  value: the std_ulogic code 0..8 (U X 0 1 Z W L H -) for a std_ulogic
//                      signal, the IEEE 754 double's bit pattern for a real one
//
// The records obey the text form's rules: non-decreasing (time, delta), one event per signal
// per (time, delta). The file ends after the last record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace simhost::stimulus_binary {

inline constexpr char magic[8] = {'\x89', 'S', 'T', 'I', 'M', '\r', '\n', '\x1a'};
// The bytes that tell a binary stimulus from a text one: the magic's start (a text stimulus
// cannot begin with 0x89 'S' 'T' 'I' 'M'); a file with them and the rest of the magic wrong
// was mangled (by a text-mode transfer, say).
inline constexpr size_t magic_prefix = 5;
inline constexpr uint32_t version = 1;
inline constexpr size_t fixed_header_bytes = 40;
inline constexpr size_t record_bytes = 24;
inline constexpr uint32_t kind_std_ulogic = 0;
inline constexpr uint32_t kind_real = 1;

inline bool has_magic_prefix(const char *data, size_t size)
{
    return size >= magic_prefix && std::memcmp(data, magic, magic_prefix) == 0;
}

inline void put_le(std::string &out, uint64_t v, int bytes)
{
    for (int i = 0; i < bytes; i++)
        out += static_cast<char>(v >> (8 * i) & 0xff);
}

struct NameEntry {
    std::string_view name;
    bool is_real;
};

// The header of a file of `records` records over `names`.
template <typename Names>
std::string header(int64_t unit_fs, uint64_t records, const Names &names)
{
    std::string table;
    for (const NameEntry &n : names) {
        put_le(table, n.is_real ? kind_real : kind_std_ulogic, 4);
        put_le(table, n.name.size(), 4);
        table += n.name;
        table.append((8 - n.name.size() % 8) % 8, '\0');
    }
    std::string out(magic, sizeof magic);
    put_le(out, version, 4);
    put_le(out, fixed_header_bytes + table.size(), 4);
    put_le(out, static_cast<uint64_t>(unit_fs), 8);
    put_le(out, records, 8);
    put_le(out, std::size(names), 4);
    put_le(out, 0, 4);
    return out + table;
}

// One record.
inline void append_record(std::string &out, int64_t step, uint32_t delta, uint32_t signal, uint64_t value)
{
    put_le(out, static_cast<uint64_t>(step), 8);
    put_le(out, delta, 4);
    put_le(out, signal, 4);
    put_le(out, value, 8);
}

}  // namespace simhost::stimulus_binary
