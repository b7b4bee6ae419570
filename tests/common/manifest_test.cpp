// The model manifest: the shipped one, and each fault named by its key.
#include <sys/stat.h>

#include <bit>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "common/manifest.h"
#include "tests/support/double_bits.h"

namespace {

namespace fs = std::filesystem;
using simhost::ManifestError;
using simhost::parse_manifest;

TEST(Manifest, PinDelayManifestDescribesTheModel)
{
    const simhost::Manifest m = simhost::load_manifest(PIN_DELAY_MANIFEST);
    EXPECT_EQ(m.model, "pin_delay");
    ASSERT_EQ(m.signals.size(), 57u);
    const struct {
        int32_t number;
        const char *name;
        simhost::SignalType type;
        simhost::PortMode mode;
    } expected[] = {
        {0, "input_0", simhost::SignalType::std_ulogic, simhost::PortMode::in},
        {13, "input_13", simhost::SignalType::std_ulogic, simhost::PortMode::in},
        {14, "output", simhost::SignalType::std_ulogic, simhost::PortMode::out},
        {15, "event_time_0", simhost::SignalType::real, simhost::PortMode::internal},
        {30, "fall_time_1", simhost::SignalType::real, simhost::PortMode::internal},
        {45, "rise_time_2", simhost::SignalType::real, simhost::PortMode::internal},
        {56, "rise_time_13", simhost::SignalType::real, simhost::PortMode::internal},
    };
    for (const auto &e : expected) {
        const simhost::ManifestSignal &s = m.signals[e.number];
        EXPECT_EQ(s.name, e.name);
        EXPECT_EQ(s.type, e.type) << e.name;
        EXPECT_EQ(s.mode, e.mode) << e.name;
        EXPECT_EQ(m.find_signal(e.name), e.number);
        if (s.type == simhost::SignalType::std_ulogic)
            EXPECT_EQ(s.initial, 0u) << e.name;  // 'U'
        else
            EXPECT_SAME_DOUBLE(std::bit_cast<double>(s.initial), -1.7976931348623157e308);
    }
    ASSERT_EQ(m.processes.size(), 2u);
    EXPECT_EQ(m.processes[0].phase, 1);
    EXPECT_TRUE(m.processes[0].variable_blocks.empty());
    EXPECT_EQ(m.processes[1].phase, 2);
    EXPECT_EQ(m.processes[1].variable_blocks, std::vector<int32_t>{20});
    EXPECT_EQ(m.instance_phase, 0);
    EXPECT_EQ(m.close_phase, -1);
    ASSERT_EQ(m.subprograms.size(), 1u);
    EXPECT_EQ(m.subprograms[0].parameters.size(), 3u);
    EXPECT_EQ(m.subprograms[0].returns, simhost::ValueKind::boolean);
}

std::string doc(const std::string &signals, const std::string &rest = "")
{
    return R"({"format": "simhost-model", "version": 1, "model": "m", "signals": [)" + signals +
           R"(], "processes": [{"name": "p", "phase": 1}])" + rest + "}";
}
const std::string sig_a = R"({"name": "a", "type": "std_ulogic", "mode": "in"})";

struct BadManifest {
    const char *name;
    std::string text;
    const char *message;
};

const BadManifest bad_manifests[] = {
    {"not_json", "{\"format\": ", "m.json: (document): invalid JSON: "},
    {"empty", "", "m.json: (document): invalid JSON"},
    {"not_an_object", "[1]", "m.json: (document): expected an object, got an array"},
    {"missing_key", R"({"format": "simhost-model", "version": 1, "model": "m", "signals": []})",
     "m.json: processes: missing"},
    {"unknown_key", doc(sig_a, R"(, "colour": 1)"), "m.json: colour: unknown key"},
    {"wrong_format", R"({"format": "x", "version": 1, "model": "m", "signals": [], "processes": []})",
     "m.json: format: expected \"simhost-model\""},
    {"version", R"({"format": "simhost-model", "version": 2, "model": "m", "signals": [], "processes": []})",
     "m.json: version: 2 is out of range 1..1"},
    {"no_signals", doc(""), "m.json: signals: the model has no signals"},
    {"signal_type", doc(R"({"name": "a", "type": "bit", "mode": "in"})"),
     "m.json: signals[0].type: expected one of \"std_ulogic\", \"real\", got \"bit\""},
    {"signal_mode", doc(R"({"name": "a", "type": "real", "mode": "inout"})"), "m.json: signals[0].mode: expected one of"},
    {"signal_name", doc(R"({"name": "a b", "type": "real", "mode": "in"})"),
     "m.json: signals[0].name: \"a b\" is not a VHDL basic identifier"},
    {"duplicate_signal", doc(sig_a + "," + sig_a), "m.json: signals[1].name: \"a\" is declared twice"},
    {"signal_unknown_key", doc(R"({"name": "a", "type": "real", "mode": "in", "width": 3})"),
     "m.json: signals[0].width: unknown key"},
    {"std_ulogic_initial", doc(R"({"name": "a", "type": "std_ulogic", "mode": "in", "initial": "Q"})"),
     "m.json: signals[0].initial: \"Q\" is not a std_ulogic value"},
    {"real_initial", doc(R"({"name": "a", "type": "real", "mode": "in", "initial": "1.0"})"),
     "m.json: signals[0].initial: expected a number, got a string"},
    {"phase_type", doc(sig_a).replace(doc(sig_a).find("\"phase\": 1"), 10, "\"phase\": 1.5"),
     "m.json: processes[0].phase: expected an integer, got a number"},
    {"phase_zero", doc(sig_a).replace(doc(sig_a).find("\"phase\": 1"), 10, "\"phase\": 0"),
     "m.json: processes[0].phase: 0 is out of range 1.."},
    {"block_size", doc(sig_a).replace(doc(sig_a).find("\"phase\": 1"), 10, "\"phase\": 1, \"variable_blocks\": [-4]"),
     "m.json: processes[0].variable_blocks[0]: -4 is out of range 0..16777216"},
    {"subprogram_returns", doc(sig_a, R"(, "subprograms": [{"name": "f", "parameters": [], "returns": "bit"}])"),
     "m.json: subprograms[0].returns: expected one of"},
    {"subprogram_arity",
     doc(sig_a, R"(, "subprograms": [{"name": "f", "parameters": ["real","real","real","real","real"], "returns": "real"}])"),
     "m.json: subprograms[0].parameters: more than 4 parameters"},
    {"huge_integer", doc(sig_a, R"(, "instance_phase": 99999999999999999999)"), "m.json: instance_phase: "},
    {"duplicate_key", doc(sig_a, R"(, "model": "n")"), "m.json: model: duplicate key"},
    {"duplicate_key_in_a_signal", doc(R"({"name": "a", "type": "std_ulogic", "mode": "in", "mode": "out"})"),
     "m.json: signals[0].mode: duplicate key"},
    {"duplicate_key_nested",
     doc(sig_a, R"(, "subprograms": [{"name": "f", "parameters": [], "returns": "real"},
                                     {"name": "g", "parameters": [], "returns": "real", "ac": true, "ac": false}])"),
     "m.json: subprograms[1].ac: duplicate key"},
    {"signal_names_differ_in_case", doc(sig_a + R"(, {"name": "A", "type": "real", "mode": "in"})"),
     "m.json: signals[1].name: \"A\" is declared twice: signals[0] is \"a\" (names are case-insensitive)"},
    {"process_names_differ_in_case",
     R"({"format": "simhost-model", "version": 1, "model": "m", "signals": [)" + sig_a +
         R"(], "processes": [{"name": "Proc", "phase": 1}, {"name": "pROC", "phase": 2}]})",
     "m.json: processes[1].name: \"pROC\" is declared twice: processes[0] is \"Proc\""},
    {"drivers_kind", doc(sig_a).replace(doc(sig_a).find("\"phase\": 1"), 10, "\"phase\": 1, \"drivers\": \"2\""),
     "m.json: processes[0].drivers: expected an integer, got a string"},
    {"drivers_negative", doc(sig_a).replace(doc(sig_a).find("\"phase\": 1"), 10, "\"phase\": 1, \"drivers\": -1"),
     "m.json: processes[0].drivers: -1 is out of range 0..16777216"},
    {"long_name_quoted_short", doc(R"({"name": ")" + std::string(1 << 20, 'x') + R"(!", "type": "real", "mode": "in"})"),
     "m.json: signals[0].name: \"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx... (1048577 bytes)\" is not a VHDL basic identifier"},
    {"long_key_quoted_short", doc(sig_a, ", \"" + std::string(1 << 20, 'k') + "\": 1"),
     "m.json: kkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkk... (1048576 bytes): unknown key"},
    {"long_number_quoted_short", doc(sig_a, ", \"instance_phase\": 1" + std::string(1 << 20, '0') + "x"),
     "m.json: (document): invalid JSON: "},
};

class BadManifests : public ::testing::TestWithParam<BadManifest> {};

TEST_P(BadManifests, NameTheKey)
{
    const BadManifest &c = GetParam();
    try {
        parse_manifest(c.text, "m.json");
        FAIL() << "accepted";
    } catch (const ManifestError &e) {
        const std::string what = e.what();
        EXPECT_EQ(what.rfind(c.message, 0), 0u) << what.substr(0, 500);
        EXPECT_EQ(what.find('\n'), std::string::npos) << what.substr(0, 500);
        EXPECT_LT(what.size(), 400u) << "a message quotes only a short excerpt of the input";
    }
}

INSTANTIATE_TEST_SUITE_P(Manifest, BadManifests, ::testing::ValuesIn(bad_manifests),
                         [](const auto &info) { return std::string(info.param.name); });

// The manifest is a regular file of at most 16 MiB: a FIFO does not hang the host, a device
// such as /dev/zero is not read until memory runs out.
TEST(Manifest, OnlyABoundedRegularFileIsRead)
{
    const fs::path dir = fs::path(::testing::TempDir()) / "simhost_manifest_files";
    fs::remove_all(dir);
    fs::create_directories(dir / "directory.json");
    ASSERT_EQ(mkfifo((dir / "fifo.json").c_str(), 0600), 0);
    std::ofstream(dir / "large.json").close();
    fs::resize_file(dir / "large.json", (16u << 20) + 1);
    std::ofstream(dir / "libmodel.so", std::ios::binary) << std::string("\x7f" "ELF\x02\x01\x01\0", 8);
    const struct {
        fs::path path;
        const char *message;
    } cases[] = {
        {dir / "directory.json", ": the model manifest is not a regular file (a directory)"},
        {dir / "fifo.json", ": the model manifest is not a regular file (a FIFO)"},
        {"/dev/zero", ": the model manifest is not a regular file (a device or socket)"},
        {dir / "large.json", ": the model manifest is larger than 16 MiB"},
        // --manifest naming the model library itself
        {dir / "libmodel.so", ": an ELF file (a model library?), not a model manifest, which is JSON"},
    };
    for (const auto &c : cases) {
        try {
            simhost::load_manifest(c.path.string());
            ADD_FAILURE() << c.path << " accepted";
        } catch (const ManifestError &e) {
            EXPECT_EQ(std::string(e.what()), c.path.string() + c.message);
        }
    }
    fs::remove_all(dir);
}

TEST(Manifest, MissingFileIsNamed)
{
    try {
        simhost::load_manifest("/nonexistent/m.json");
        FAIL();
    } catch (const ManifestError &e) {
        EXPECT_EQ(std::string(e.what()).rfind("/nonexistent/m.json: cannot open the model manifest", 0), 0u) << e.what();
    }
}

}  // namespace
