// The VCD reader: a header of $keyword ... $end sections declaring scopes and variables, then
// time stamps (#t) and value changes (0!, r1.5 !, b101 !). Every token it accepts is bounded
// (vcd_reader.h), so a file that is not a VCD (/dev/zero, a binary) fails at its first bytes
// and no input makes it grow without limit, beyond the changes a real file holds.
#include <bit>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <unordered_map>

#include "common/quoting.h"
#include "common/tables.h"
#include "wave/vcd_reader.h"
#include "wave/wave_reader.h"
#include "wave/wave_reader_detail.h"
#include "wave/wave_writer.h"

namespace simhost {

namespace {

constexpr size_t max_token = vcd_max_word_bytes;
constexpr size_t max_section_tokens = vcd_max_section_words;

bool space(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Splits the file at white space into one token at a time, held in `tok`. Each next() overwrites
// `tok`, so a caller that needs a word beyond that copies it first, as header() does with the
// keyword and Impl::next() with a vector's or real's value.
class Tokens {
public:
    explicit Tokens(const std::string &path) : path_(path), f_(std::fopen(path.c_str(), "rb"))
    {
        if (!f_)
            throw WaveError(path + ": cannot open: " + std::strerror(errno));
    }

    // The next token into `tok`; false at the end of the file. cut() then tells whether the
    // last token ran into the end (no white space after it: perhaps only part of it).
    bool next()
    {
        tok.clear();
        int c;
        while ((c = get()) != EOF && space(c))
            if (c == '\n')
                ++line_;
        if (c == EOF)
            return false;
        // The line is noted before the token is read, because the loop below also takes the white
        // space that ends it. If that is a newline, line_ has moved on by the time an error is
        // raised, while token_line_ still names the token's own line. At the end of the file it
        // stays at the last token.
        token_line_ = line_;
        do {
            // Tested before the byte is added: a token of exactly max_token bytes passes, and one
            // more byte throws.
            if (tok.size() == max_token)
                throw error("a token of more than " + std::to_string(max_token) + " bytes");
            tok.push_back(static_cast<char>(c));
        } while ((c = get()) != EOF && !space(c));
        cut_ = c == EOF;
        if (c == '\n')
            ++line_;
        return true;
    }
    bool cut() const { return cut_; }

    // The first byte of the file, not taken (EOF for an empty file).
    int peek()
    {
        const int c = get();
        // Stepping back is possible because get() has just advanced pos_ within the current
        // buffer, even when it had to refill it. At the end of the file nothing was taken, so pos_
        // stays.
        if (c != EOF)
            --pos_;
        return c;
    }

    WaveError error(const std::string &what) const
    {
        return WaveError(path_ + ":" + std::to_string(token_line_) + ": " + what);
    }
    int64_t line() const { return token_line_; }
    const std::string &path() const { return path_; }

    std::string tok;

private:
    int get()
    {
        if (pos_ == len_) {
            len_ = std::fread(buf_, 1, sizeof buf_, f_.get());
            pos_ = 0;
            if (len_ == 0) {
                if (std::ferror(f_.get()))
                    throw WaveError(path_ + ": read error: " + std::strerror(errno));
                return EOF;
            }
        }
        // The cast keeps a 0xFF byte apart from EOF: as a plain signed char it would come back as
        // -1 and end the file early.
        return static_cast<unsigned char>(buf_[pos_++]);
    }

    struct Close {
        void operator()(std::FILE *f) const { std::fclose(f); }
    };
    const std::string path_;
    std::unique_ptr<std::FILE, Close> f_;
    char buf_[1 << 16];
    size_t pos_ = 0, len_ = 0;
    int64_t line_ = 1, token_line_ = 1;
    bool cut_ = false;
};

// The tokens of a section up to its $end (at most max_section_tokens); false at the end of the
// file first.
bool section(Tokens &t, std::vector<std::string> &out)
{
    out.clear();
    while (t.next()) {
        if (t.tok == "$end")
            return true;
        // $end itself is not counted, so a section may hold exactly max_section_tokens words
        // before it.
        if (out.size() == max_section_tokens)
            throw t.error("a section of more than " + std::to_string(max_section_tokens) + " words (no $end?)");
        out.push_back(t.tok);
    }
    return false;
}

// "$timescale 10 ps $end" (or "10ps"): femtoseconds per time unit of the file.
int64_t timescale_fs(Tokens &t, const std::vector<std::string> &words)
{
    std::string text;
    // Joining the words makes both spellings alike: "10" "ps" and "10ps" each give "10ps", which
    // splits into the number 10 and the unit ps, and the result is 10 times that unit's
    // femtoseconds.
    for (const std::string &w : words)
        text += w;
    size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9')
        ++digits;
    const std::string number = text.substr(0, digits);
    const TimeUnit *unit = find_vcd_time_unit(text.substr(digits));
    if ((number != "1" && number != "10" && number != "100") || !unit)
        throw t.error("bad $timescale " + in_quotes(text) + " (expected 1, 10 or 100 and a unit from fs to s)");
    return std::stoll(number) * unit->fs;
}

// Skips a section's words up to its $end (a $comment, $date, $version: any number of them);
// false at the end of the file first.
bool skip_section(Tokens &t)
{
    while (t.next())
        if (t.tok == "$end")
            return true;
    return false;
}

}  // namespace

// The state of one pass over a file. header() runs once, first, and fills vars, by_id and scale;
// after that each next() reads on to one time stamp or value change and leaves the result in `now`
// or `change`. Malformed input throws, while a file that merely stops early among its changes sets
// `truncation` and ends normally.
struct VcdStream::Impl {
    explicit Impl(const std::string &path) : t(path) {}
    Tokens t;
    std::vector<Var> vars;
    std::unordered_map<std::string, std::vector<size_t>> by_id;  // identifier code -> variables
    // Without a $timescale the scale stays 1, so the file's times are taken as femtoseconds. `now`
    // starts at 0, the time given to changes that come before the first time stamp.
    int64_t scale = 1, now = 0;
    bool in_dump = false, ended = false;  // within $dumpvars ... $end; the end reached
    // `value` owns the text that change.text views for a vector or a real, since reading the
    // identifier after it overwrites the token.
    std::string value, truncation;
    Change change{};

    void header();
    Item next();
    void cut_short(const std::string &what)
    {
        truncation = t.path() + ":" + std::to_string(t.line()) + ": cut short " + what;
    }
};

void VcdStream::Impl::header()
{
    const std::string &path = t.path();
    // Looks at one byte before any token is read, so a binary file is refused at once instead of
    // after a long search for white space. EOF is neither '$' nor white space, so an empty file is
    // refused here too.
    if (const int c = t.peek(); c != '$' && !space(c))
        throw WaveError(path + ": not a VCD or FST file" + (c == EOF ? " (it is empty)" : ""));
    std::vector<std::string> scope, words;
    for (;;) {
        if (!t.next())
            throw WaveError(path + ": cut short in its header (line " + std::to_string(t.line()) + ")");
        if (t.tok.empty() || t.tok[0] != '$')
            throw t.error(vars.empty() && scope.empty() ? "not a VCD file (expected a $ keyword, found " + in_quotes(t.tok) + ")"
                                                        : "expected a $ keyword in the header, found " + in_quotes(t.tok));
        const std::string kw = t.tok;
        const bool structured = kw == "$enddefinitions" || kw == "$scope" || kw == "$upscope" || kw == "$timescale" ||
                                kw == "$var";
        // Only the sections used below have their words kept and counted. The others may be of any
        // length, as a long $comment is, and are dropped word by word.
        const bool complete = structured ? section(t, words) : skip_section(t);
        if (!complete)
            throw WaveError(path + ": cut short in its header (line " + std::to_string(t.line()) + ")");
        if (kw == "$enddefinitions") {
            return;
        } else if (kw == "$scope") {
            if (words.size() != 2)
                throw t.error("bad $scope (expected a kind and a name)");
            scope.push_back(words[1]);
        } else if (kw == "$upscope") {
            if (scope.empty())
                throw t.error("$upscope outside any scope");
            scope.pop_back();
        } else if (kw == "$timescale") {
            scale = timescale_fs(t, words);
        } else if (kw == "$var") {
            if (words.size() < 4)
                throw t.error("bad $var (expected a type, a size, an identifier and a name)");
            if (vars.size() == vcd_max_variables)
                throw t.error("more than " + std::to_string(vcd_max_variables) + " variables");
            Var v;
            v.real = words[0] == "real" || words[0] == "realtime" || words[0] == "shortreal";
            // The whole word must be a number that fits the width: "8x" stops short of the end,
            // "-1" and an overflowing size give an error code, and 0 is refused separately.
            const auto [end, ec] = std::from_chars(words[1].data(), words[1].data() + words[1].size(), v.width);
            if (ec != std::errc() || end != words[1].data() + words[1].size() || v.width == 0)
                throw t.error("bad $var size " + in_quotes(words[1]));
            // The scopes open at this point, outermost first, joined by dots: tb, then dut inside
            // it, gives "tb.dut".
            for (const std::string &s : scope)
                v.scope += (v.scope.empty() ? "" : ".") + s;
            v.name = words[3];
            // Words after the name are joined, so "d [7:0]" and "d [7 : 0]" both give the index
            // "[7:0]". A name written as one word, "d[3]", stays whole in the name and leaves the
            // index empty.
            for (size_t i = 4; i < words.size(); ++i)
                v.index += words[i];
            v.id = words[2];
            v.line = t.line();
            // The size before the push is the new variable's index, so this must come before
            // push_back. Several variables may share one identifier code, and a change to that
            // code then applies to each of them.
            by_id[v.id].push_back(vars.size());
            vars.push_back(std::move(v));
        }
        // $date, $version, $comment and others: their words are skipped.
    }
}

VcdStream::Item VcdStream::Impl::next()
{
    // The pointer returned goes into by_id, which is not modified once the header is read, so
    // change.vars stays valid for the life of the reader.
    const auto target = [&](const std::string &id) -> const std::vector<size_t> * {
        const auto it = by_id.find(id);
        if (it == by_id.end())
            throw t.error("unknown identifier code " + in_quotes(id));
        return &it->second;
    };
    while (!ended && t.next()) {
        // A last word with no white space after it is dropped even if it looks whole, since
        // "#1500" cut to "#15" would still read as a valid time.
        if (t.cut()) {
            cut_short("in its last word " + in_quotes(t.tok));
            break;
        }
        const char c = t.tok[0];
        if (c == '#') {
            int64_t v = 0;
            const char *b = t.tok.data() + 1, *e = t.tok.data() + t.tok.size();
            const auto [end, ec] = std::from_chars(b, e, v);
            if (b == e || ec != std::errc() || end != e || v < 0)
                throw t.error("bad time " + in_quotes(t.tok));
            // Dividing the limit avoids the overflow that multiplying first would risk. With a
            // scale of 1000 the largest time accepted is 9223372036854775.
            if (v > std::numeric_limits<int64_t>::max() / scale)
                throw t.error("time " + excerpt(std::string_view(t.tok).substr(1)) + " is beyond 64 bits of femtoseconds");
            // An equal time passes, so a file may repeat a time stamp.
            if (v * scale < now)
                throw t.error("time goes backwards: " + excerpt(t.tok));
            now = v * scale;
            return Item::time;
        }
        if (c == '$') {
            // $dumpvars, $dumpall, $dumpon, $dumpoff and their $end group changes; a
            // $comment is skipped.
            if (t.tok == "$comment") {
                if (!skip_section(t)) {
                    cut_short("in a $comment");
                    break;
                }
            } else if (t.tok == "$dumpvars" || t.tok == "$dumpall" || t.tok == "$dumpon" || t.tok == "$dumpoff") {
                in_dump = true;
            } else if (t.tok == "$end") {
                in_dump = false;
            } else {
                throw t.error("unexpected " + excerpt(t.tok) + " among the changes");
            }
            // These keywords give the caller no item; the loop goes on to the next time stamp or
            // change.
            continue;
        }
        if (c == 'r' || c == 'R' || c == 'b' || c == 'B' || c == 's' || c == 'S') {
            value = t.tok;
            if (!t.next() || t.cut()) {
                cut_short("after the value " + in_quotes(value));
                break;
            }
            change.vars = target(t.tok);
            // Setting bit 0x20 lower-cases the letter, so 'R' and 'B' reach callers as 'r' and
            // 'b'.
            change.kind = static_cast<char>(c | 0x20);
            change.text = std::string_view(value).substr(1);
            if (change.kind == 'r') {
                char *end = nullptr;
                change.real = std::strtod(value.c_str() + 1, &end);
                // The size test catches a bare "r": strtod would stop at the terminator there and
                // it would pass as 0. The other test refuses anything left over after the number.
                if (value.size() < 2 || *end != '\0')
                    throw t.error("bad real " + in_quotes(value));
            }
            return Item::change;
        }
        // A scalar's value and identifier form one token: "0!" is the value 0 for the code "!".
        // Its text is a view into the token, so it holds only until the next call.
        if (wave_detail::value_code(c) < 0 || t.tok.size() < 2)
            throw t.error("bad value change " + in_quotes(t.tok));
        change.vars = target(t.tok.substr(1));
        change.kind = c;
        change.text = std::string_view(t.tok).substr(0, 1);
        return Item::change;
    }
    // Reached at the end of the file or after a cut noted above, whose message is kept. Setting
    // `ended` makes later calls return Item::end without reading again.
    if (!ended && in_dump && truncation.empty())
        cut_short("in a $dumpvars section");
    ended = true;
    return Item::end;
}

// The header is read during construction, so vars() is complete from the start and a bad header
// throws from the constructor.
VcdStream::VcdStream(const std::string &path) : impl_(std::make_unique<Impl>(path)) { impl_->header(); }
// Defined here because unique_ptr needs the complete Impl to delete it, and the header only
// declares that type.
VcdStream::~VcdStream() = default;
const std::string &VcdStream::path() const { return impl_->t.path(); }
const std::vector<VcdStream::Var> &VcdStream::vars() const { return impl_->vars; }
VcdStream::Item VcdStream::next() { return impl_->next(); }
int64_t VcdStream::time_fs() const { return impl_->now; }
const VcdStream::Change &VcdStream::change() const { return impl_->change; }
const std::string &VcdStream::truncation() const { return impl_->truncation; }

WaveContents read_vcd(const std::string &path, const std::optional<std::vector<std::string>> &select)
{
    // Using Impl directly bypasses VcdStream's constructor, so header() has to be called here
    // before next().
    VcdStream::Impl in(path);
    in.header();
    std::vector<wave_detail::FileVar> vars;
    for (const VcdStream::Var &v : in.vars) {
        wave_detail::FileVar f;
        f.scope = v.scope;
        f.real = v.real;
        // A real counts as one value whatever size it declares: "$var real 64" gets width 1, and
        // so keeps its index in the name like a single bit.
        f.width = v.real ? 1 : v.width;
        // One bit of a vector keeps its index ("d[3]"); a vector's range is left out.
        f.name = f.width == 1 ? v.name + v.index : v.name;
        f.id = v.id;
        f.line = v.line;
        vars.push_back(std::move(f));
    }
    WaveContents out;
    // `slot` runs parallel to `vars`, and so to the indices in Change::vars. A negative entry
    // marks a variable that is not kept; otherwise it is the position in out.signals.
    const std::vector<int32_t> slot = wave_detail::choose_signals(path, vars, select, out);
    const Tokens &t = in.t;
    for (VcdStream::Item item; (item = in.next()) != VcdStream::Item::end;) {
        // Nothing to do for a time stamp: in.now already holds it when the changes that follow are
        // appended.
        if (item == VcdStream::Item::time)
            continue;
        const VcdStream::Change &ch = in.change;
        const char c = ch.kind;
        if (c == 'r') {
            for (size_t var : *ch.vars) {
                if (slot[var] < 0)
                    continue;
                SignalChanges &sig = out.signals[static_cast<size_t>(slot[var])];
                if (!sig.real)
                    throw t.error("a real value for the std_ulogic " + excerpt(sig.name));
                // append() takes a double as its bit pattern, not as a converted integer.
                sig.append(in.now, std::bit_cast<uint64_t>(ch.real));
            }
        } else if (c == 'b' || c == 's') {
            // A vector's value for a scalar variable: one bit.
            const int32_t code = ch.text.size() == 1 ? wave_detail::value_code(ch.text[0]) : -1;
            for (size_t var : *ch.vars) {
                if (slot[var] < 0)
                    continue;
                SignalChanges &sig = out.signals[static_cast<size_t>(slot[var])];
                if (sig.real || code < 0)
                    throw t.error("bad value " + in_quotes(in.value) + " for " + excerpt(sig.name));
                sig.append(in.now, static_cast<uint64_t>(code));
            }
        } else {
            const auto code = static_cast<uint64_t>(wave_detail::value_code(c));
            for (size_t var : *ch.vars) {
                if (slot[var] < 0)
                    continue;
                SignalChanges &sig = out.signals[static_cast<size_t>(slot[var])];
                if (sig.real)
                    throw t.error("a std_ulogic value for the real " + excerpt(sig.name));
                sig.append(in.now, code);
            }
        }
    }
    // A file cut short is still returned with the changes read before the cut, and the caller
    // learns of it from these two fields.
    out.truncated = !in.truncation.empty();
    out.truncation = in.truncation;
    return out;
}

}  // namespace simhost
