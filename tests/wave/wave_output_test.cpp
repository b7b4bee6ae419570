// Waveform outputs opened by path: the format by extension, nothing changed before the run
// begins (an output abandoned leaves every file as it was), one writer at a time (a lock), no
// FIFO or directory taken for a file, and an FST's side file kept to a directory of its own.
#include "wave/wave_output.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fstapi.h>

namespace {

namespace fs = std::filesystem;
using simhost::OutputError;
using simhost::SignalType;
using simhost::WaveFormat;
using simhost::WaveOutput;
using simhost::WaveSignal;

const std::vector<WaveSignal> one = {{"input_0", SignalType::std_ulogic, true, 0}};

std::string slurp(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class WaveOutputs : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fs::path(::testing::TempDir()) / ("simhost_wave_output_" + std::to_string(getpid()) + "_" +
                                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string at(const std::string &name) const { return (dir_ / name).string(); }
    void file(const std::string &name, const std::string &text) const { std::ofstream(dir_ / name, std::ios::binary) << text; }
    std::unique_ptr<WaveOutput> open(const std::string &name, WaveFormat format) const
    {
        return std::make_unique<WaveOutput>(at(name), format, "the waveform", inputs_, "m", 1, one);
    }
    // The directory's names, sorted.
    std::vector<std::string> listing() const
    {
        std::vector<std::string> out;
        for (const auto &e : fs::directory_iterator(dir_))
            out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    static void one_step(WaveOutput &o)
    {
        o.begin();
        o.writer().begin_step(0);
        o.writer().value_std_ulogic(0, 3);
        o.writer().end_step();
        o.writer().finish(5);
    }

    fs::path dir_;
    simhost::InputFiles inputs_;
};

TEST_F(WaveOutputs, FormatByExtensionAndWhatTheyHold)
{
    EXPECT_EQ(simhost::wave_format_of("a.vcd"), WaveFormat::vcd);
    EXPECT_EQ(simhost::wave_format_of("dir.x/A.FST"), WaveFormat::fst);
    EXPECT_EQ(simhost::wave_format_of("a.fst.hier"), std::nullopt);
    EXPECT_EQ(simhost::wave_format_of("fst"), std::nullopt);
    EXPECT_EQ(simhost::wave_holds(std::nullopt, 1), "holding no time step");
    EXPECT_EQ(simhost::wave_holds(10, 1000000), "complete up to 10 ns");
}

// Opened and abandoned (the run could not start): what existed is as it was, what the outputs
// made is gone, the FST's side file included.
TEST_F(WaveOutputs, AnAbandonedStartLeavesEveryFileAsItWas)
{
    file("old.vcd", "old vcd");
    file("old.fst", "old fst");
    for (const bool explicitly : {true, false}) {
        std::vector<std::unique_ptr<WaveOutput>> outputs;
        outputs.push_back(open("old.vcd", WaveFormat::vcd));
        outputs.push_back(open("old.fst", WaveFormat::fst));
        outputs.push_back(open("new.vcd", WaveFormat::vcd));
        outputs.push_back(open("new.fst", WaveFormat::fst));
        if (explicitly)
            for (auto &o : outputs)
                o->abandon();
        outputs.clear();
        EXPECT_EQ(listing(), (std::vector<std::string>{"old.fst", "old.vcd"}));
        EXPECT_EQ(slurp(dir_ / "old.vcd"), "old vcd");
        EXPECT_EQ(slurp(dir_ / "old.fst"), "old fst");
    }
}

// An FST is written beside its path and renamed onto it when complete, and its side file
// never meets a file of the same name beside it.
TEST_F(WaveOutputs, AnFstIsRenamedIntoPlaceAndTouchesNoSideFileBesideIt)
{
    file("w.fst", "old fst");
    file("w.fst.hier", "not the library's");
    auto o = open("w.fst", WaveFormat::fst);
    EXPECT_EQ(slurp(dir_ / "w.fst"), "old fst");
    one_step(*o);
    EXPECT_EQ(slurp(dir_ / "w.fst"), "old fst");  // whole until the new one takes its place
    o->close();
    EXPECT_EQ(slurp(dir_ / "w.fst.hier"), "not the library's");
    EXPECT_EQ(listing(), (std::vector<std::string>{"w.fst", "w.fst.hier"}));
    void *reader = fstReaderOpen(at("w.fst").c_str());
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(fstReaderGetEndTime(reader), 5u);
    fstReaderClose(reader);
}

// An output through a symbolic link writes the file the link names and leaves the link; the
// old file stays whole until the run's file replaces it, so another hard link to an old FST
// keeps the old waveform (a VCD, written where it is, is the same file under both names).
TEST_F(WaveOutputs, OutputsThroughLinksWriteTheFileTheyNameAndKeepTheLinks)
{
    const struct {
        const char *case_name;
        WaveFormat format;
        bool target_exists;
        std::vector<std::pair<std::string, std::string>> links;  // link -> what it names
    } cases[] = {
        {"FST, a relative link to another folder", WaveFormat::fst, true, {{"latest.fst", "res/real.fst"}}},
        {"FST, a chain of two links", WaveFormat::fst, true, {{"latest.fst", "mid.fst"}, {"mid.fst", "res/real.fst"}}},
        {"FST, a link to no file", WaveFormat::fst, false, {{"latest.fst", "res/real.fst"}}},
        {"VCD, a relative link to another folder", WaveFormat::vcd, true, {{"latest.fst", "res/real.fst"}}},
        {"VCD, a link to no file", WaveFormat::vcd, false, {{"latest.fst", "res/real.fst"}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.case_name);
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "res");
        fs::create_directories(dir_ / "keep");
        for (const auto &[link, to] : c.links)
            fs::create_symlink(to, dir_ / link);
        if (c.target_exists) {
            file("res/real.fst", "old waveform");
            fs::create_hard_link(dir_ / "res/real.fst", dir_ / "keep/other.fst");
        }
        auto o = std::make_unique<WaveOutput>(at("latest.fst"), c.format, "the waveform", inputs_, "m", 1, one);
        one_step(*o);
        if (c.target_exists && c.format == WaveFormat::fst)
            EXPECT_EQ(slurp(dir_ / "res/real.fst"), "old waveform");
        o->close();
        for (const auto &[link, to] : c.links) {
            EXPECT_TRUE(fs::is_symlink(dir_ / link)) << link;
            EXPECT_EQ(fs::read_symlink(dir_ / link), to) << link;
        }
        const std::string written = slurp(dir_ / "res/real.fst");
        if (c.format == WaveFormat::fst) {
            void *reader = fstReaderOpen(at("res/real.fst").c_str());
            ASSERT_NE(reader, nullptr);
            EXPECT_EQ(fstReaderGetEndTime(reader), 5u);
            fstReaderClose(reader);
        } else {
            EXPECT_EQ(written.rfind("$version simhost $end\n", 0), 0u);
        }
        if (c.target_exists)  // the other name: the old FST, or the VCD written where it is
            EXPECT_EQ(slurp(dir_ / "keep/other.fst"), c.format == WaveFormat::fst ? "old waveform" : written);
        // Nothing else made anywhere: no private directory left, no file beside the link.
        std::vector<std::string> names;
        for (const auto &e : fs::recursive_directory_iterator(dir_))
            names.push_back(e.path().lexically_relative(dir_).string());
        std::sort(names.begin(), names.end());
        std::vector<std::string> expected = {"keep", "res", "res/real.fst"};
        if (c.target_exists)
            expected.insert(expected.begin() + 1, "keep/other.fst");
        for (const auto &l : c.links)
            expected.push_back(l.first);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(names, expected);
    }
}

// An FST run abandoned after it was opened through a link to no file removes the file it
// made, not the link.
TEST_F(WaveOutputs, AnAbandonedOutputThroughALinkRemovesOnlyWhatItMade)
{
    fs::create_directories(dir_ / "res");
    fs::create_symlink("res/real.fst", dir_ / "latest.fst");
    for (const WaveFormat format : {WaveFormat::fst, WaveFormat::vcd}) {
        open("latest.fst", format)->abandon();
        EXPECT_TRUE(fs::is_symlink(dir_ / "latest.fst"));
        EXPECT_TRUE(fs::is_empty(dir_ / "res"));
    }
}

// What SIGKILLed writers of an FST left beside it (their private directories, .NAME.XXXXXX,
// beside the file at its path) is removed by the next writer of that FST, when no process
// holds it locked any more; a directory that is locked, holds a file no writer makes, or
// belongs to another name, or holds an input of the run, stays.
TEST_F(WaveOutputs, LeftoversOfKilledFstRunsAreRemovedWhenTheirOwnerIsGone)
{
    const auto leftover = [&](const std::string &dir_name, const std::vector<std::string> &files) {
        fs::create_directory(dir_ / dir_name);
        for (const std::string &f : files)
            file(dir_name + "/" + f, "data");
    };
    leftover(".w.fst.k1lled", {"w.fst", "w.fst.hier"});
    leftover(".w.fst.Empty0", {});
    leftover(".w.fst.l0cked", {"w.fst"});
    leftover(".w.fst.f0reign", {"notes.txt"});
    leftover(".v.fst.k1lled", {"v.fst"});
    leftover(".w.fst.toolong", {"w.fst"});
    leftover(".w.fst.input0", {"w.fst.hier"});  // the run reads it
    inputs_.add("the stimulus", at(".w.fst.input0/w.fst.hier"));
    file("w.fst", "");  // a killed run leaves its file: here the empty one it made for its lock
    // Held by a live writer: a lock of another open file description, as another process's.
    const int held = ::open(at(".w.fst.l0cked").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    auto o = open("w.fst", WaveFormat::fst);
    one_step(*o);
    std::vector<std::string> during = listing();
    EXPECT_EQ(during.size(), 7u);  // the five that stay, w.fst, and this writer's own directory
    o->close();
    ::close(held);
    EXPECT_EQ(listing(), (std::vector<std::string>{".v.fst.k1lled", ".w.fst.f0reign", ".w.fst.input0", ".w.fst.l0cked",
                                                   ".w.fst.toolong", "w.fst"}));
    EXPECT_EQ(slurp(dir_ / ".w.fst.input0/w.fst.hier"), "data");
    // Once its owner is gone, the next writer takes it.
    open("w.fst", WaveFormat::fst)->abandon();
    EXPECT_EQ(listing(), (std::vector<std::string>{".v.fst.k1lled", ".w.fst.f0reign", ".w.fst.input0", ".w.fst.toolong", "w.fst"}));
}

// An FST through a link to a device (a null device of the test's own, made where it may be) is
// written into the device; the device is never replaced by a file.
TEST_F(WaveOutputs, AnFstThroughALinkToADeviceIsWrittenIntoIt)
{
    if (::mknod(at("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
        GTEST_SKIP() << "cannot make a device node here: " << std::strerror(errno);
    fs::create_symlink("null", dir_ / "w.fst");
    auto o = open("w.fst", WaveFormat::fst);
    one_step(*o);
    o->close();
    struct stat st {};
    ASSERT_EQ(::stat(at("null").c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_TRUE(fs::is_symlink(dir_ / "w.fst"));
    EXPECT_EQ(listing(), (std::vector<std::string>{"null", "w.fst"}));
}

// A VCD is emptied by begin(), not before.
TEST_F(WaveOutputs, AVcdIsEmptiedWhenTheRunBegins)
{
    file("w.vcd", std::string(100000, 'x'));
    auto o = open("w.vcd", WaveFormat::vcd);
    EXPECT_EQ(fs::file_size(dir_ / "w.vcd"), 100000u);
    one_step(*o);
    o->close();
    const std::string vcd = slurp(dir_ / "w.vcd");
    EXPECT_EQ(vcd.rfind("$version simhost $end\n", 0), 0u);
    EXPECT_EQ(vcd.find('x'), std::string::npos);
}

// A second writer of one file is refused while the first holds it, and taken after it closed.
TEST_F(WaveOutputs, OneWriterAtATime)
{
    for (const WaveFormat format : {WaveFormat::vcd, WaveFormat::fst}) {
        const std::string name = format == WaveFormat::vcd ? "w.vcd" : "w.fst";
        auto first = open(name, format);
        first->begin();
        try {
            open(name, format);
            ADD_FAILURE() << name << ": a second writer was let in";
        } catch (const OutputError &e) {
            EXPECT_EQ(e.what(), at(name) + ": the waveform is being written by another process");
        }
        first->close();
        EXPECT_NO_THROW(open(name, format)->begin());
    }
}

// A FIFO, a directory: refused at once, without waiting for a reader, and left as they are.
TEST_F(WaveOutputs, AnOutputThatIsNoRegularFileIsRefused)
{
    ASSERT_EQ(mkfifo(at("p.vcd").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(at("p.fst").c_str(), 0600), 0);
    fs::create_directory(dir_ / "d.vcd");
    const struct {
        const char *name;
        WaveFormat format;
        const char *kind;
    } cases[] = {{"p.vcd", WaveFormat::vcd, "a FIFO"}, {"p.fst", WaveFormat::fst, "a FIFO"}, {"d.vcd", WaveFormat::vcd, "a directory"}};
    for (const auto &c : cases) {
        try {
            open(c.name, c.format);
            ADD_FAILURE() << c.name;
        } catch (const OutputError &e) {
            EXPECT_EQ(e.what(), at(c.name) + ": the waveform would go to " + c.kind +
                                    ": an output is a regular file, a device such as /dev/null, or standard output (-)");
        }
    }
    struct stat st {};
    ASSERT_EQ(stat(at("p.fst").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(listing(), (std::vector<std::string>{"d.vcd", "p.fst", "p.vcd"}));
    // A device is no file to lock or empty: any number of writers.
    auto a = std::make_unique<WaveOutput>("/dev/null", WaveFormat::vcd, "the VCD", inputs_, "m", 1, one);
    auto b = std::make_unique<WaveOutput>("/dev/null", WaveFormat::vcd, "the VCD", inputs_, "m", 1, one);
    one_step(*a);
    one_step(*b);
    a->close();
    b->close();
}

}  // namespace
