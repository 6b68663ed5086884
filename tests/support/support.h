// Helpers shared by the test suites: temporary directories, files, and running the built
// programs the way a user does (own process, real standard streams, exit status).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/error.h"

namespace testing_support {

// The message of the error `action` throws, or "(no error)" when it throws none. Only errors
// of type E count (by default the system's `moriva::Error` and its kinds, `ZekError` among
// them); anything else escapes, and the test fails on it.
template <class E = moriva::Error, class Action>
std::string errorOf(Action&& action) {
    try {
        action();
    } catch (const E& e) {
        return e.what();
    }
    return "(no error)";
}

// The header and scene every hand-written model document of the tests starts with.
inline constexpr const char* kMqoHeader =
    "Metasequoia Document\r\n"
    "Format Text Ver 1.0\r\n"
    "\r\n"
    "Scene {\r\n"
    "\tpos 0.0000 0.0000 1500.0000\r\n"
    "\tlookat 0.0000 0.0000 0.0000\r\n"
    "\thead -0.5236\r\n"
    "\tpich 0.5236\r\n"
    "\tortho 0\r\n"
    "\tzoom2 5.0000\r\n"
    "\tamb 0.250 0.250 0.250\r\n"
    "}\r\n";

// The progress lines of a conversion, after the model is loaded, of one quad in a visible
// object whose material shows the 2 x 1 picture `texture` (smooth normals, no motion).
inline std::string texturedQuadLines(const std::string& texture) {
    return "texture file name extracting...\n"
           "textureFileName.length = 1;\n"
           "textureFileName[0].length = 1;\n"
           "textureFileName[0][0] = \"" + texture + "\";\n"
           "ok\n"
           "texture loading...\n"
           "texture[0][0] width=2 height=1 \"" + texture + "\"\n"
           "ok\n"
           "position extracting...\n"
           "VertexBuffer[0][0] position floatLength=18\n"
           "ok\n"
           "color extracting...\n"
           "VertexBuffer[0][0] color floatLength=24\n"
           "ok\n"
           "smooth normal extracting...\n"
           "VertexBuffer[0][0] smooth normal floatLength=18\n"
           "ok\n"
           "tex coord extracting...\n"
           "VertexBuffer[0][0] tex coord floatLength=12\n"
           "ok\n"
           "zip generating...ok\n";
}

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

namespace testing_support {

// A ZIP archive as Python's zipfile module reads it, independently of our own reader.
struct ZipMember {
    std::string name;
    int compressType = -1;    // 8 for deflate
    size_t centralExtra = 0;  // extra field length in the central directory
    size_t localExtra = 0;    // extra field length in the local header
    std::string data;
};
struct ZipListing {
    bool ok = false;  // zipfile opened it and testzip() found every CRC right
    std::string error;
    size_t commentLength = 0;
    std::vector<ZipMember> members;  // in archive order

    const ZipMember* find(const std::string& name) const;
};
ZipListing readZipWithPython(const std::string& path);

// unzip -t on the archive: true when it reports no errors.
bool unzipTestPasses(const std::string& path, std::string* output = nullptr);

// Empty when both Python's zipfile (every CRC checked) and unzip -t read the archive without
// a fault; otherwise what they said. Every package the tests make is checked with it.
std::string independentReadersFault(const std::string& path);

}  // namespace testing_support

namespace testing_support {

// An uncompressed 32-bit TGA file (top-left origin, 8 alpha bits) from the system's pixel
// words (R | G << 8 | B << 16 | A << 24, rows from the top). SDL_image picks the TGA
// decoder by the ".tga" extension.
void writeTga(const std::string& path, uint32_t width, uint32_t height, const std::vector<uint32_t>& pixels);

}  // namespace testing_support
