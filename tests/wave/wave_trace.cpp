/*
 * Turns VCD text or an FST file into the same Trace, so that one set of expectations can check
 * both writers. The VCD is parsed line by line, while the FST library supplies the hierarchy first
 * and then each value change through a callback. Reals are kept as bit patterns, which makes
 * comparison exact, down to the sign of zero. Both readers finish by sorting the changes, since
 * tests compare the whole list in order.
 */
#include "tests/wave/wave_trace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>

#include <fstapi.h>

#include "common/tables.h"
#include "tests/support/double_bits.h"

namespace wave_test {

// Tests address these signals by index 0, 1 and 2. The real's initial value is given as the bits
// of the double, not as a converted integer.
const std::vector<simhost::WaveSignal> three = {
    {"input_0", simhost::SignalType::std_ulogic, true, 0},
    {"output", simhost::SignalType::std_ulogic, true, 0},
    {"event_time_0", simhost::SignalType::real, true, std::bit_cast<uint64_t>(simhost::real_left)},
};

// GoogleTest finds this by its name and argument type when a comparison fails. An empty text marks
// a real, which is shown in hex so that values differing in a single bit can be told apart.
void PrintTo(const Change &c, std::ostream *os)
{
    *os << "#" << c.time << " " << c.var << "=" << (c.text.empty() ? fake::hex(std::bit_cast<double>(c.bits)) : c.text);
}

Change logic(uint64_t time, const std::string &var, const std::string &value) { return {time, var, value}; }
Change real(uint64_t time, const std::string &var, double value)
{
    return {time, var, "", std::bit_cast<uint64_t>(value)};
}

// Built from the real flag and not from the declaration, whose words and sizes differ between the
// formats.
std::vector<std::string> Trace::signals() const
{
    std::vector<std::string> s;
    for (const Var &v : vars)
        s.push_back((v.real ? "real " : "std_ulogic ") + v.name);
    return s;
}

namespace {

// Within a time, changes in declaration order (an FST reader reports them by block).
void sort_changes(Trace &t)
{
    std::map<std::string, size_t> order;
    for (size_t i = 0; i < t.vars.size(); ++i)
        order.emplace(t.vars[i].name, i);
    // The stable sort leaves several changes of one signal at the same time in file order, so a
    // repeated or glitching write stays visible to the test.
    std::stable_sort(t.changes.begin(), t.changes.end(), [&](const Change &a, const Change &b) {
        return a.time != b.time ? a.time < b.time : order[a.var] < order[b.var];
    });
}

}  // namespace

Trace read_vcd(const std::string &text)
{
    Trace t;
    std::map<std::string, size_t> by_id;
    std::istringstream in(text);
    std::string line;
    uint64_t now = 0;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string first;
        words >> first;
        if (first == "$timescale") {
            uint64_t n = 0;
            std::string unit;
            words >> n >> unit;
            static const std::map<std::string, uint64_t> unit_fs = {
                {"fs", 1}, {"ps", 1000}, {"ns", 1000000}, {"us", 1000000000}, {"ms", 1000000000000},
                {"s", 1000000000000000}};
            // A line "10 ns" gives 10 * 1000000 = 10000000 fs. An unknown unit makes at() throw.
            t.timescale_fs = n * unit_fs.at(unit);
        } else if (first == "$scope") {
            std::string kind, name;
            words >> kind >> name;
            t.scope += (t.scope.empty() ? "" : ".") + name;
        } else if (first == "$var") {
            std::string type, size, id, name;
            words >> type >> size >> id >> name;
            // Taken before the push, so the size is the index the new variable is about to get.
            by_id[id] = t.vars.size();
            t.vars.push_back({name, type == "real", type + " " + size + " " + name});
        } else if (first.empty() || first[0] == '$') {
            continue;  // $version, $upscope, $enddefinitions, $dumpvars, $end
        } else if (first[0] == '#') {
            now = std::strtoull(first.c_str() + 1, nullptr, 10);
            // Each stamp moves the end, so a closing #t with no changes after it still counts.
            t.end_time = now;
        } else if (first[0] == 'r') {
            std::string id;
            // A real has a space before its identifier: "r1e-08 #" splits into the value r1e-08
            // and the identifier #.
            words >> id;
            t.changes.push_back(real(now, t.vars.at(by_id.at(id)).name, std::strtod(first.c_str() + 1, nullptr)));
        } else {
            // A logic change has no space: "1!" is the value 1 for identifier !. An undeclared
            // identifier throws in at().
            t.changes.push_back(logic(now, t.vars.at(by_id.at(first.substr(1))).name, first.substr(0, 1)));
        }
    }
    sort_changes(t);
    return t;
}

Trace read_fst(const std::string &path)
{
    Trace t;
    void *r = fstReaderOpen(path.c_str());
    if (!r) {
        // Records the failure and returns an empty trace, as the fatal assertions cannot be used
        // in a function that returns a value.
        ADD_FAILURE() << path << " does not open as an FST";
        return t;
    }
    t.timescale_fs = 1;
    // The library gives the time unit as a power of ten in seconds. For 10 ns that is -8, so the
    // loop multiplies seven times and reaches 10^7 fs; -15 leaves 1 fs.
    for (int e = fstReaderGetTimescale(r); e > -15; --e)
        t.timescale_fs *= 10;
    t.end_time = fstReaderGetEndTime(r);
    // Handles count from 1, so slot 0 stays unused and the largest handle still has a slot.
    std::vector<std::string> names(fstReaderGetMaxHandle(r) + 1);
    std::vector<bool> is_real(names.size());
    while (const fstHier *h = fstReaderIterateHier(r)) {
        if (h->htyp == FST_HT_SCOPE)
            t.scope += (t.scope.empty() ? "" : ".") + std::string(h->u.scope.name);
        if (h->htyp == FST_HT_VAR) {
            const bool real_var = h->u.var.typ == FST_VT_VCD_REAL;
            const char *type = real_var ? "real " : h->u.var.typ == FST_VT_VCD_REG ? "reg " : "other ";
            t.vars.push_back({h->u.var.name, real_var, type + std::to_string(h->u.var.length) + " " + h->u.var.name});
            names.at(h->u.var.handle) = h->u.var.name;
            is_real.at(h->u.var.handle) = real_var;
        }
    }
    // The callback is a plain function pointer and cannot capture, so its state travels through
    // the user pointer. The names and types must be complete before the blocks are read.
    struct Sink {
        Trace &t;
        const std::vector<std::string> &names;
        const std::vector<bool> &is_real;
    } sink{t, names, is_real};
    // Value changes are delivered only for signals set in this mask.
    fstReaderSetFacProcessMaskAll(r);
    // Makes the callback receive a real as the eight bytes of a double instead of text, which the
    // memcpy below depends on.
    fstReaderIterBlocksSetNativeDoublesOnCallback(r, 1);
    fstReaderIterBlocks(
        r,
        [](void *user, uint64_t time, fstHandle h, const unsigned char *value) {
            Sink &s = *static_cast<Sink *>(user);
            Change ch{time, s.names[h], ""};
            if (s.is_real[h])
                std::memcpy(&ch.bits, value, sizeof ch.bits);
            else
                ch.text = std::string(1, static_cast<char>(std::toupper(value[0])));
            s.t.changes.push_back(ch);
        },
        &sink, nullptr);
    fstReaderClose(r);
    sort_changes(t);
    return t;
}

}  // namespace wave_test
