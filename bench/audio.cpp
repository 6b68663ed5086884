// CPU of SDL's audio thread while the player's mixer plays, as a share of real time, on
// SDL's "dummy" driver (it asks for every buffer at the pace of real playback and plays
// nothing). The audio thread's own CPU clock is read in the mixer's post-mix callback,
// which runs on that thread after each buffer is mixed.
//
//   build/bin/bench_audio
//
// Cases: the mixer with nothing playing (the cost of an open device), one music track
// streamed by our Ogg Vorbis decoder, and that track with four looping sounds over it.
// Counter audioThreadCpu: percent of one core.
#include <benchmark/benchmark.h>

#include <SDL/SDL_mixer.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <thread>

#include "audio.h"

#ifndef MORIVA_AUDIO_BENCH_SECONDS
#define MORIVA_AUDIO_BENCH_SECONDS 10
#endif

namespace {

constexpr auto runTime = std::chrono::seconds(MORIVA_AUDIO_BENCH_SECONDS);
std::atomic<int64_t> audioThreadNanoseconds{0};

void noteAudioThreadCpu(void*, Uint8*, int) {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    audioThreadNanoseconds.store(int64_t{t.tv_sec} * 1000000000 + t.tv_nsec, std::memory_order_relaxed);
}

void measure(benchmark::State& state, bool music, int sounds) {
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    for (auto _ : state) {
        player::Audio audio{player::Settings{}};
        if (audio.silent()) {
            state.SkipWithError("no audio device");
            return;
        }
        Mix_SetPostMix(noteAudioThreadCpu, nullptr);
        if (music) audio.music(MORIVA_BINARY_DIR "/stage/day.ogg", 1.0, 0, true);
        const auto chime = audio.load(MORIVA_BINARY_DIR "/stage/chime.wav");
        for (int i = 0; i < sounds; ++i) audio.sound(chime, 0.5, true);
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const int64_t cpu0 = audioThreadNanoseconds.load();
        const auto wall0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(runTime);
        const int64_t cpu1 = audioThreadNanoseconds.load();
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
        state.SetIterationTime(wall);
        state.counters["audioThreadCpu"] = 100.0 * static_cast<double>(cpu1 - cpu0) / 1e9 / wall;
        Mix_SetPostMix(nullptr, nullptr);
    }
}

void MixerWithNothingPlaying(benchmark::State& state) { measure(state, false, 0); }
void MixerWithOneMusicTrack(benchmark::State& state) { measure(state, true, 0); }
void MixerWithMusicAndFourSounds(benchmark::State& state) { measure(state, true, 4); }

}  // namespace

BENCHMARK(MixerWithNothingPlaying)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(MixerWithOneMusicTrack)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(MixerWithMusicAndFourSounds)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
