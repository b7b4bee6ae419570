#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fuzz/fuzz_checks.h"
#include "kernel/eval.h"
#include "common/manifest.h"

namespace {

namespace fs = std::filesystem;

struct SavedInput {
    std::string target;  // manifest, stimulus, stimulus_binary, eval_operands, simulation, elaboration, vcd, fst
    fs::path path;
};

// Every file of fuzz/corpus/<target> and fuzz/regressions/<target>.
std::vector<SavedInput> saved_inputs()
{
    std::vector<SavedInput> out;
    for (const char *kind : {"corpus", "regressions"})
        for (const char *target : {"manifest", "stimulus", "stimulus_binary", "eval_operands", "simulation", "elaboration", "vcd", "fst"}) {
            const fs::path dir = fs::path(FUZZ_DIR) / kind / target;
            if (!fs::is_directory(dir))
                continue;
            std::vector<fs::path> files;
            for (const auto &e : fs::directory_iterator(dir))
                if (e.is_regular_file())
                    files.push_back(e.path());
            std::sort(files.begin(), files.end());
            for (const fs::path &f : files)
                out.push_back({target, f});
        }
    return out;
}

std::string test_name(const testing::TestParamInfo<SavedInput> &info)
{
    std::string name = info.param.path.parent_path().parent_path().filename().string() + "_" + info.param.target +
                       "_" + info.param.path.filename().string();
    for (char &c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

void PrintTo(const SavedInput &input, std::ostream *os) { *os << input.path.string(); }

class SavedFuzzInput : public testing::TestWithParam<SavedInput> {};

TEST_P(SavedFuzzInput, PassesTheFuzzChecks)
{
    std::ifstream in(GetParam().path, std::ios::binary);
    ASSERT_TRUE(in) << GetParam().path;
    const std::string data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (GetParam().target == "manifest") {
        fuzzcheck::check_manifest(data);
        fuzzcheck::check_elaboration(data);  // whose seeds these are too
    }
    else if (GetParam().target == "stimulus") {
        fuzzcheck::check_stimulus(data);
        fuzzcheck::check_simulation(data);  // whose seeds these are too
    } else if (GetParam().target == "stimulus_binary")
        fuzzcheck::check_stimulus_binary(data);
    else if (GetParam().target == "simulation")
        fuzzcheck::check_simulation(data);
    else if (GetParam().target == "elaboration")
        fuzzcheck::check_elaboration(data);
    else if (GetParam().target == "vcd")
        fuzzcheck::check_vcd(data);
    else if (GetParam().target == "fst")
        fuzzcheck::check_fst(data);
    else
        fuzzcheck::check_eval_operands(data);
}

INSTANTIATE_TEST_SUITE_P(Fuzz, SavedFuzzInput, testing::ValuesIn(saved_inputs()), test_name);

// ---- What the fuzzers found ----

std::string manifest_error(const std::string &text)
{
    try {
        simhost::parse_manifest(text, "m.json");
    } catch (const simhost::ManifestError &e) {
        return e.what();
    }
    return "(accepted)";
}

const std::string manifest_head =
    R"({"format": "simhost-model", "version": 1, "model": "m", "processes": [], )";

TEST(FuzzFindings, ManifestNumberBeyondADoubleIsAManifestError)
{
    // nlohmann reports a number beyond a double as out_of_range, not parse_error: still a
    // manifest error, never an internal fault.
    EXPECT_EQ(manifest_error(manifest_head + R"("signals": [{"name": "r", "type": "real", "mode": "internal", )"
                                             R"("initial": 1e999}]})"),
              "m.json: (document): invalid JSON: number overflow parsing '1e999'");
}

TEST(FuzzFindings, ManifestMessagesStayOnOneLine)
{
    struct Case {
        const char *text;
        const char *message;
    };
    const Case cases[] = {
        // a key decoded from JSON escapes: newline and ESC
        {R"("signals": [{"name": "a", "type": "std_ulogic", "mode": "in"}], "x\n\u001b[2J": 1})",
         "m.json: x\\x0a\\x1b[2J: unknown key"},
        {R"("signals": [{"name": "a\tb", "type": "std_ulogic", "mode": "in"}]})",
         "m.json: signals[0].name: \"a\\x09b\" is not a VHDL basic identifier"},
        // the parser's excerpt of raw bytes: DEL
        {"\"signals\": [\x7f]}",
         "m.json: (document): invalid JSON: parse error at line 1, column 86: syntax error while parsing value - "
         "invalid literal; last read: '\"signals\": [\\x7f'"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(manifest_error(manifest_head + c.text), c.message) << c.text;
}

TEST(FuzzFindings, StimulusAtTheLargestTimeInALaterDeltaIsApplied)
{
    // With no transaction pending there is no next time yet: an event at the largest time, in
    // delta 1 or later, still comes due (the run ends; it does not wait for it forever).
    // check_simulation fails unless each input ends at its last event's value.
    for (const char *text : {"0 fs input_0 U\n9223372036854775807 fs +1 input_0 0\n",
                             "9223372036854775807 fs +3 input_5 1\n9223372036854775807 fs +4 input_5 0\n",
                             "9223372036854775807 fs input_1 1\n9223372036854775807 fs +2 input_0 H\n"})
        fuzzcheck::check_simulation(text);
}

std::string eval_error(const std::string &text)
{
    try {
        return simhost::format_real(simhost::parse_real_operand(text, 0));
    } catch (const simhost::EvalError &e) {
        return e.what();
    }
}

TEST(FuzzFindings, HexOperandTakesOnlyHexDigitsAfterThePrefix)
{
    // from_chars takes a sign, inf and nan after 0x: these were read as -1, inf and nan.
    // libstdc++ also reads the exponent sign twice: 0x1p+-14 was 0x1p-14.
    for (const char *text : {"0x-1", "-0x-1", "0xinf", "0XINF", "0xnan", "0x+1", "0x", "0x1p+-14", "0x1p-+1",
                             "0x1p", "0x1p+", "0x1p1.5"})
        EXPECT_EQ(eval_error(text), "operand 1: \"" + std::string(text) + "\" is not a number") << text;
    EXPECT_EQ(eval_error("0x1.8p3"), "12");
    EXPECT_EQ(eval_error("-0x.8"), "-0.5");
    EXPECT_EQ(eval_error("0xA"), "10");
    EXPECT_EQ(eval_error("0x1p-14"), "6.103515625e-05");
    EXPECT_EQ(eval_error("0X1P+4"), "16");
}

TEST(FuzzFindings, OperandMessagesStayOnOneLine)
{
    EXPECT_EQ(eval_error("1\x01"), "operand 1: \"1\\x01\" is not a number");
    EXPECT_EQ(eval_error("\x1b[2J"), "operand 1: \"\\x1b[2J\" is not a number");
}

}  // namespace
