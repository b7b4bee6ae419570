// For the tests that run a program: a directory of the test's own (made empty before it, removed
// after), the files it writes there, and what a program run left.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace fake {

// A program's exit status (-1 if it did not exit) and what it wrote to its standard output
// and error.
struct Result {
    int status;
    std::string out, err;
};

inline std::string slurp(const std::filesystem::path &p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class ScratchDirTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id too: other builds may run the same tests at the same time.
        const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = std::filesystem::path(::testing::TempDir()) /
               ("simhost_" + std::string(test->test_suite_name()) + "_" + std::to_string(getpid()) + "_" + test->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::filesystem::path file(const std::string &name, const std::string &text)
    {
        std::ofstream(dir_ / name, std::ios::binary) << text;
        return dir_ / name;
    }

    std::filesystem::path dir_;
};

}  // namespace fake
