#include "audio.h"

#include <SDL/SDL.h>
#include <SDL/SDL_mixer.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/error.h"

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

}  // namespace

Chunk::~Chunk() {
    if (chunk_ != nullptr) Mix_FreeChunk(chunk_);
}

// The mixer reads its music from the bytes as it plays, so they stay beside it.
struct Audio::MixerMusic {
    std::shared_ptr<const std::vector<uint8_t>> bytes;
    SDL_RWops* source = nullptr;
    Mix_Music* music = nullptr;
    ~MixerMusic() {
        if (music != nullptr) Mix_FreeMusic(music);
        if (source != nullptr) SDL_FreeRW(source);
    }
};

Audio::Audio(const Settings& settings) : settings_(settings) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0 ||
        Mix_OpenAudio(rate, AUDIO_S16SYS, 2, bufferFrames) != 0) {
        std::fprintf(stderr, "no audio device (%s): the story plays without sound\n", SDL_GetError());
        std::fflush(stderr);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return;
    }
    // Once a process: this mixer's Mix_Quit frees its state twice when called a second
    // time, so the decoders it loads stay until the process ends.
    static const int decoders [[maybe_unused]] = Mix_Init(MIX_INIT_OGG | MIX_INIT_FLAC);
    Mix_AllocateChannels(soundChannels + 1);
    // Sounds never take the voice's channel.
    Mix_ReserveChannels(1);
    Mix_GroupChannels(1, soundChannels, 1);
    open_ = true;
    applyVolumes(settings);
}

Audio::~Audio() {
    if (!open_) return;
    std::lock_guard lock(mutex_);
    Mix_HookMusic(nullptr, nullptr);
    Mix_HaltChannel(-1);
    Mix_HaltMusic();
    mixerMusic_.reset();
    for (Channel& channel : channels_) channel.chunk.reset();
    Mix_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void Audio::applyVolumes(const Settings& settings) {
    std::lock_guard lock(mutex_);
    settings_ = settings;
    if (!open_) return;
    streamer_.setGain(static_cast<float>(settings.masterVolume * settings.musicVolume));
    if (!streaming_) Mix_VolumeMusic(mixerVolume(settings.masterVolume * settings.musicVolume * playing_.volume));
    for (int channel = 0; channel <= soundChannels; ++channel) setChannelVolume(channel);
}

void Audio::setChannelVolume(int channel) {
    const double kind = channel == voiceChannel ? settings_.voiceVolume : settings_.soundVolume;
    Mix_Volume(channel, mixerVolume(settings_.masterVolume * kind * channels_[channel].volume));
}

std::shared_ptr<Chunk> Audio::load(const std::string& file, bool decode) {
    const AudioFile audio = readSoundFile(file);
    if (!open_ || !decode) return nullptr;
    Mix_Chunk* chunk = Mix_LoadWAV_RW(SDL_RWFromConstMem(audio.bytes->data(), static_cast<int>(audio.bytes->size())), 1);
    if (chunk == nullptr) throw Error(format("%s: %s", file.c_str(), Mix_GetError()));
    return std::make_shared<Chunk>(chunk);
}

// ---- Music

void Audio::music(const std::string& file, double volume, double fade, bool audible) {
    const AudioFile audio = readAudioFile(file);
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

void Audio::haltMusic(double fade) {
    if (streaming_) {
        streamer_.stop(frames(fade));
    } else if (mixerMusic_) {
        if (fade > 0)
            Mix_FadeOutMusic(milliseconds(fade));
        else
            Mix_HaltMusic();
    }
}

void Audio::startMusic(double fade) {
    if (!open_) return;
    const bool playing = !playing_.file.empty();
    if (fade < 0) fade = playing ? changeFadeSeconds : 0;
    if (music_.file.empty()) {
        if (playing) haltMusic(fade);
        playing_ = Music{};
        return;
    }
    // The same track again only changes the volume; a file changed on disk since it was
    // named (a live reload) is a new track.
    if (music_.file == playing_.file && sameBytes(music_.audio, playing_.audio)) {
        if (music_.volume != playing_.volume) {
            if (streaming_)
                streamer_.setVolume(static_cast<float>(music_.volume), frames(fade));
            else
                Mix_VolumeMusic(mixerVolume(settings_.masterVolume * settings_.musicVolume * music_.volume));
        }
        playing_ = music_;
        return;
    }
    const AudioFile& audio = music_.audio;
    std::unique_ptr<VorbisStream> stream;
    if (audio.info.kind == AudioKind::vorbis) stream = std::make_unique<VorbisStream>(audio.bytes);
    if (stream) {
        if (!streaming_) {
            // From the mixer's music to the streamer: no cross-fade between the two.
            Mix_HaltMusic();
            mixerMusic_.reset();
            Mix_HookMusic(Streamer::hook, &streamer_);
            streaming_ = true;
        }
        std::vector<std::string> warnings;
        const LoopRange loop = stream->loop(warnings);
        streamer_.play(std::move(stream), loop, static_cast<float>(music_.volume), frames(fade));
    } else {
        if (streaming_) {
            Mix_HookMusic(nullptr, nullptr);
            streamer_.stop(0);
            streaming_ = false;
        }
        Mix_HaltMusic();
        auto music = std::make_unique<MixerMusic>();
        music->bytes = audio.bytes;
        music->source = SDL_RWFromConstMem(audio.bytes->data(), static_cast<int>(audio.bytes->size()));
        music->music = Mix_LoadMUS_RW(music->source);
        if (music->music == nullptr) throw Error(format("%s: %s", music_.file.c_str(), Mix_GetError()));
        mixerMusic_ = std::move(music);
        Mix_VolumeMusic(mixerVolume(settings_.masterVolume * settings_.musicVolume * music_.volume));
        if (fade > 0)
            Mix_FadeInMusic(mixerMusic_->music, -1, milliseconds(fade));
        else
            Mix_PlayMusic(mixerMusic_->music, -1);
    }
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
