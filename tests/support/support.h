// Helpers shared by the test suites: temporary directories, files, and running the built
// programs the way a user does (own process, real standard streams, exit status).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace testing_support {

// A fresh directory under the system's temporary directory, removed with its contents.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

void writeFile(const std::string& path, const std::string& bytes);
std::string readFile(const std::string& path);

struct ProgramResult {
    int status = -1;  // exit status, or -1 when the program did not exit normally
    std::string out;
    std::string err;
};

// Runs a program with the given argument vector (argument 0 included), feeding `input` to
// its standard input, in `workingDirectory` when that is not empty.
ProgramResult runProgram(const std::vector<std::string>& arguments, const std::string& input = {},
                         const std::string& workingDirectory = {});

// The directory holding the real-world models and motions, or empty when it is absent.
std::filesystem::path realWorldDirectory();

}  // namespace testing_support
