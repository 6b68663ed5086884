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
// The longest sound or voice decoded whole into memory (music is streamed): ten minutes,
// about 106 MB as the mixer's stereo 16-bit samples at 44 100 Hz, whatever the file's rate.
inline constexpr uint64_t longestDecodedSeconds = 10 * 60;

enum class AudioKind { vorbis, wav, flac };

struct AudioInfo {
    AudioKind kind;
    // Sample frames at the file's own rate; 0 when the header does not say.
    uint64_t frames = 0;
    long rate = 0;
    int channels = 0;
    // Bits a sample of WAV and FLAC (Vorbis has none of its own).
    int bits = 0;
    // Where a WAV's samples begin in the file.
    size_t dataAt = 0;
};

// The kind of file the bytes hold, judged by the header, after the checks that need no
// decoder: a WAV must be PCM of 8, 16 or 24 bits with its chunks inside the file and
// samples in its data, a FLAC must have its stream information (8, 16 or 24 bits) and
// audio frames, an Ogg file a Vorbis stream with a length. Mono or stereo, 1 000 to
// 192 000 Hz. Fails with an `Error` naming what is wrong.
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
// (music streams, and takes any length): at most `longestDecodedSeconds` long.
AudioFile readSoundFile(const std::string& name);
// A music file: Ogg Vorbis of any length (it streams), other kinds as a sound file (they
// are decoded whole).
AudioFile readMusicFile(const std::string& name);

// The part of a track that repeats, in sample frames: [start, end).
struct LoopRange {
    uint64_t start = 0;
    uint64_t end = 0;
};

// A track the music streamer plays: interleaved 16-bit stereo from its position.
class TrackStream {
public:
    virtual ~TrackStream() = default;
    virtual long rate() const = 0;
    // In frames.
    virtual uint64_t length() const = 0;
    // Up to `frames` stereo frames from the current position into `out`; fewer only at
    // the end of the data or where it cannot be decoded (0 then). Never reads past `end`.
    virtual size_t read(int16_t* out, size_t frames, uint64_t end) = 0;
    // The position in frames from the start.
    virtual uint64_t position() const = 0;
    // False when the decoder cannot go there.
    virtual bool seek(uint64_t frame) = 0;
};

// An Ogg Vorbis stream decoded from bytes in memory, always as interleaved 16-bit stereo
// (mono is doubled).
class VorbisStream : public TrackStream {
public:
    // Fails with an `Error` when the bytes are no Vorbis stream the player plays: a bad
    // header, codebooks the decoder cannot be set up with, no samples, more than two
    // channels, an unreadable length.
    explicit VorbisStream(std::shared_ptr<const std::vector<uint8_t>> bytes);
    ~VorbisStream() override;
    VorbisStream(const VorbisStream&) = delete;
    VorbisStream& operator=(const VorbisStream&) = delete;

    int channels() const { return channels_; }
    long rate() const override { return rate_; }
    uint64_t length() const override { return length_; }
    // The loop the LOOPSTART and LOOPLENGTH comments give, in frames; the whole track
    // when there are none. Tags that do not fit the track (a start at or past the end, a
    // length of 0, a number that does not read) also give the whole track, and add a line
    // to `warnings` saying why; a loop running past the end is cut at the end.
    LoopRange loop(std::vector<std::string>& warnings) const;

    size_t read(int16_t* out, size_t frames, uint64_t end) override;
    uint64_t position() const override { return position_; }
    bool seek(uint64_t frame) override;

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
