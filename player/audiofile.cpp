#include "audiofile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/error.h"
#include "base/files.h"

namespace player {

using moriva::Error;
using moriva::format;

namespace {

uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t be32(const uint8_t* p) { return static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }
bool startsWith(const std::vector<uint8_t>& bytes, size_t at, const char* text) {
    const size_t n = std::strlen(text);
    return bytes.size() >= at + n && std::memcmp(bytes.data() + at, text, n) == 0;
}

// RIFF chunks: each an id, a length and that many bytes (and a pad byte after an odd
// length). Every length must fit, and the first data chunk after the format holds the
// samples.
AudioInfo checkWav(const std::vector<uint8_t>& bytes) {
    AudioInfo info{AudioKind::wav};
    bool haveFormat = false, data = false;
    size_t at = 12;
    while (at + 8 <= bytes.size()) {
        const std::string id(reinterpret_cast<const char*>(bytes.data() + at), 4);
        const uint64_t length = le32(bytes.data() + at + 4);
        const size_t body = at + 8;
        if (length > bytes.size() - body)
            throw Error(format("the WAV \"%s\" chunk announces %llu bytes, but only %zu follow", id.c_str(),
                               static_cast<unsigned long long>(length), bytes.size() - body));
        if (id == "fmt " && !haveFormat) {
            if (length < 16) throw Error("the WAV format chunk is too short");
            const uint8_t* f = bytes.data() + body;
            uint16_t tag = le16(f);
            const uint16_t channels = le16(f + 2), bits = le16(f + 14);
            const uint32_t rate = le32(f + 4);
            // The extensible format (which editors write for 24-bit samples) names the
            // kind of its samples in the first two bytes of its sub-format.
            if (tag == 0xfffe) {
                if (length < 40) throw Error("the WAV's extensible format chunk is too short");
                tag = le16(f + 24);
            }
            // Integer PCM is what the player decodes; compressed kinds (ADPCM and the
            // like) and floating-point samples are refused here rather than half-played.
            if (tag != 1) throw Error(format("WAV sample format %u is not played (only PCM)", tag));
            if (channels < 1 || channels > 2) throw Error(format("the WAV has %u channels (1 or 2 play)", channels));
            if (rate < 1000 || rate > 192000) throw Error(format("the WAV's rate of %u Hz is not played", rate));
            if (bits != 8 && bits != 16 && bits != 24)
                throw Error(format("%u-bit WAV samples are not played (8, 16 or 24 bits)", bits));
            info.rate = static_cast<long>(rate);
            info.channels = channels;
            info.bits = bits;
            haveFormat = true;
        } else if (id == "data" && !data) {
            if (!haveFormat) throw Error("the WAV data comes before its format");
            info.dataAt = body;
            info.frames = length / static_cast<uint64_t>(info.channels * info.bits / 8);
            data = true;
        }
        at = body + length + (length & 1);
    }
    if (!haveFormat) throw Error("the WAV has no format chunk");
    if (!data) throw Error("the WAV has no data chunk");
    if (info.frames == 0) throw Error("the WAV's data chunk holds no samples");
    return info;
}

// "fLaC" and the stream information block, which must come first.
AudioInfo checkFlac(const std::vector<uint8_t>& bytes) {
    // The block header: a last-block flag and the type (0) in one byte, the length (34) in three.
    if (bytes.size() < 8 + 34 || (bytes[4] & 0x7f) != 0 || (be32(bytes.data() + 4) & 0xffffff) != 34)
        throw Error("the FLAC stream information is missing");
    const uint8_t* info = bytes.data() + 8;
    const uint32_t rate = info[10] << 12 | info[11] << 4 | info[12] >> 4;
    const uint32_t channels = ((info[12] >> 1) & 7) + 1;
    const uint32_t bits = ((info[12] & 1) << 4 | info[13] >> 4) + 1;
    if (rate == 0) throw Error("the FLAC stream has no sample rate");
    // The rates the player takes, as for WAV.
    if (rate < 1000 || rate > 192000) throw Error(format("the FLAC's rate of %u Hz is not played", rate));
    if (channels > 2) throw Error(format("the FLAC stream has %u channels (1 or 2 play)", channels));
    if (bits != 8 && bits != 16 && bits != 24)
        throw Error(format("%u-bit FLAC samples are not played (8, 16 or 24 bits)", bits));
    const uint64_t frames = static_cast<uint64_t>(info[13] & 15) << 32 | be32(info + 14);
    // Every metadata block inside the file, and audio after the last one: a stream of
    // metadata alone is no sound.
    size_t at = 4;
    for (bool last = false; !last;) {
        if (bytes.size() - at < 4 || (be32(bytes.data() + at) & 0xffffff) > bytes.size() - at - 4)
            throw Error("the FLAC metadata runs past the end of the file");
        last = (bytes[at] & 0x80) != 0;
        at += 4 + (be32(bytes.data() + at) & 0xffffff);
    }
    // A frame begins with the 14 bits of its sync code, 11111111111110.
    if (bytes.size() - at < 2 || bytes[at] != 0xff || (bytes[at + 1] & 0xfc) != 0xf8)
        throw Error("the FLAC stream has no audio frames");
    return AudioInfo{AudioKind::flac, frames, static_cast<long>(rate), static_cast<int>(channels),
                     static_cast<int>(bits)};
}

// The three header packets (identification, comments, setup) of the first Vorbis stream
// in the bytes; fewer when the bytes end before them.
std::vector<std::vector<uint8_t>> headerPackets(const std::vector<uint8_t>& bytes) {
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    ogg_stream_state stream{};
    bool chosen = false;
    std::vector<std::vector<uint8_t>> packets;
    size_t fed = 0;
    while (packets.size() < 3) {
        ogg_page page;
        const int result = ogg_sync_pageout(&sync, &page);
        if (result == 0) {
            if (fed == bytes.size()) break;
            const size_t n = std::min<size_t>(bytes.size() - fed, 1 << 16);
            char* buffer = ogg_sync_buffer(&sync, static_cast<long>(n));
            std::memcpy(buffer, bytes.data() + fed, n);
            ogg_sync_wrote(&sync, static_cast<long>(n));
            fed += n;
            continue;
        }
        if (result < 0) continue;
        if (!chosen) {
            // The identification header fills the first page of its stream alone.
            if (!ogg_page_bos(&page) || page.body_len < 7 || std::memcmp(page.body, "\x01vorbis", 7) != 0) continue;
            ogg_stream_init(&stream, ogg_page_serialno(&page));
            chosen = true;
        }
        if (ogg_stream_pagein(&stream, &page) != 0) continue;
        ogg_packet packet;
        while (packets.size() < 3 && ogg_stream_packetout(&stream, &packet) == 1)
            packets.emplace_back(packet.packet, packet.packet + packet.bytes);
    }
    if (chosen) ogg_stream_clear(&stream);
    ogg_sync_clear(&sync);
    return packets;
}

// Whether the decoder can be set up from the stream's headers. libvorbisfile sets its
// decoder up only when the first audio packet is read, and when that fails (a codebook
// whose lengths are no prefix code, which the header parser lets through) it leaves
// half-built codebooks behind that the next read or seek divides by, ending the whole
// process. Setting a decoder up here first, from the same packets, turns such a stream
// into an error before anything reads it.
void checkDecoderSetup(const std::vector<std::vector<uint8_t>>& packets) {
    if (packets.size() < 3) throw Error("the Vorbis headers end early");
    vorbis_info info;
    vorbis_comment comment;
    vorbis_info_init(&info);
    vorbis_comment_init(&comment);
    bool usable = true;
    for (size_t i = 0; i < 3 && usable; ++i) {
        ogg_packet packet{};
        packet.packet = const_cast<unsigned char*>(packets[i].data());
        packet.bytes = static_cast<long>(packets[i].size());
        packet.b_o_s = i == 0;
        packet.packetno = static_cast<ogg_int64_t>(i);
        usable = vorbis_synthesis_headerin(&info, &comment, &packet) == 0;
    }
    if (usable) {
        vorbis_dsp_state dsp;
        usable = vorbis_synthesis_init(&dsp, &info) == 0;
        // A failed set-up has cleared the state itself.
        if (usable) vorbis_dsp_clear(&dsp);
    }
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    if (!usable) throw Error("a Vorbis setup header the decoder cannot use");
}

const char* vorbisError(int code) {
    switch (code) {
    case OV_ENOTVORBIS: return "not Ogg Vorbis";
    case OV_EBADHEADER: return "a damaged Vorbis header";
    case OV_EVERSION: return "a Vorbis version this decoder does not know";
    case OV_EREAD: return "a read error";
    case OV_EFAULT: return "a decoder fault";
    default: return "not a Vorbis stream the decoder can open";
    }
}

}  // namespace

AudioInfo checkAudio(const std::vector<uint8_t>& bytes) {
    if (bytes.empty()) throw Error("the file is empty");
    if (startsWith(bytes, 0, "OggS")) {
        // The stream borrows the bytes for as long as the check lasts.
        const VorbisStream check(std::shared_ptr<const std::vector<uint8_t>>(&bytes, [](auto*) {}));
        return AudioInfo{AudioKind::vorbis, check.length(), check.rate(), check.channels()};
    }
    if (startsWith(bytes, 0, "RIFF") && startsWith(bytes, 8, "WAVE")) return checkWav(bytes);
    if (startsWith(bytes, 0, "fLaC")) return checkFlac(bytes);
    throw Error("not an Ogg Vorbis, WAV or FLAC file");
}

AudioFile readAudioFile(const std::string& name) {
    auto bytes = std::make_shared<const std::vector<uint8_t>>(moriva::readFileBytes(name, soundFileLimit));
    try {
        return AudioFile{name, bytes, checkAudio(*bytes)};
    } catch (const Error& e) {
        throw Error(format("%s: %s", name.c_str(), e.what()));
    }
}

namespace {

// A file decoded whole must fit in the time a decoded sound may last.
void checkDecodedLength(const AudioFile& audio) {
    if (audio.info.frames > longestDecodedSeconds * static_cast<uint64_t>(audio.info.rate))
        throw Error(format("%s: too long to decode whole (%llu samples at %ld Hz, more than %llu minutes; only Ogg "
                           "Vorbis music streams)",
                           audio.name.c_str(), static_cast<unsigned long long>(audio.info.frames), audio.info.rate,
                           static_cast<unsigned long long>(longestDecodedSeconds / 60)));
}

}  // namespace

AudioFile readSoundFile(const std::string& name) {
    AudioFile audio = readAudioFile(name);
    checkDecodedLength(audio);
    return audio;
}

AudioFile readMusicFile(const std::string& name) {
    AudioFile audio = readAudioFile(name);
    if (audio.info.kind != AudioKind::vorbis) checkDecodedLength(audio);
    return audio;
}

// ---- VorbisStream

// The decoder reads the bytes in memory through these.
struct VorbisCallbacks {
    static size_t read(void* to, size_t size, size_t count, void* source) {
        auto& s = *static_cast<VorbisStream*>(source);
        if (size == 0) return 0;
        const size_t left = s.bytes_->size() - s.offset_;
        const size_t n = std::min(count, left / size);
        std::memcpy(to, s.bytes_->data() + s.offset_, n * size);
        s.offset_ += n * size;
        return n;
    }
    static int seek(void* source, ogg_int64_t offset, int whence) {
        auto& s = *static_cast<VorbisStream*>(source);
        const auto size = static_cast<ogg_int64_t>(s.bytes_->size());
        ogg_int64_t to = offset;
        if (whence == SEEK_CUR) to += static_cast<ogg_int64_t>(s.offset_);
        if (whence == SEEK_END) to += size;
        if (to < 0 || to > size) return -1;
        s.offset_ = static_cast<size_t>(to);
        return 0;
    }
    static long tell(void* source) { return static_cast<long>(static_cast<VorbisStream*>(source)->offset_); }
};

VorbisStream::VorbisStream(std::shared_ptr<const std::vector<uint8_t>> bytes) : bytes_(std::move(bytes)) {
    const ov_callbacks callbacks{VorbisCallbacks::read, VorbisCallbacks::seek, nullptr, VorbisCallbacks::tell};
    // On failure the decoder has already released what it took.
    if (const int result = ov_open_callbacks(this, &file_, nullptr, 0, callbacks); result != 0)
        throw Error(vorbisError(result));
    try {
        checkDecoderSetup(headerPackets(*bytes_));
        const vorbis_info* info = ov_info(&file_, -1);
        if (info == nullptr) throw Error("no Vorbis stream information");
        channels_ = info->channels;
        rate_ = info->rate;
        if (channels_ < 1 || channels_ > 2) throw Error(format("%d channels (1 or 2 play)", channels_));
        if (rate_ < 1000 || rate_ > 192000) throw Error(format("a rate of %ld Hz", rate_));
        // A stream of several links could change its channels or rate midway.
        if (ov_streams(&file_) != 1) throw Error("several chained streams");
        const ogg_int64_t total = ov_pcm_total(&file_, -1);
        if (total < 0) throw Error("a length the decoder cannot tell");
        if (total == 0) throw Error("no samples");
        length_ = static_cast<uint64_t>(total);
    } catch (...) {
        ov_clear(&file_);
        throw;
    }
}

VorbisStream::~VorbisStream() { ov_clear(&file_); }

LoopRange VorbisStream::loop(std::vector<std::string>& warnings) const {
    vorbis_comment* comment = ov_comment(const_cast<OggVorbis_File*>(&file_), -1);
    const char* startText = comment ? vorbis_comment_query(comment, "LOOPSTART", 0) : nullptr;
    const char* lengthText = comment ? vorbis_comment_query(comment, "LOOPLENGTH", 0) : nullptr;
    const LoopRange whole{0, length_};
    if (startText == nullptr && lengthText == nullptr) return whole;
    auto number = [](const char* text, uint64_t& value) {
        if (text == nullptr || *text < '0' || *text > '9') return false;
        errno = 0;
        char* end = nullptr;
        value = std::strtoull(text, &end, 10);
        return errno == 0 && *end == '\0';
    };
    uint64_t start = 0, length = length_;
    if ((startText != nullptr && !number(startText, start)) || (lengthText != nullptr && !number(lengthText, length))) {
        warnings.push_back(format("LOOPSTART \"%s\" and LOOPLENGTH \"%s\" do not read as sample numbers; the whole "
                                  "track loops",
                                  startText ? startText : "", lengthText ? lengthText : ""));
        return whole;
    }
    if (start >= length_) {
        warnings.push_back(format("LOOPSTART %llu is past the end of the track (%llu samples); the whole track loops",
                                  static_cast<unsigned long long>(start), static_cast<unsigned long long>(length_)));
        return whole;
    }
    if (length == 0) {
        warnings.push_back("LOOPLENGTH is 0; the whole track loops");
        return whole;
    }
    if (lengthText == nullptr || length > length_ - start) {
        if (lengthText != nullptr)
            warnings.push_back(format("the loop runs past the end of the track (%llu samples); it ends there",
                                      static_cast<unsigned long long>(length_)));
        length = length_ - start;
    }
    return LoopRange{start, start + length};
}

size_t VorbisStream::read(int16_t* out, size_t frames, uint64_t end) {
    size_t done = 0;
    // A damaged stretch is reported as a hole and skipped; this many in a row end the data.
    int holes = 0;
    while (done < frames && position_ < end) {
        const size_t want = std::min<uint64_t>(frames - done, end - position_);
        int16_t* to = out + 2 * done;
        // Mono is read into the second half of the room and spread to both sides.
        const size_t bytes = want * 2 * static_cast<size_t>(channels_);
        char* into = reinterpret_cast<char*>(channels_ == 1 ? to + want : to);
        int section = 0;
        const long got = ov_read(&file_, into, static_cast<int>(std::min<size_t>(bytes, 1 << 16)), 0, 2, 1, &section);
        if (got == OV_HOLE && ++holes < 8) continue;
        if (got <= 0) break;
        holes = 0;
        const size_t n = static_cast<size_t>(got) / (2 * static_cast<size_t>(channels_));
        if (channels_ == 1) {
            const int16_t* mono = to + want;
            for (size_t i = 0; i < n; ++i) to[2 * i] = to[2 * i + 1] = mono[i];
        }
        done += n;
        position_ += n;
    }
    return done;
}

bool VorbisStream::seek(uint64_t frame) {
    if (ov_pcm_seek(&file_, static_cast<ogg_int64_t>(frame)) != 0) return false;
    position_ = frame;
    return true;
}

}  // namespace player
