// The VCD reader of vcdcmp (and of its fuzz target): the header's scopes and variables, then
// the value changes time step by time step, streaming, within fixed bounds.
#pragma once

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/manifest.h"
#include "common/tables.h"

namespace vcd {

struct BadFile : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Value {
    bool set = false;
    bool is_real = false;
    double real = 0;
    std::string text;  // scalar or vector value, lowercase for x and z

    bool operator==(const Value &o) const
    {
        if (set != o.set || is_real != o.is_real)
            return false;
        if (is_real)
            return std::memcmp(&real, &o.real, sizeof real) == 0;
        return text == o.text;
    }
    std::string show() const
    {
        if (!set)
            return "(no value)";
        if (!is_real)
            return "'" + simhost::excerpt(text) + "'";
        char buf[40];
        std::snprintf(buf, sizeof buf, "%.17g", real);
        return buf;
    }
};

struct Change {
    size_t var;
    Value value;
};

// What one file may hold, whatever its size: a token (a value, an identifier, a keyword), the
// words of one header section ($var ... $end), the variables, and the value changes of one
// time step. A simulator's VCD stays far inside each; a file that is no VCD (/dev/zero, a
// binary, one endless word) is refused at the first bound it passes instead of filling memory.
constexpr size_t max_token_bytes = size_t{1} << 20;
constexpr size_t max_section_words = 1024;
constexpr size_t max_variables = size_t{1} << 24;
constexpr size_t max_step_changes = size_t{1} << 24;

using simhost::excerpt;

class VcdReader {
public:
    struct Var {
        std::string scope;  // dotted path of enclosing scopes
        std::string name;
        bool is_real;
    };

    explicit VcdReader(const std::string &path) : VcdReader(std::fopen(path.c_str(), "rb"), path) {}
    // Reads `file` (null: it could not be opened, errno says why), which it closes; `name`
    // stands for it in messages.
    VcdReader(std::FILE *file, std::string name) : path_(std::move(name)), file_(file), buf_(1 << 20)
    {
        if (!file_)
            throw BadFile(path_ + ": cannot open: " + std::strerror(errno));
        read_header();
    }
    VcdReader(const VcdReader &) = delete;
    VcdReader &operator=(const VcdReader &) = delete;

    const std::vector<Var> &vars() const { return vars_; }
    const std::string &path() const { return path_; }

    // The changes of the next time step and its time in fs; false after the last.
    bool next_step(int64_t *time_fs, std::vector<Change> *changes)
    {
        changes->clear();
        if (done_)
            return false;
        *time_fs = time_fs_;
        std::string_view tok;
        while (token(&tok)) {
            if (tok[0] == '#') {
                int64_t t = number(tok.substr(1), "time");
                if (__builtin_mul_overflow(t, timescale_fs_, &t))
                    fail("time " + excerpt(tok) + " is beyond 64 bits of fs");
                if (t < time_fs_)
                    fail("time goes backwards at " + excerpt(tok));
                if (t == time_fs_)
                    continue;
                time_fs_ = t;
                return true;
            }
            if (tok[0] == '$') {
                if (tok == "$comment")
                    skip_to_end();
                continue;  // $dumpvars, $dumpall, $dumpon, $dumpoff, $end: values follow as usual
            }
            Value v;
            v.set = true;
            std::string_view id;
            char c = static_cast<char>(std::tolower(static_cast<unsigned char>(tok[0])));
            if (c == 'b') {
                v.text = lower(tok.substr(1));
                id = expect_id();
            } else if (c == 'r') {
                v.is_real = true;
                std::string digits(tok.substr(1));
                char *end;
                v.real = std::strtod(digits.c_str(), &end);
                if (digits.empty() || *end != '\0')
                    fail("bad real value '" + excerpt(tok) + "'");
                id = expect_id();
            } else {
                if (tok.size() < 2)
                    fail("value without identifier: '" + excerpt(tok) + "'");
                v.text = lower(tok.substr(0, 1));
                id = tok.substr(1);
            }
            auto it = ids_.find(std::string(id));
            if (it == ids_.end())
                fail("value for undeclared identifier '" + excerpt(id) + "'");
            if (changes->size() + it->second.size() > max_step_changes)
                fail("more than " + std::to_string(max_step_changes) + " value changes in one time step");
            for (size_t var : it->second)
                changes->push_back({var, v});
        }
        done_ = true;
        return true;
    }

private:
    struct Closer {
        void operator()(std::FILE *f) const { std::fclose(f); }
    };
    std::string path_;
    std::unique_ptr<std::FILE, Closer> file_;
    std::vector<char> buf_;
    size_t pos_ = 0, end_ = 0;
    bool eof_ = false;
    uint64_t line_ = 1;
    std::string carry_;

    std::vector<Var> vars_;
    std::unordered_map<std::string, std::vector<size_t>> ids_;
    int64_t timescale_fs_ = 1;
    int64_t time_fs_ = 0;
    bool done_ = false;

    [[noreturn]] void fail(const std::string &what) const
    {
        throw BadFile(path_ + ":" + std::to_string(line_) + ": " + what);
    }

    static std::string lower(std::string_view s)
    {
        std::string r(s);
        for (char &c : r)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return r;
    }

    bool fill()
    {
        if (eof_)
            return false;
        end_ = std::fread(buf_.data(), 1, buf_.size(), file_.get());
        pos_ = 0;
        if (end_ == 0) {
            if (std::ferror(file_.get()))
                throw BadFile(path_ + ": cannot read: " + std::strerror(errno));
            eof_ = true;
            return false;
        }
        return true;
    }

    // The next whitespace-separated token; valid until the next call.
    bool token(std::string_view *out)
    {
        for (;;) {
            while (pos_ < end_ && std::isspace(static_cast<unsigned char>(buf_[pos_]))) {
                if (buf_[pos_] == '\n')
                    line_++;
                pos_++;
            }
            if (pos_ < end_)
                break;
            if (!fill())
                return false;
        }
        size_t b = pos_;
        while (pos_ < end_ && !std::isspace(static_cast<unsigned char>(buf_[pos_])))
            pos_++;
        if (pos_ < end_) {
            *out = std::string_view(buf_.data() + b, pos_ - b);
            return true;
        }
        // The token runs into the next block.
        carry_.assign(buf_.data() + b, pos_ - b);
        while (fill()) {
            size_t e = 0;
            while (e < end_ && !std::isspace(static_cast<unsigned char>(buf_[e])))
                e++;
            if (carry_.size() + e > max_token_bytes)
                fail("a word of more than " + std::to_string(max_token_bytes) +
                     " bytes without a space or line end (not a VCD?)");
            carry_.append(buf_.data(), e);
            pos_ = e;
            if (e < end_)
                break;
        }
        *out = carry_;
        return true;
    }

    std::string_view expect_id()
    {
        std::string_view id;
        if (!token(&id))
            fail("missing identifier at the end of the file");
        return id;
    }

    int64_t number(std::string_view s, const char *what)
    {
        int64_t n = 0;
        if (s.empty())
            fail(std::string("bad ") + what);
        for (char c : s) {
            if (c < '0' || c > '9' || __builtin_mul_overflow(n, 10, &n) || __builtin_add_overflow(n, c - '0', &n))
                fail(std::string("bad ") + what + " '" + excerpt(s) + "'");
        }
        return n;
    }

    // The words of a section up to its $end; `keyword` names it in messages.
    std::vector<std::string> until_end(std::string_view keyword)
    {
        std::vector<std::string> words;
        std::string_view tok;
        while (token(&tok)) {
            if (tok == "$end")
                return words;
            if (words.size() == max_section_words)
                fail(excerpt(keyword) + " without $end within " + std::to_string(max_section_words) + " words");
            words.emplace_back(tok);
        }
        fail("missing $end");
    }

    // A section whose words are not kept ($comment, $date, $version): any length.
    void skip_to_end()
    {
        std::string_view tok;
        while (token(&tok))
            if (tok == "$end")
                return;
        fail("missing $end");
    }

    void read_header()
    {
        std::vector<std::string> scopes;
        std::string_view tok;
        while (token(&tok)) {
            std::string kw(tok);
            if (kw == "$enddefinitions") {
                skip_to_end();
                return;
            }
            if (kw == "$scope") {
                auto w = until_end(kw);
                if (w.size() != 2)
                    fail("bad $scope");
                scopes.push_back(w[1]);
            } else if (kw == "$upscope") {
                skip_to_end();
                if (scopes.empty())
                    fail("$upscope without $scope");
                scopes.pop_back();
            } else if (kw == "$var") {
                auto w = until_end(kw);
                if (w.size() < 4)
                    fail("bad $var");
                if (vars_.size() == max_variables)
                    fail("more than " + std::to_string(max_variables) + " variables");
                std::string scope;
                for (const std::string &s : scopes)
                    scope += (scope.empty() ? "" : ".") + s;
                ids_[w[2]].push_back(vars_.size());
                vars_.push_back({scope, w[3], w[0] == "real"});
            } else if (kw == "$timescale") {
                auto w = until_end(kw);
                std::string text;
                for (const std::string &s : w)
                    text += s;
                size_t digits = 0;
                while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits])))
                    digits++;
                int64_t n = number(text.substr(0, digits), "timescale");
                const simhost::TimeUnit *u = simhost::find_vcd_time_unit(text.substr(digits));
                if (u == nullptr)
                    fail("bad $timescale '" + excerpt(text) + "'");
                if (__builtin_mul_overflow(n, u->fs, &timescale_fs_) || timescale_fs_ == 0)
                    fail("bad $timescale '" + excerpt(text) + "'");
            } else if (kw[0] == '$') {
                skip_to_end();  // $date, $version, $comment
            } else {
                fail("unexpected '" + excerpt(kw) + "' in the header");
            }
        }
        fail("no $enddefinitions");
    }
};

}  // namespace vcd
