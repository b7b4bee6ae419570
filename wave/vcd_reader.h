// The VCD reader, streaming: the header's scopes and variables, then the file's time stamps and
// value changes one by one. read_vcd (wave_reader.h) keeps the scalar and real variables'
// changes of a whole file; vcdcmp compares two files step by step with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace simhost {

// What one file may hold, whatever its size: a word (a value, an identifier, a keyword; a
// vector's value of a million bits), the words of one header section ($var ... $end), the
// variables, and the value changes of one time step (as vcdcmp gathers them). A simulator's
// VCD stays far inside each; a file that is no VCD (/dev/zero, a binary, one endless word) is
// refused at the first bound it passes instead of filling memory.
constexpr size_t vcd_max_word_bytes = size_t{1} << 20;
constexpr size_t vcd_max_section_words = 1024;
constexpr size_t vcd_max_variables = size_t{1} << 24;
constexpr size_t vcd_max_step_changes = size_t{1} << 24;

class VcdStream {
public:
    struct Var {
        std::string scope;  // the dotted path of the enclosing scopes ("" outside any)
        std::string name;
        std::string index;  // what follows the name ("[3]", "[7:0]"), or ""
        std::string id;     // the identifier code its changes name
        bool real = false;  // real, realtime, shortreal
        uint32_t width = 1; // its $var size
        int64_t line = 0;   // where it is declared
    };
    enum class Item { time, change, end };
    struct Change {
        const std::vector<size_t> *vars;  // the variables the identifier code names
        char kind;              // '0'..: a scalar's character, 'b' a vector's, 'r' a real's
        std::string_view text;  // a scalar's character, a vector's digits (after 'b'), a real's text
        double real;            // kind 'r'
    };

    // Opens `path` and reads its header. WaveError "PATH: ..." or "PATH:LINE: ..." for a file
    // that cannot be read, is no VCD, or has a malformed header.
    explicit VcdStream(const std::string &path);
    ~VcdStream();
    VcdStream(const VcdStream &) = delete;
    VcdStream &operator=(const VcdStream &) = delete;

    const std::string &path() const;
    const std::vector<Var> &vars() const;

    // The next time stamp (time_fs() then says when, in femtoseconds, never going back) or
    // value change (change()), or the end of the file; WaveError "PATH:LINE: ..." at a
    // malformed one. A file cut short ends early: truncation() then says where.
    Item next();
    int64_t time_fs() const;
    const Change &change() const;
    const std::string &truncation() const;

    struct Impl;  // the reader itself (read_vcd uses it directly)

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace simhost
