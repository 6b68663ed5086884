#include "audio.h"

#include <SDL/SDL.h>
#include <SDL/SDL_mixer.h>
#include <alsa/asoundlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string_view>

#include "base/error.h"
#include "samples.h"

namespace player {

using moriva::Error;
using moriva::format;

namespace {

constexpr int voiceChannel = 0;
// Samples a buffer: about 23 ms, short enough that a click is heard with its sound.
constexpr int bufferFrames = 1024;
// A voice cut by the reader's click still falls over a few milliseconds rather than
// stopping mid-wave.
constexpr int voiceFadeMilliseconds = 10;
// The fade of a music change that does not give one: a track starting from silence
// starts at once, a change from another track cross-fades over a second.
constexpr double changeFadeSeconds = 1.0;

int milliseconds(double seconds) { return static_cast<int>(std::lround(std::max(0.0, seconds) * 1000)); }
uint32_t frames(double seconds) { return static_cast<uint32_t>(std::lround(std::max(0.0, seconds) * Audio::rate)); }
bool sameBytes(const AudioFile& a, const AudioFile& b) {
    return a.bytes == b.bytes || (a.bytes && b.bytes && *a.bytes == *b.bytes);
}
int mixerVolume(double volume) { return static_cast<int>(std::lround(std::clamp(volume, 0.0, 1.0) * MIX_MAX_VOLUME)); }

// ALSA's messages, kept from standard error while SDL tries its drivers: on a machine
// without a sound card each attempt prints several lines of ALSA's own, and the player
// says in one line of its own that there is no device.
void quietAlsa(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

Chunk::Chunk(std::vector<int16_t> samples)
    : samples_(std::move(samples)),
      // The chunk only points at the samples (the mixer does not free them).
      chunk_(Mix_QuickLoad_RAW(reinterpret_cast<uint8_t*>(samples_.data()), static_cast<uint32_t>(bytes()))) {
    if (chunk_ == nullptr) throw Error(Mix_GetError());
}

Chunk::~Chunk() { Mix_FreeChunk(chunk_); }

Audio::Audio(const Settings& settings) : settings_(settings) {
    // SDL loads the same libasound, which keeps one handler for the process; the default
    // comes back once the device is open, so that faults of a working device are heard of.
    snd_lib_error_set_handler(quietAlsa);
    const bool opened =
        SDL_InitSubSystem(SDL_INIT_AUDIO) == 0 && Mix_OpenAudio(rate, AUDIO_S16SYS, 2, bufferFrames) == 0;
    snd_lib_error_set_handler(nullptr);
    if (!opened) {
        std::fprintf(stderr, "no audio device (%s): the story plays without sound\n", SDL_GetError());
        std::fflush(stderr);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return;
    }
    // The mixer only mixes: every file is decoded by the player itself, so none of the
    // mixer's decoders is loaded.
    Mix_AllocateChannels(soundChannels + 1);
    // Sounds never take the voice's channel.
    Mix_ReserveChannels(1);
    Mix_GroupChannels(1, soundChannels, 1);
    Mix_HookMusic(Streamer::hook, &streamer_);
    open_ = true;
    applyVolumes(settings);
}

Audio::~Audio() {
    if (!open_) return;
    std::lock_guard lock(mutex_);
    Mix_HookMusic(nullptr, nullptr);
    Mix_HaltChannel(-1);
    for (Channel& channel : channels_) channel.chunk.reset();
    Mix_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void Audio::applyVolumes(const Settings& settings) {
    std::lock_guard lock(mutex_);
    settings_ = settings;
    if (!open_) return;
    streamer_.setGain(static_cast<float>(settings.masterVolume * settings.musicVolume));
    for (int channel = 0; channel <= soundChannels; ++channel) setChannelVolume(channel);
}

void Audio::setChannelVolume(int channel) {
    const double kind = channel == voiceChannel ? settings_.voiceVolume : settings_.soundVolume;
    Mix_Volume(channel, mixerVolume(settings_.masterVolume * kind * channels_[channel].volume));
}

std::shared_ptr<Chunk> Audio::load(const std::string& file, bool decode) {
    AudioFile audio = readSoundFile(file);
    if (!open_ || !decode) return nullptr;
    const size_t size = audio.bytes->size();
    const size_t hash = std::hash<std::string_view>{}(
        std::string_view(reinterpret_cast<const char*>(audio.bytes->data()), size));
    const auto held = [&]() -> std::shared_ptr<Chunk> {
        const auto found = decoded_.find(file);
        if (found == decoded_.end() || found->second.size != size || found->second.hash != hash)
            return nullptr;
        return found->second.chunk.lock();
    };
    {
        std::lock_guard lock(mutex_);
        if (std::shared_ptr<Chunk> chunk = held()) return chunk;
    }
    std::shared_ptr<Chunk> chunk;
    try {
        std::vector<int16_t> samples = decodeSound(audio, rate);
        audio.bytes.reset();  // the file's bytes are not needed beside its samples
        chunk = std::make_shared<Chunk>(std::move(samples));
    } catch (const Error& e) {
        std::fprintf(stderr, "%s: %s; it is not heard\n", file.c_str(), e.what());
        std::fflush(stderr);
        return nullptr;
    }
    std::lock_guard lock(mutex_);
    if (std::shared_ptr<Chunk> stored = held()) return stored;
    // Entries of sounds no longer in use go as new ones come.
    std::erase_if(decoded_, [](const auto& entry) { return entry.second.chunk.expired(); });
    decoded_[file] = Decoded{size, hash, chunk};
    return chunk;
}

size_t Audio::decodedBytes() const {
    std::lock_guard lock(mutex_);
    size_t bytes = 0;
    for (const auto& [file, decoded] : decoded_)
        if (const std::shared_ptr<Chunk> chunk = decoded.chunk.lock()) bytes += chunk->bytes();
    return bytes;
}

// ---- Music

void Audio::music(const std::string& file, double volume, double fade, bool audible) {
    const AudioFile audio = readMusicFile(file);
    if (audio.info.kind == AudioKind::vorbis) {
        // Bad loop tags play the whole track; say why once, when the script names it.
        std::vector<std::string> warnings;
        VorbisStream(audio.bytes).loop(warnings);
        for (const std::string& warning : warnings) std::fprintf(stderr, "%s: %s\n", file.c_str(), warning.c_str());
        std::fflush(stderr);
    }
    std::lock_guard lock(mutex_);
    music_ = Music{file, std::clamp(volume, 0.0, 1.0), audio};
    if (audible) startMusic(fade);
}

void Audio::stopMusic(double fade, bool audible) {
    std::lock_guard lock(mutex_);
    music_ = Music{};
    if (audible) startMusic(fade);
}

void Audio::resumeMusic() {
    std::lock_guard lock(mutex_);
    startMusic(-1);
}

void Audio::startMusic(double fade) {
    if (!open_) return;
    const bool playing = !playing_.file.empty();
    if (fade < 0) fade = playing ? changeFadeSeconds : 0;
    if (music_.file.empty()) {
        if (playing) streamer_.stop(frames(fade));
        playing_ = Music{};
        return;
    }
    // The same track again only changes the volume; a file changed on disk since it was
    // named (a live reload) is a new track.
    if (music_.file == playing_.file && sameBytes(music_.audio, playing_.audio)) {
        if (music_.volume != playing_.volume) streamer_.setVolume(static_cast<float>(music_.volume), frames(fade));
        playing_ = music_;
        return;
    }
    const AudioFile& audio = music_.audio;
    std::unique_ptr<TrackStream> stream;
    LoopRange loop;
    if (audio.info.kind == AudioKind::vorbis) {
        auto vorbis = std::make_unique<VorbisStream>(audio.bytes);
        std::vector<std::string> warnings;  // said when the script named the file
        loop = vorbis->loop(warnings);
        stream = std::move(vorbis);
    } else {
        // WAV and FLAC music is decoded whole, as a sound is, and loops whole.
        try {
            stream = std::make_unique<SampleStream>(
                std::make_shared<const std::vector<int16_t>>(decodeSound(audio, rate)), rate);
        } catch (const Error& e) {
            std::fprintf(stderr, "%s: %s; it is not heard\n", music_.file.c_str(), e.what());
            std::fflush(stderr);
            streamer_.stop(frames(fade));
            playing_ = music_;
            return;
        }
        loop = LoopRange{0, stream->length()};
    }
    streamer_.play(std::move(stream), loop, static_cast<float>(music_.volume), frames(fade));
    playing_ = music_;
}

// ---- Sounds and the voice

uint64_t Audio::sound(const std::shared_ptr<Chunk>& chunk, double volume, bool loop) {
    if (!open_ || !chunk) return 0;
    std::lock_guard lock(mutex_);
    int channel = Mix_GroupAvailable(1);
    // Every channel busy: the sound that has played longest makes room.
    if (channel < 0) channel = Mix_GroupOldest(1);
    if (channel < 0) return 0;
    Mix_HaltChannel(channel);
    Channel& slot = channels_[channel];
    slot.chunk = chunk;
    slot.id = nextId_++;
    slot.volume = std::clamp(volume, 0.0, 1.0);
    setChannelVolume(channel);
    if (Mix_PlayChannel(channel, chunk->get(), loop ? -1 : 0) < 0) return 0;
    return slot.id;
}

void Audio::stopSound(uint64_t id, double fade) {
    if (!open_ || id == 0) return;
    std::lock_guard lock(mutex_);
    for (int channel = 1; channel <= soundChannels; ++channel) {
        if (channels_[channel].id != id) continue;
        if (fade > 0)
            Mix_FadeOutChannel(channel, milliseconds(fade));
        else
            Mix_HaltChannel(channel);
    }
}

void Audio::stopSounds() {
    if (open_) Mix_HaltGroup(1);
}

void Audio::playVoice(const std::shared_ptr<Chunk>& chunk) {
    if (!open_ || !chunk) return;
    std::lock_guard lock(mutex_);
    Mix_HaltChannel(voiceChannel);
    channels_[voiceChannel].chunk = chunk;
    Mix_PlayChannel(voiceChannel, chunk->get(), 0);
}

void Audio::stopVoice() {
    if (open_ && Mix_Playing(voiceChannel)) Mix_FadeOutChannel(voiceChannel, voiceFadeMilliseconds);
}

bool Audio::voicePlaying() const { return open_ && Mix_Playing(voiceChannel) != 0; }

}  // namespace player
