/*
 * Gives tests temporary directories, whole-file reads and writes, child processes, archive checks
 * and TGA pictures. The archive checks rest on runProgram: readZipWithPython runs an embedded
 * script and parses its printed lines, unzipTestPasses judges unzip's status and text, and
 * independentReadersFault joins the two. Failures to set up a file or a process throw
 * std::runtime_error, whereas a child's own failure comes back in its result.
 */
#include "support.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace testing_support {

TempDir::TempDir() {
    // mkdtemp replaces the six X characters in place, so the pattern must be a writable string,
    // and path_ is taken from it only afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "moriva-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

ProgramResult runProgram(const std::vector<std::string>& arguments, const std::string& input,
                         const std::string& workingDirectory) {
    // A program that exits without reading its input must not kill the test with SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    int in[2], out[2], err[2];
    // Close-on-exec keeps the child from inheriting the pipes' original descriptors; the dup2
    // copies on 0, 1 and 2 do survive. A child holding in[1] itself would never see the end of its
    // input.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    if (!workingDirectory.empty()) posix_spawn_file_actions_addchdir_np(&actions, workingDirectory.c_str());

    std::vector<char*> argv;
    // The pointers borrow from the caller's strings, which outlive the spawn call; the list must
    // end with a null pointer.
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    // The parent gives up its copies of the child's ends. While it still held out[1] or err[1],
    // the reads below would never reach end of file.
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    if (spawned != 0) {
        ::close(in[1]);
        ::close(out[0]);
        ::close(err[0]);
        throw std::runtime_error("cannot start " + arguments.front());
    }

    ProgramResult result;
    size_t written = 0;
    // With nothing to send, closing the write end at once gives the child end of file on its first
    // read.
    if (input.empty()) {
        ::close(in[1]);
        in[1] = -1;
    }
    pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {in[1], POLLOUT, 0}};
    // Counts only the two output pipes. Once both have ended the loop stops, even if some input
    // was never taken.
    int open = 2;
    while (open > 0) {
        // The input slot comes last so that it can be left out by count once in[1] is -1.
        const nfds_t count = in[1] >= 0 ? 3 : 2;
        // A poll interrupted by a signal is simply tried again.
        if (::poll(fds, count, -1) < 0) continue;
        for (int i = 0; i < 2; ++i) {
            // A hang-up can arrive with data still in the pipe, so reading goes on until read
            // returns 0.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
            char buffer[4096];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n <= 0) {
                ::close(fds[i].fd);
                // poll skips negative descriptors, so the finished slot can stay in the array.
                fds[i].fd = -1;
                --open;
            } else {
                (i == 0 ? result.out : result.err).append(buffer, static_cast<size_t>(n));
            }
        }
        // An error or hang-up also leads to the write: with SIGPIPE ignored it returns -1, and the
        // input is then closed instead of being polled again.
        if (in[1] >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
            const ssize_t n = ::write(in[1], input.data() + written, input.size() - written);
            if (n > 0) written += static_cast<size_t>(n);
            if (n <= 0 || written == input.size()) {
                ::close(in[1]);
                in[1] = -1;
            }
        }
    }
    if (in[1] >= 0) ::close(in[1]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::filesystem::path realWorldDirectory() {
    const std::filesystem::path dir(MORIVA_REALWORLD_DIR);
    return std::filesystem::is_directory(dir) ? dir : std::filesystem::path();
}

}  // namespace testing_support

namespace testing_support {

namespace {

// Prints one line per member: name, method, central and local extra lengths, data in hex.
const char* const kZipLister = R"(
import struct, sys, zipfile
try:
    with zipfile.ZipFile(sys.argv[1]) as z:
        bad = z.testzip()
        if bad is not None:
            print("error bad CRC in " + bad)
            sys.exit(0)
        raw = open(sys.argv[1], "rb").read()
        print("comment %d" % len(z.comment))
        for info in z.infolist():
            local = struct.unpack("<28xH", raw[info.header_offset:info.header_offset + 30])[0]
            print("member %s %d %d %d %s" % (info.filename.encode().hex(), info.compress_type,
                                             len(info.extra), local, z.read(info).hex()))
except Exception as e:
    print("error " + repr(e))
)";

// Two digits make one byte: "4d51" becomes "MQ". A lone last digit is dropped, and a pair that
// starts with no hex digit makes stoi throw.
std::string unhex(const std::string& hex) {
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

}  // namespace

// The pointer refers into members, so it lasts only while the listing is alive and unchanged.
// Among equal names the first wins.
const ZipMember* ZipListing::find(const std::string& name) const {
    for (const ZipMember& m : members)
        if (m.name == name) return &m;
    return nullptr;
}

ZipListing readZipWithPython(const std::string& path) {
    const ProgramResult r = runProgram({"/usr/bin/python3", "-c", kZipLister, path});
    ZipListing listing;
    std::istringstream lines(r.out);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string kind;
        fields >> kind;
        if (kind == "error") {
            // Skips "error " and keeps the rest. The script exits with 0 after such a line, so ok
            // must stay false here rather than follow the status.
            listing.error = line.substr(6);
            return listing;
        }
        if (kind == "comment") {
            fields >> listing.commentLength;
        } else if (kind == "member") {
            ZipMember m;
            std::string name, data;
            // Name and data travel as hex, so spaces and line breaks in them cannot split the
            // fields. An empty member prints no data digits; the last extraction then fails and
            // data stays empty.
            fields >> name >> m.compressType >> m.centralExtra >> m.localExtra >> data;
            m.name = unhex(name);
            m.data = unhex(data);
            listing.members.push_back(std::move(m));
        }
    }
    // Without an error line, the exit status still tells whether Python ran the script to its end.
    listing.ok = r.status == 0;
    if (!listing.ok) listing.error = r.err;
    return listing;
}

bool unzipTestPasses(const std::string& path, std::string* output) {
    const ProgramResult r = runProgram({"/usr/bin/unzip", "-t", path});
    if (output) *output = r.out + r.err;
    return r.status == 0 && r.out.find("No errors detected") != std::string::npos;
}

std::string independentReadersFault(const std::string& path) {
    const ZipListing listing = readZipWithPython(path);
    if (!listing.ok) return "Python's zipfile: " + listing.error;
    std::string output;
    if (!unzipTestPasses(path, &output)) return "unzip -t: " + output;
    return {};
}

}  // namespace testing_support

namespace testing_support {

void writeTga(const std::string& path, uint32_t width, uint32_t height, const std::vector<uint32_t>& pixels) {
    // The header is 18 bytes, and fields not set below stay zero. Sizes are stored low byte first
    // in 16 bits: a width of 800 (0x320) gives 0x20, 0x03.
    std::string bytes(18, '\0');
    bytes[2] = 2;  // uncompressed true colour
    bytes[12] = static_cast<char>(width & 0xff);
    bytes[13] = static_cast<char>(width >> 8);
    bytes[14] = static_cast<char>(height & 0xff);
    bytes[15] = static_cast<char>(height >> 8);
    bytes[16] = 32;
    bytes[17] = 0x28;  // 8 alpha bits, rows from the top
    // Each cast keeps the lowest byte after the shift, so 0x80402010 is written as 40 20 10 80.
    for (uint32_t p : pixels) {
        bytes.push_back(static_cast<char>(p >> 16));  // B
        bytes.push_back(static_cast<char>(p >> 8));   // G
        bytes.push_back(static_cast<char>(p));        // R
        bytes.push_back(static_cast<char>(p >> 24));  // A
    }
    writeFile(path, bytes);
}

}  // namespace testing_support
