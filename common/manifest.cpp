// Model manifest: parsing and whole validation. Every error names the key that is wrong.
#include "common/manifest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

namespace simhost {

namespace {

using json = nlohmann::json;

// Walks a JSON document, keeping the path of the value being checked for messages.
class Checker {
public:
    explicit Checker(const std::string &source) : source_(source) {}

    // Keys, names and the parser's excerpt come from the file: printable_text keeps the
    // message on one line.
    [[noreturn]] void fail(const std::string &path, const std::string &what) const
    {
        throw ManifestError(source_ + ": " + printable_text(path.empty() ? std::string("(document)") : path) + ": " +
                            printable_text(what));
    }

    static std::string kind_of(const json &v)
    {
        switch (v.type()) {
        case json::value_t::null: return "null";
        case json::value_t::object: return "an object";
        case json::value_t::array: return "an array";
        case json::value_t::string: return "a string";
        case json::value_t::boolean: return "a boolean";
        case json::value_t::number_integer:
        case json::value_t::number_unsigned: return "an integer";
        case json::value_t::number_float: return "a number";
        default: return "a value of another type";
        }
    }

    void expect_object(const json &v, const std::string &path, std::initializer_list<const char *> required,
                       std::initializer_list<const char *> optional) const
    {
        if (!v.is_object())
            fail(path, "expected an object, got " + kind_of(v));
        for (const char *key : required)
            if (!v.contains(key))
                fail(join(path, key), "missing");
        for (auto it = v.begin(); it != v.end(); ++it) {
            bool known = false;
            for (const char *key : required)
                known = known || it.key() == key;
            for (const char *key : optional)
                known = known || it.key() == key;
            if (!known)
                fail(join(path, it.key()), "unknown key");
        }
    }

    std::string string_at(const json &v, const std::string &path) const
    {
        if (!v.is_string())
            fail(path, "expected a string, got " + kind_of(v));
        return v.get<std::string>();
    }

    int64_t integer_at(const json &v, const std::string &path, int64_t lo, int64_t hi) const
    {
        if (!v.is_number_integer())
            fail(path, "expected an integer, got " + kind_of(v));
        if (v.is_number_unsigned() && v.get<uint64_t>() > static_cast<uint64_t>(hi))
            fail(path, std::to_string(v.get<uint64_t>()) + " is out of range " + std::to_string(lo) + ".." +
                           std::to_string(hi));
        const int64_t n = v.get<int64_t>();
        if (n < lo || n > hi)
            fail(path, std::to_string(n) + " is out of range " + std::to_string(lo) + ".." + std::to_string(hi));
        return n;
    }

    const json &array_at(const json &v, const std::string &path) const
    {
        if (!v.is_array())
            fail(path, "expected an array, got " + kind_of(v));
        return v;
    }

    template <typename E>
    E choice_at(const json &v, const std::string &path, std::initializer_list<std::pair<const char *, E>> choices) const
    {
        std::string names;
        for (auto &c : choices)
            names += std::string(names.empty() ? "" : ", ") + '"' + c.first + '"';
        if (!v.is_string())
            fail(path, "expected one of " + names + ", got " + kind_of(v));
        const std::string s = v.get<std::string>();
        for (auto &c : choices)
            if (s == c.first)
                return c.second;
        fail(path, "expected one of " + names + ", got " + in_quotes(s));
    }

    static std::string join(const std::string &path, const std::string &key)
    {
        return path.empty() ? excerpt(key) : path + "." + excerpt(key);
    }
    static std::string index(const std::string &path, size_t i) { return path + "[" + std::to_string(i) + "]"; }

private:
    const std::string &source_;
};

// Lower case, for names compared as VHDL compares identifiers.
std::string folded(std::string s)
{
    for (char &ch : s)
        if (ch >= 'A' && ch <= 'Z')
            ch = static_cast<char>(ch - 'A' + 'a');
    return s;
}

// VHDL basic identifiers, which are also safe as VCD references.
bool valid_name(const std::string &s)
{
    if (s.empty() || s.size() > 256)
        return false;
    auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (!alpha(s[0]))
        return false;
    for (size_t i = 1; i < s.size(); ++i)
        if (!alpha(s[i]) && !digit(s[i]) && !(s[i] == '_' && s[i - 1] != '_'))
            return false;
    return s.back() != '_';
}

// `name` (at `list`[i]) not yet in `seen`, compared without regard to case.
using NameMap = std::map<std::string, std::pair<size_t, std::string>>;  // folded -> (index, name)

void unique_name(const Checker &c, NameMap &seen, const std::string &name, size_t i, const std::string &path,
                 const char *list)
{
    const auto [it, added] = seen.emplace(folded(name), std::pair(i, name));
    if (!added)
        c.fail(Checker::join(path, "name"), in_quotes(name) + " is declared twice: " + Checker::index(list, it->second.first) +
                                                " is " + in_quotes(it->second.second) + " (names are case-insensitive)");
}

ManifestSignal parse_signal(const Checker &c, const json &v, const std::string &path)
{
    c.expect_object(v, path, {"name", "type", "mode"}, {"initial"});
    ManifestSignal s;
    s.name = c.string_at(v["name"], Checker::join(path, "name"));
    if (!valid_name(s.name))
        c.fail(Checker::join(path, "name"), in_quotes(s.name) + " is not a VHDL basic identifier");
    s.type = c.choice_at<SignalType>(v["type"], Checker::join(path, "type"),
                                     {{"std_ulogic", SignalType::std_ulogic}, {"real", SignalType::real}});
    s.mode = c.choice_at<PortMode>(v["mode"], Checker::join(path, "mode"),
                                   {{"in", PortMode::in}, {"out", PortMode::out}, {"internal", PortMode::internal}});
    const std::string ipath = Checker::join(path, "initial");
    if (s.type == SignalType::std_ulogic) {
        s.initial = 0;  // 'U'
        if (v.contains("initial")) {
            const std::string text = c.string_at(v["initial"], ipath);
            const int32_t code = text.size() == 1 ? std_ulogic_code(text[0]) : -1;
            if (code < 0)
                c.fail(ipath, in_quotes(text) + " is not a std_ulogic value (one of U X 0 1 Z W L H -)");
            s.initial = static_cast<uint64_t>(code);
        }
    } else {
        double x = real_left;
        if (v.contains("initial")) {
            const json &iv = v["initial"];
            if (!iv.is_number())
                c.fail(ipath, "expected a number, got " + Checker::kind_of(iv));
            x = iv.get<double>();
        }
        s.initial = std::bit_cast<uint64_t>(x);
    }
    return s;
}

ManifestProcess parse_process(const Checker &c, const json &v, const std::string &path)
{
    c.expect_object(v, path, {"name", "phase"}, {"variable_blocks", "drivers"});
    ManifestProcess p;
    p.name = c.string_at(v["name"], Checker::join(path, "name"));
    if (!valid_name(p.name))
        c.fail(Checker::join(path, "name"), in_quotes(p.name) + " is not a VHDL basic identifier");
    p.phase = static_cast<int32_t>(
        c.integer_at(v["phase"], Checker::join(path, "phase"), 1, std::numeric_limits<int32_t>::max()));
    if (v.contains("drivers"))
        p.drivers = static_cast<int32_t>(c.integer_at(v["drivers"], Checker::join(path, "drivers"), 0,
                                                      manifest_max_drivers));
    if (v.contains("variable_blocks")) {
        const std::string bpath = Checker::join(path, "variable_blocks");
        const json &blocks = c.array_at(v["variable_blocks"], bpath);
        if (blocks.size() > 1024)
            c.fail(bpath, "more than 1024 variable blocks");
        for (size_t i = 0; i < blocks.size(); ++i)
            p.variable_blocks.push_back(
                static_cast<int32_t>(c.integer_at(blocks[i], Checker::index(bpath, i), 0, manifest_max_variable_block)));
    }
    return p;
}

ManifestSubprogram parse_subprogram(const Checker &c, const json &v, const std::string &path)
{
    c.expect_object(v, path, {"name", "parameters", "returns"}, {"ac"});
    ManifestSubprogram s;
    s.name = c.string_at(v["name"], Checker::join(path, "name"));
    if (!valid_name(s.name))
        c.fail(Checker::join(path, "name"), in_quotes(s.name) + " is not a VHDL basic identifier");
    const std::string ppath = Checker::join(path, "parameters");
    const json &params = c.array_at(v["parameters"], ppath);
    if (params.size() > manifest_max_parameters)
        c.fail(ppath, "more than " + std::to_string(manifest_max_parameters) + " parameters");
    for (size_t i = 0; i < params.size(); ++i)
        s.parameters.push_back(c.choice_at<ValueKind>(params[i], Checker::index(ppath, i), {{"real", ValueKind::real}}));
    s.returns = c.choice_at<ValueKind>(
        v["returns"], Checker::join(path, "returns"),
        {{"boolean", ValueKind::boolean}, {"integer", ValueKind::integer}, {"real", ValueKind::real}});
    if (v.contains("ac")) {
        if (!v["ac"].is_boolean())
            c.fail(Checker::join(path, "ac"), "expected a boolean, got " + Checker::kind_of(v["ac"]));
        s.ac = v["ac"].get<bool>();
    }
    return s;
}

// The parser's callback: a key given twice in one object is an error (JSON leaves it open, and
// the parser would keep the last silently). Tracks the path of each open object or array.
class DuplicateKeys {
public:
    explicit DuplicateKeys(const Checker &c) : c_(&c), open_(std::make_shared<std::vector<Level>>()) {}

    bool operator()(int, json::parse_event_t event, json &parsed) const
    {
        std::vector<Level> &open = *open_;
        switch (event) {
        case json::parse_event_t::object_start:
        case json::parse_event_t::array_start:
            open.push_back({event == json::parse_event_t::object_start, child_path(), {}, 0, {}});
            break;
        case json::parse_event_t::key: {
            Level &l = open.back();
            l.key = parsed.get<std::string>();
            if (!l.keys.insert(l.key).second)
                c_->fail(Checker::join(l.path, l.key), "duplicate key");
            break;
        }
        case json::parse_event_t::object_end:
        case json::parse_event_t::array_end:
            open.pop_back();
            [[fallthrough]];
        case json::parse_event_t::value:
            if (!open.empty() && !open.back().object)
                ++open.back().index;
            break;
        }
        return true;
    }

private:
    struct Level {
        bool object;
        std::string path;
        std::string key;  // object: the key being read
        size_t index;     // array: the element being read
        std::set<std::string> keys;
    };

    std::string child_path() const
    {
        if (open_->empty())
            return "";
        const Level &l = open_->back();
        return l.object ? Checker::join(l.path, l.key) : Checker::index(l.path, l.index);
    }

    const Checker *c_;
    std::shared_ptr<std::vector<Level>> open_;  // the parser copies its callback
};

}  // namespace

int32_t Manifest::find_signal(std::string_view name) const
{
    const std::string key = folded(std::string(name));
    for (size_t i = 0; i < signals.size(); ++i)
        if (folded(signals[i].name) == key)
            return static_cast<int32_t>(i);
    return -1;
}

const char *to_string(SignalType t) { return t == SignalType::real ? "real" : "std_ulogic"; }
const char *to_string(PortMode m) { return m == PortMode::in ? "in" : m == PortMode::out ? "out" : "internal"; }
const char *to_string(ValueKind k)
{
    return k == ValueKind::boolean ? "boolean" : k == ValueKind::integer ? "integer" : "real";
}

Manifest parse_manifest(std::string_view text, const std::string &source)
{
    const Checker c(source);
    json doc;
    try {
        doc = json::parse(text.begin(), text.end(), DuplicateKeys(c));
    } catch (const json::exception &e) {
        // e.what() is "[json.exception.parse_error.101] parse error at line 3, column 7: ...
        // last read: '<the token>'"; a number beyond a double (1e999) is an out_of_range error
        // of the parser. The token may be the whole file: only its start is quoted.
        std::string what = e.what();
        if (const auto at = what.find("] "); at != std::string::npos)
            what.erase(0, at + 2);
        constexpr size_t most = 160;
        if (what.size() > most)
            what = what.substr(0, most) + "...";
        c.fail("", "invalid JSON: " + what);
    }

    c.expect_object(doc, "", {"format", "version", "model", "signals", "processes"},
                    {"instance_phase", "close_phase", "subprograms"});
    if (c.string_at(doc["format"], "format") != "simhost-model")
        c.fail("format", "expected \"simhost-model\"");
    if (c.integer_at(doc["version"], "version", 1, 1) != 1)
        c.fail("version", "unsupported");

    Manifest m;
    m.source = source;
    m.model = c.string_at(doc["model"], "model");
    if (!valid_name(m.model))
        c.fail("model", in_quotes(m.model) + " is not a VHDL basic identifier");
    if (doc.contains("instance_phase"))
        m.instance_phase = static_cast<int32_t>(c.integer_at(doc["instance_phase"], "instance_phase",
                                                             std::numeric_limits<int32_t>::min(),
                                                             std::numeric_limits<int32_t>::max()));
    if (doc.contains("close_phase"))
        m.close_phase = static_cast<int32_t>(c.integer_at(doc["close_phase"], "close_phase",
                                                          std::numeric_limits<int32_t>::min(),
                                                          std::numeric_limits<int32_t>::max()));

    const json &signals = c.array_at(doc["signals"], "signals");
    if (signals.empty())
        c.fail("signals", "the model has no signals");
    if (signals.size() > manifest_max_signals)
        c.fail("signals", "more than " + std::to_string(manifest_max_signals) + " signals");
    // VHDL identifiers are case-insensitive: input_0 and INPUT_0 are one name.
    NameMap names;
    for (size_t i = 0; i < signals.size(); ++i) {
        const std::string path = Checker::index("signals", i);
        m.signals.push_back(parse_signal(c, signals[i], path));
        unique_name(c, names, m.signals.back().name, i, path, "signals");
    }

    const json &processes = c.array_at(doc["processes"], "processes");
    if (processes.size() > manifest_max_processes)
        c.fail("processes", "more than " + std::to_string(manifest_max_processes) + " processes");
    NameMap pnames;
    std::set<int32_t> phases;
    for (size_t i = 0; i < processes.size(); ++i) {
        const std::string path = Checker::index("processes", i);
        m.processes.push_back(parse_process(c, processes[i], path));
        const ManifestProcess &p = m.processes.back();
        unique_name(c, pnames, p.name, i, path, "processes");
        if (!phases.insert(p.phase).second)
            c.fail(Checker::join(path, "phase"), "phase " + std::to_string(p.phase) + " is used twice");
        if (p.phase == m.instance_phase || (m.close_phase && p.phase == *m.close_phase))
            c.fail(Checker::join(path, "phase"), "phase " + std::to_string(p.phase) + " is the instance or close phase");
    }
    if (m.close_phase && *m.close_phase == m.instance_phase)
        c.fail("close_phase", "equals instance_phase");

    if (doc.contains("subprograms")) {
        const json &subs = c.array_at(doc["subprograms"], "subprograms");
        if (subs.size() > 4096)
            c.fail("subprograms", "more than 4096 subprograms");
        for (size_t i = 0; i < subs.size(); ++i)
            m.subprograms.push_back(parse_subprogram(c, subs[i], Checker::index("subprograms", i)));
    }
    return m;
}

Manifest load_manifest(const std::string &path)
{
    // Without blocking: a FIFO must not hang the host, and is refused below like any file that
    // is not a regular file (a directory, a device such as /dev/zero).
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throw ManifestError(path + ": cannot open the model manifest: " + std::strerror(errno));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (fstat(fd, &st) != 0)
        throw ManifestError(path + ": cannot read the model manifest: " + std::strerror(errno));
    if (!S_ISREG(st.st_mode))
        throw ManifestError(path + ": the model manifest is not a regular file (" +
                            (S_ISDIR(st.st_mode) ? "a directory" : S_ISFIFO(st.st_mode) ? "a FIFO" : "a device or socket") +
                            ")");
    const auto too_large = [&] {
        return ManifestError(path + ": the model manifest is larger than " +
                             std::to_string(manifest_max_bytes >> 20) + " MiB");
    };
    if (static_cast<uint64_t>(st.st_size) > manifest_max_bytes)
        throw too_large();
    std::string text;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw ManifestError(path + ": cannot read the model manifest: " + std::strerror(errno));
        if (n == 0)
            break;
        if (text.size() + static_cast<size_t>(n) > manifest_max_bytes)  // it grew since fstat
            throw too_large();
        text.append(buf, static_cast<size_t>(n));
    }
    // A model library given for its manifest (--manifest libNAME.so): said as such, not as the
    // JSON parser's complaint about its first byte.
    if (text.starts_with("\x7f" "ELF"))
        throw ManifestError(path + ": an ELF file (a model library?), not a model manifest, which is JSON");
    return parse_manifest(text, path);
}

}  // namespace simhost
