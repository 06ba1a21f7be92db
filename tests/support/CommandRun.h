#pragma once

// The command's tests that run kinetrace-track as a user runs it: each test in a folder of its own,
// removed afterwards, the program's output and messages read back from files there.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace kinetrace::testing {

inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

struct Outcome {
    int exitCode = -1;
    std::string out, err;
};

class CommandRun : public ::testing::Test {
  protected:
    // `program`: the command's path; `folder`: the start of each test folder's name.
    CommandRun(std::string program, std::string folder)
        : program_(std::move(program)), folder_(std::move(folder)) {}

    void SetUp() override {
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        dir_ = std::filesystem::temp_directory_path() / (folder_ + std::to_string(::getpid()) + "-" + name);
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // The program with these arguments (none holds a quote), its output and messages.
    Outcome run(const std::vector<std::string>& args) const {
        std::string command = "'" + program_ + "'";
        for (const std::string& arg : args)
            command += " '" + arg + "'";
        command += " >'" + (dir_ / "out").string() + "' 2>'" + (dir_ / "err").string() + "'";
        const int status = std::system(command.c_str());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readFile(dir_ / "out"), readFile(dir_ / "err")};
    }

    std::filesystem::path dir_;

  private:
    std::string program_;
    std::string folder_;
};

} // namespace kinetrace::testing
