// ZIP archives with the package member kinds, and the player's process-wide archive cache
// that addresses members as "<archive path>\<member name>".
//
// An archive is either built empty for writing (members are kept as given and deflated by
// the package writer, zipwriter.h, when the archive is serialised) or parsed by libzip from
// the bytes of a whole archive file (the player: the compressed bytes stay in memory and a
// member is inflated when it is read). Member names are UTF-8 and compared byte for byte.
//
// Threads: a ZipArchiveEx guards its libzip handle with its own mutex, so a parsed archive
// may be read from any thread. BufferedZipFile's cache is process-wide; its mutex guards the
// map of archives only. The file of a first `openArchive` is read and parsed outside it, by
// the thread that asked first, while later askers for the same archive wait for that reading
// (and share its failure); users of other archives never wait for it, and members are read
// outside the mutex too. The application thread opens packages and reads members while the
// window thread reads texture and vertex buffer members and clears the cache; an archive
// handed out by `openArchive` stays valid after a clearing for whoever still holds it, and
// the cache holds none by itself: an archive goes, on whichever thread lets go of it last,
// when its last holder does.
//
// The backslash between archive path and member name belongs to the naming convention and
// is never a file-system separator.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace moriva {

class ZipArchiveEx {
public:
    // An empty archive, for writing.
    ZipArchiveEx();
    // Parses the bytes of a whole archive file; an invalid archive fails with libzip's reason.
    // A member is expanded into a buffer of the size the directory records for it, and a
    // recorded size that deflate could not reach from the member's compressed size is refused
    // before anything is inflated.
    explicit ZipArchiveEx(std::vector<uint8_t> archiveBytes);
    ~ZipArchiveEx();
    ZipArchiveEx(ZipArchiveEx&&) noexcept;
    ZipArchiveEx& operator=(ZipArchiveEx&&) noexcept;

    // Adds a member to be deflated; a member of the same name is replaced. Only an archive
    // built for writing takes members.
    void addMember(const std::string& name, std::vector<uint8_t> bytes);
    // The member holds first, second, then the words, all 32-bit little-endian: the layout
    // of textures (width, height, pixels).
    void addImage(const std::string& name, const std::vector<uint32_t>& words, uint32_t first, uint32_t second);
    void addImage(const std::u32string& name, const std::vector<uint32_t>& words, uint32_t first,
                  uint32_t second);
    // The words of an addImage member: words 0 and 1 through first and second, the rest as
    // the result, inflated straight into it. A member that is missing, shorter than 8 bytes,
    // not a multiple of 4 bytes long, whose word count is not first * second, or that holds
    // more than 4096 x 4096 pixels, is an Error, raised before the pixels are inflated.
    std::vector<uint32_t> getImage(const std::string& name, uint32_t& first, uint32_t& second) const;
    std::vector<uint32_t> getImage(const std::u32string& name, uint32_t& first, uint32_t& second) const;
    // addImage with the bit patterns of the floats: the layout of vertex buffers
    // (sizeOfVertex, vertexLength, floats).
    void addFloats(const std::string& name, const std::vector<float>& floats, uint32_t first, uint32_t second);
    void addFloats(const std::u32string& name, const std::vector<float>& floats, uint32_t first,
                   uint32_t second);
    // getImage with the remaining words taken as floats, under the same checks.
    std::vector<float> getFloats(const std::string& name, uint32_t& first, uint32_t& second) const;
    std::vector<float> getFloats(const std::u32string& name, uint32_t& first, uint32_t& second) const;

    bool hasMember(const std::string& name) const;
    // The expanded bytes of a member; a missing member or one that cannot be expanded
    // (damaged data, a compression method other than stored or deflate, encryption) is an
    // Error.
    std::vector<uint8_t> getMember(const std::string& name) const;
    // The first length bytes of a member (all of a shorter one), inflating no more than those:
    // enough to judge a member by its header before it is read whole.
    std::vector<uint8_t> getMemberHead(const std::string& name, size_t length) const;
    // The expanded size the directory records; a missing member is an Error.
    uint32_t memberSize(const std::string& name) const;
    // Member names in archive order.
    std::vector<std::string> memberNames() const;

    // The archive file's bytes: every member deflated (method 8), no extra fields, no
    // archive comment, a fixed time stamp so the same members give the same bytes. A parsed
    // archive gives back the bytes it was parsed from.
    std::vector<uint8_t> toBytes() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Members addressed like files, through one process-wide cache of opened archives keyed by
// the archive path text exactly as given.
class BufferedZipFile {
public:
    BufferedZipFile() = delete;

    // True when the path's text contains ".zip\" or ".mrv\" (case-sensitive).
    static bool isArchivePath(const std::u32string& path);
    // The text before the last backslash and the text after it; a path without a backslash
    // is an Error.
    static std::pair<std::u32string, std::u32string> splitArchivePath(const std::u32string& path);
    // The cached archive, read from the file (UTF-8 name) and parsed on first use. A file
    // that cannot be read fails with the file error, one that is no archive with libzip's.
    // The cache keeps an archive only while somebody holds what this returns: a user that
    // reads members by path later (the window's textures and vertex buffers of a model)
    // holds its archive meanwhile, and an archive nobody holds is read again at its next use.
    static std::shared_ptr<const ZipArchiveEx> openArchive(const std::u32string& archive);
    // The archives the cache has now: held by somebody, or being read.
    static size_t openArchives();
    // The archives whose last holder let go since the last call (in the order they went),
    // for the window to give back what it made of their members. Nothing is noted before
    // the first call, so a process that never asks keeps no such list.
    static std::vector<std::u32string> takeLetGo();
    // Forgets every cached archive; the next use reads the file again.
    static void clearArchives();
    // getImage of the member a path names (texture members).
    static std::vector<uint32_t> readImage(const std::u32string& path, uint32_t& width, uint32_t& height);
    // getFloats of the member a path names (vertex buffer members).
    static std::vector<float> readFloats(const std::u32string& path, uint32_t& sizeOfVertex,
                                         uint32_t& vertexLength);
    // Whether the archive has the member; a missing archive file is an Error, not false.
    static bool exists(const std::u32string& path);
    // The member's expanded size; a missing member is an Error.
    static uint32_t memberSize(const std::u32string& path);
};

}  // namespace moriva
