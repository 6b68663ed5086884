// The story's sound: music, sound effects and the voice of a message, mixed by SDL_mixer
// at 44 100 Hz, 16-bit signed stereo.
//
// Music in Ogg Vorbis is streamed by our own `Streamer` through the mixer's music hook
// (sample-exact loops at the LOOPSTART/LOOPLENGTH tags, cross-fades); music in any other
// format plays through the mixer's own music (whole-track loop, fades, no cross-fade).
// Sounds play on 16 mixer channels, the voice on a channel of its own. Every file is read
// and checked when the script names it; a file that will not play fails that call.
// Without an audio device the player says so once and everything here is silent, with
// the same checks.
//
// Threads, and who owns what:
//  - The application thread makes the `Audio` when the window opens and destroys it after
//    the window thread has ended; the script's calls arrive on it. The window thread may
//    call too (a preferences screen applying volumes, a history replaying a voice).
//  - Every operation is serialised by `mutex_`, which guards the channels' chunks, the
//    music asked for and heard, and the volumes. Files are read and sounds decoded (the
//    mixer's `Mix_LoadWAV_RW`) before it is taken; under it run only the opening of a
//    music stream from bytes already in memory and the mixer's calls, which take SDL's
//    audio lock themselves, briefly.
//  - SDL's audio thread runs the mixer's callback: it mixes the channels, and the music
//    hook runs the streamer (its opening comment says what crosses there and how). It
//    never takes `mutex_`.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "settings.h"
#include "streamer.h"

struct Mix_Chunk;
struct _Mix_Music;

namespace player {

// A sound decoded for the mixer (nothing when the audio is silent).
class Chunk {
public:
    explicit Chunk(Mix_Chunk* chunk) : chunk_(chunk) {}
    ~Chunk();
    Chunk(const Chunk&) = delete;
    Chunk& operator=(const Chunk&) = delete;
    Mix_Chunk* get() const { return chunk_; }

private:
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
    // decodes it for the mixer (null otherwise). Fails with the file's name and why.
    std::shared_ptr<Chunk> load(const std::string& file, bool decode = true);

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
    // The mixer's own music, for files the streamer does not play.
    struct MixerMusic;

    // `mutex_` held.
    void startMusic(double fade);
    void haltMusic(double fade);
    void setChannelVolume(int channel);

    bool open_ = false;  // set once, by the constructor
    mutable std::mutex mutex_;
    Settings settings_;
    Streamer streamer_;
    Music music_;    // asked for
    Music playing_;  // heard
    bool streaming_ = false;  // playing_ goes through the streamer (else the mixer's music)
    std::unique_ptr<MixerMusic> mixerMusic_;
    // Channel 0 is the voice's, 1 to 16 the sounds'.
    std::array<Channel, soundChannels + 1> channels_;
    uint64_t nextId_ = 1;
};

}  // namespace player
