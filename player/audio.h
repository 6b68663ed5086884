// The story's sound: music, sound effects and the voice of a message, mixed by SDL_mixer
// at 44 100 Hz, 16-bit signed stereo.
//
// Music plays through our own `Streamer` on the mixer's music hook (fades, cross-fades):
// Ogg Vorbis streams, with sample-exact loops at the LOOPSTART/LOOPLENGTH tags; WAV and
// FLAC music is decoded whole like a sound and loops whole.
// Sounds play on 16 mixer channels, the voice on a channel of its own; each is decoded by
// the player itself (samples.h) into one copy of the mixer's samples, shared by every
// call that plays the same file. Every file is read and checked when the script names it;
// a file that fails the checks fails that call, with or without a device, and one that
// passes them but cannot be decoded is a warning and silence. Without an audio device the
// player says so in one line (the sound library's own complaints on the way kept quiet)
// and everything here is silent, with the same checks.
//
// Threads, and who owns what:
//  - The application thread makes the `Audio` when the window opens and destroys it after
//    the window thread has ended; the script's calls arrive on it. The window thread may
//    call too (a preferences screen applying volumes, a history replaying a voice).
//  - Every operation is serialised by `mutex_`, which guards the channels' chunks, the
//    decoded sounds, the music asked for and heard, and the volumes. Files are read and
//    sounds decoded before it is taken (two threads decoding the same file at once keep
//    the copy that is stored first); under it run only the opening of a
//    music stream from bytes already in memory (for WAV and FLAC music, their decoding,
//    which delays only the other calls here: the audio thread never waits for it) and the
//    mixer's calls, which take SDL's audio lock themselves, briefly.
//  - SDL's audio thread runs the mixer's callback: it mixes the channels, and the music
//    hook runs the streamer (its opening comment says what crosses there and how). It
//    never takes `mutex_`.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "settings.h"
#include "streamer.h"

struct Mix_Chunk;

namespace player {

// A sound decoded for the mixer: its samples and the mixer's chunk over them, which any
// number of channels may play at once.
class Chunk {
public:
    explicit Chunk(std::vector<int16_t> samples);
    ~Chunk();
    Chunk(const Chunk&) = delete;
    Chunk& operator=(const Chunk&) = delete;
    Mix_Chunk* get() const { return chunk_; }
    size_t bytes() const { return samples_.size() * sizeof(int16_t); }

private:
    std::vector<int16_t> samples_;
    Mix_Chunk* chunk_;
};

class Audio {
public:
    static constexpr int rate = Streamer::rate;
    static constexpr int soundChannels = 16;

    // Opens the device; without one, writes one line to standard error and stays silent.
    explicit Audio(const Settings& settings);
    ~Audio();
    Audio(const Audio&) = delete;
    Audio& operator=(const Audio&) = delete;

    bool silent() const { return !open_; }
    // New master, music, sound and voice volumes, heard at once.
    void applyVolumes(const Settings& settings);

    // Reads and checks a sound or voice file and, when `decode` and there is a mixer,
    // gives its decoded samples: those already held for the same file with the same
    // bytes, or a new decode. Fails with the file's name and why when the checks fail;
    // gives null (after a warning on standard error) when the audio cannot be decoded,
    // and null without a mixer or `decode`.
    std::shared_ptr<Chunk> load(const std::string& file, bool decode = true);
    // The bytes of decoded samples held for the sound and voice files as they are now
    // (a copy of an earlier version of a file is left to those still playing it).
    size_t decodedBytes() const;

    // Music. `audible` false only records what should play (a replay, a stretch nobody
    // hears); `resumeMusic` then starts it. The same file again only changes the volume.
    void music(const std::string& file, double volume, double fade, bool audible);
    void stopMusic(double fade, bool audible);
    void resumeMusic();

    // Starts a sound; the result names it for `stopSound` (0: nothing was started).
    uint64_t sound(const std::shared_ptr<Chunk>& chunk, double volume, bool loop);
    // Stops the named sound if it still plays, fading over `fade` seconds.
    void stopSound(uint64_t id, double fade);
    void stopSounds();

    // The voice channel: one line at a time.
    void playVoice(const std::shared_ptr<Chunk>& chunk);
    void stopVoice();
    bool voicePlaying() const;

private:
    struct Music {
        std::string file;
        double volume = 1.0;
        AudioFile audio;  // the file as read when it was named
    };
    struct Channel {
        std::shared_ptr<Chunk> chunk;
        uint64_t id = 0;
        double volume = 1.0;
    };
    // `mutex_` held.
    void startMusic(double fade);
    void setChannelVolume(int channel);

    bool open_ = false;  // set once, by the constructor
    mutable std::mutex mutex_;
    Settings settings_;
    Streamer streamer_;
    Music music_;    // asked for
    Music playing_;  // heard
    // Channel 0 is the voice's, 1 to 16 the sounds'.
    std::array<Channel, soundChannels + 1> channels_;
    // The decoded sounds still in use, by file name, with the size and a hash of the bytes
    // they were decoded from (a file changed on disk is decoded again).
    struct Decoded {
        size_t size = 0;
        size_t hash = 0;
        std::weak_ptr<Chunk> chunk;
    };
    std::map<std::string, Decoded> decoded_;
    uint64_t nextId_ = 1;
};

}  // namespace player
