// Sound files as a story names them: which kind a file is, whether it holds what its
// header promises, and Ogg Vorbis decoding for the music streamer.
//
// Every check here runs on the bytes of the whole file in memory, before anything plays,
// so that a bad file fails the script call that named it (on the application thread) and
// never a decoder on the audio thread later. The checks are the same whether or not an
// audio device is open: a story fails the same way on a silent machine.
//
// Threads: a `VorbisStream` belongs to one thread at a time. It is opened on the
// application thread and handed whole to the audio thread, which alone reads it from
// then on; nothing in it is shared.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <vorbis/vorbisfile.h>

namespace player {

// The largest sound file a story may name: well above an hour of Ogg music or minutes of
// FLAC, far below what would strain the machine.
inline constexpr uint64_t soundFileLimit = 128u << 20;
// The longest sound or voice decoded whole into memory (music is streamed): ten minutes
// at 48 kHz, about 230 MB as stereo 16-bit samples at most.
inline constexpr uint64_t longestDecodedFrames = 10ull * 60 * 48000;

enum class AudioKind { vorbis, wav, flac };

struct AudioInfo {
    AudioKind kind;
    // Sample frames at the file's own rate; 0 when the header does not say.
    uint64_t frames = 0;
    long rate = 0;
};

// The kind of file the bytes hold, judged by the header, after the checks that need no
// decoder: a WAV's chunks must lie inside the file and carry a format and data, a FLAC
// its stream information, an Ogg file a Vorbis stream with a length. Fails with an
// `Error` naming what is wrong.
AudioInfo checkAudio(const std::vector<uint8_t>& bytes);

// Reads the file (regular files only, up to `soundFileLimit`) and checks it as above;
// errors name the file.
struct AudioFile {
    std::string name;
    std::shared_ptr<const std::vector<uint8_t>> bytes;
    AudioInfo info;
};
AudioFile readAudioFile(const std::string& name);
// A sound or voice file, read and checked as above and short enough to be decoded whole
// (music streams, and takes any length).
AudioFile readSoundFile(const std::string& name);

// The part of a track that repeats, in sample frames: [start, end).
struct LoopRange {
    uint64_t start = 0;
    uint64_t end = 0;
};

// An Ogg Vorbis stream decoded from bytes in memory, always as interleaved 16-bit stereo
// (mono is doubled).
class VorbisStream {
public:
    // Fails with an `Error` when the bytes are no Vorbis stream the player plays: a bad
    // header, codebooks the decoder cannot be set up with, no samples, more than two
    // channels, an unreadable length.
    explicit VorbisStream(std::shared_ptr<const std::vector<uint8_t>> bytes);
    ~VorbisStream();
    VorbisStream(const VorbisStream&) = delete;
    VorbisStream& operator=(const VorbisStream&) = delete;

    int channels() const { return channels_; }
    long rate() const { return rate_; }
    uint64_t length() const { return length_; }
    // The loop the LOOPSTART and LOOPLENGTH comments give, in frames; the whole track
    // when there are none. Tags that do not fit the track (a start at or past the end, a
    // length of 0, a number that does not read) also give the whole track, and add a line
    // to `warnings` saying why; a loop running past the end is cut at the end.
    LoopRange loop(std::vector<std::string>& warnings) const;

    // Up to `frames` stereo frames from the current position into `out`; fewer only at
    // the end of the data or where it cannot be decoded (0 then). Never reads past `end`.
    size_t read(int16_t* out, size_t frames, uint64_t end);
    // The position in frames from the start.
    uint64_t position() const { return position_; }
    // False when the decoder cannot go there.
    bool seek(uint64_t frame);

private:
    std::shared_ptr<const std::vector<uint8_t>> bytes_;
    size_t offset_ = 0;  // the decoder's read position in `bytes_`
    OggVorbis_File file_{};
    int channels_ = 0;
    long rate_ = 0;
    uint64_t length_ = 0;
    uint64_t position_ = 0;

    friend struct VorbisCallbacks;
};

}  // namespace player
