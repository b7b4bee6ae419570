// What the VCD and FST readers share: the choice of the variables read and their names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "wave/wave_reader.h"

namespace simhost::wave_detail {

struct FileVar {
    std::string scope;  // the scope path, "a.b" ("" outside any)
    std::string name;
    bool real = false;
    uint32_t width = 1;  // bits of a non-real variable; above 1 a vector, not read
    std::string id;      // what the file's changes name it by (a VCD's identifier code, an FST's handle)
    int64_t line = 0;    // where it is declared (a VCD's line; 0 where the file has none)
};

// `text` with each byte that is not part of well-formed UTF-8 written as \xNN.
std::string escaped_utf8(std::string_view text);

// The signals read of `vars`, made in out.signals: for each variable its index there, or -1.
// WaveError "PATH: ..." for a pattern of `select` that names no scalar or real variable.
std::vector<int32_t> choose_signals(const std::string &path, const std::vector<FileVar> &vars,
                                    const std::optional<std::vector<std::string>> &select, WaveContents &out);

// A scalar value's character as VCD and FST writers give it (x, z and the other std_ulogic
// letters in either case) to its std_ulogic code, or -1.
int32_t value_code(char c);

// An FST's blocks as check_fst_layout found them.
struct FstLayout {
    struct Block {
        int type;
        uint64_t at;  // the offset of its type byte
    };
    std::vector<Block> blocks;
    uint64_t start_time = 0, end_time = 0;  // in its time unit
    int timescale = 0;                      // the time unit, 10^timescale s
    uint64_t frame_bytes = 0;               // the values of all signals, packed
    uint64_t hierarchies = 0, change_blocks = 0;
};

// The FST open at `fd` checked before the FST library reads it (every block whole, of a known
// type, with stored lengths within the file and uncompressed lengths within the codec's
// ratio). WaveError "LABEL: ..." naming the block where it is damaged, `of` after each offset.
FstLayout check_fst_layout(int fd, const std::string &label, const std::string &of = "");

// "the value-change block at byte N": the block holding `offset` (with `changes`, the last
// value-change block that starts at or before it).
std::string fst_block_at(const FstLayout &layout, uint64_t offset, bool changes);

// Whether the file at `fd` is a gzip-wrapped FST (the whole file one gzip stream after a block
// head), and that stream unpacked into `out_fd`, its lengths checked.
bool fst_wrapped(int fd);
void unwrap_fst(int fd, const std::string &label, int out_fd);

}  // namespace simhost::wave_detail
