// Sound as the reader hears it: the real mixer on SDL's disk driver, whose output file is
// analysed by frequency and level. The scenario tests run the window in this process with
// C++ scripts; the story tests run the real player on Lua stories.
#include <SDL/SDL_mixer.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "audio.h"
#include "playerprocess.h"
#include "saves.h"
#include "scenariofixture.h"
#include "soundfixture.h"
#include "support.h"

namespace {

using namespace scenariotest;
using namespace soundtest;
using player::View;
using playertest::PlayerProcess;
using zektest::eventually;

// A tone is heard when its amplitude is above this (a full tone here is about 16 000),
// and absent below the other.
constexpr double present = 3000;
constexpr double absent = 300;

class SoundTest : public ScenarioTest {
protected:
    void SetUp() override {
        ScenarioTest::SetUp();
        output_ = std::filesystem::absolute("heard.raw").string();
    }
    std::string output_;
};
class SoundInputTest : public SoundTest {};

TEST_F(SoundTest, MusicASoundAndAVoiceAreHeardTogetherAtTheirFrequencies) {
    ASSERT_TRUE(writeToneOgg("music.ogg", 440, 4));
    ASSERT_TRUE(writeToneWav("sound.wav", 1000, 4));
    ASSERT_TRUE(writeToneOgg("voice.ogg", 1500, 4));
    listenThrough(output_, 2);
    size_t started = 0;
    RunningScript script([&](ScriptWindow& w) {
        w.music(U"music.ogg", 0.5, 0);
        w.sound(U"sound.wav", 0.5, false);
        w.voice(U"voice.ogg");
        started = framesWritten(output_);
        w.message(U"all three");
        w.waitInput();
    });
    ASSERT_TRUE(script.awaitWait("_0"));
    ASSERT_TRUE(awaitFrames(output_, started + 2 * second));
    const std::vector<int16_t> samples = heard(output_);
    const size_t from = started + 4 * buffer;
    EXPECT_GT(toneLevel(samples, from, second, 440), present);
    EXPECT_GT(toneLevel(samples, from, second, 1000), present);
    EXPECT_GT(toneLevel(samples, from, second, 1500), present);
    EXPECT_LT(toneLevel(samples, from, second, 700), absent) << "and nothing else";
    EXPECT_LT(toneLevel(samples, from, second, 2500), absent);
}

// Every kind of file a story may name, each a tone of its own: FLAC and WAV of 8, 16 and
// 24 bits, mono and stereo, and files at other rates than the mixer's. All of them sound
// together as looping sounds, then each alone as the music and as a voice, at its pitch.
TEST_F(SoundTest, EveryKindOfSoundFileIsHeardAtItsPitchAsASoundMusicAndAVoice) {
    struct Kind {
        const char* file;
        int channels, bits;
        long rate;
    };
    const std::vector<Kind> kinds{
        {"m8.flac", 1, 8, 44100},   {"m16.flac", 1, 16, 44100}, {"m24.flac", 1, 24, 44100},
        {"s8.flac", 2, 8, 44100},   {"s16.flac", 2, 16, 44100}, {"s24.flac", 2, 24, 44100},
        {"m8.wav", 1, 8, 44100},    {"m16.wav", 1, 16, 44100},  {"m24.wav", 1, 24, 44100},
        {"s8.wav", 2, 8, 44100},    {"s16.wav", 2, 16, 44100},  {"s24.wav", 2, 24, 44100},
        {"slow.flac", 1, 16, 22050}, {"fast.wav", 2, 16, 48000}, {"mono.ogg", 1, 0, 32000},
    };
    // Tones 200 Hz apart, quiet enough that all of them together do not clip.
    auto frequency = [](size_t i) { return 400.0 + 200.0 * static_cast<double>(i); };
    for (size_t i = 0; i < kinds.size(); ++i) {
        const Kind& k = kinds[i];
        const soundwriter::Samples samples = soundwriter::tone(frequency(i), 1, 0.06, k.channels, k.rate);
        const std::string name(k.file);
        const bool written = name.ends_with(".flac") ? soundwriter::writeFlac(k.file, samples, k.bits)
                             : name.ends_with(".wav") ? soundwriter::writeWav(k.file, samples, k.bits)
                                                      : soundwriter::writeOgg(k.file, samples);
        ASSERT_TRUE(written) << k.file;
    }
    const auto wide = [](const char* file) { return std::u32string(file, file + std::strlen(file)); };
    // A full tone here is about 1 970.
    const double here = 1000, gone = 200;
    const size_t window = second / 4;
    enum Part { sounds, music, voices };
    for (const Part part : {sounds, music, voices}) {
        SCOPED_TRACE(part == sounds ? "as sounds together" : part == music ? "as music" : "as a voice");
        const std::string output = output_ + std::to_string(part);
        listenThrough(output, 2);
        // Where each file's listening window starts in the output.
        std::vector<size_t> from;
        RunningScript script([&](ScriptWindow& w) {
            for (const Kind& k : kinds) {
                if (part == sounds) w.sound(wide(k.file), 1.0, true);
                if (part == music) w.music(wide(k.file), 1.0, 0);
                if (part == voices) {
                    w.voice(wide(k.file));
                    w.message(U"voice");
                }
                if (part == sounds) continue;
                from.push_back(framesWritten(output) + 4 * buffer);
                awaitFrames(output, from.back() + window);
            }
            if (part == sounds) {
                from.assign(kinds.size(), framesWritten(output) + 4 * buffer);
                awaitFrames(output, from.back() + window);
            }
            w.message(U"heard");
            w.waitInput();
        });
        ASSERT_TRUE(script.awaitWait("_0"));
        const std::vector<int16_t> samples = heard(output);
        for (size_t i = 0; i < kinds.size(); ++i) {
            SCOPED_TRACE(kinds[i].file);
            EXPECT_GT(toneLevel(samples, from[i], window, frequency(i)), here);
            // Alone: nothing between the tones.
            if (part != sounds) {
                EXPECT_LT(toneLevel(samples, from[i], window, frequency(i) + 100), gone);
            }
        }
    }
}

// Every call of one file plays the same decoded samples: sixteen handles of a sound hold
// one copy, and a file changed on disk since is decoded afresh.
TEST_F(SoundTest, EveryCallOfOneSoundFileSharesOneDecodedCopy) {
    ASSERT_TRUE(writeToneWav("rain.wav", 500, 2));
    listenThrough(output_, 2);
    player::Audio audio(player::Settings{});
    ASSERT_FALSE(audio.silent());
    std::vector<std::shared_ptr<player::Chunk>> chunks;
    for (int i = 0; i < 16; ++i) chunks.push_back(audio.load("rain.wav"));
    std::set<const void*> copies;
    for (const auto& chunk : chunks) {
        ASSERT_NE(chunk, nullptr);
        copies.insert(chunk->get()->abuf);
        audio.sound(chunk, 0.5, true);
    }
    EXPECT_EQ(copies.size(), 1u) << "distinct decoded copies";
    // Two seconds of 44 100 stereo 16-bit frames.
    const size_t oneCopy = 2 * 44100 * 4;
    EXPECT_EQ(audio.decodedBytes(), oneCopy);
    EXPECT_EQ(audio.load("rain.wav")->get()->abuf, chunks[0]->get()->abuf) << "a further call";

    ASSERT_TRUE(writeToneWav("rain.wav", 700, 2));
    const std::shared_ptr<player::Chunk> changed = audio.load("rain.wav");
    EXPECT_NE(changed->get()->abuf, chunks[0]->get()->abuf) << "the changed file";
    EXPECT_EQ(audio.decodedBytes(), oneCopy) << "the copy of the file as it is now";
}

TEST_F(SoundTest, MusicStoppedWithAFadeFallsToSilenceWithinTheFade) {
    ASSERT_TRUE(writeToneOgg("music.ogg", 440, 2));
    listenThrough(output_, 2);
    // How far the output was just before the call, and once the call had returned (when
    // the fade is queued: it starts within a buffer or two).
    std::atomic<size_t> before{0}, stopped{0};
    RunningScript script([&](ScriptWindow& w) {
        w.music(U"music.ogg", 1.0, 0);
        awaitFrames(output_, framesWritten(output_) + second);
        before = framesWritten(output_);
        w.music(U"", 1.0, 1.0);
        stopped = framesWritten(output_);
        w.message(U"stopped");
        w.waitInput();
    });
    ASSERT_TRUE(script.awaitWait("_0"));
    ASSERT_TRUE(awaitFrames(output_, stopped + 3 * second));
    const std::vector<int16_t> samples = heard(output_);
    const double full = toneLevel(samples, before - second / 2, second / 2, 440);
    EXPECT_GT(full, present) << "it played";
    // Half way down the fade, still heard but lower.
    const double half = toneLevel(samples, stopped + second / 2 - 2205, 4410, 440);
    EXPECT_GT(half, present / 2);
    EXPECT_LT(half, full * 0.8);
    // Silent by the end of the fade (and the couple of buffers a change takes to arrive).
    EXPECT_EQ(peak(samples, stopped + second + 3 * buffer, second), 0);
}

TEST_F(SoundTest, ATaggedLoopOfWholePeriodsJoinsWithoutAClickAndNeverPlaysPastItsEnd) {
    // 441 Hz: a period of exactly 100 samples. Intro 10 000, loop 20 000 (200 periods),
    // then 10 000 samples of 2 kHz that the loop must never reach.
    soundwriter::Samples track = soundwriter::toneFrames(441, 30000);
    const soundwriter::Samples after = soundwriter::toneFrames(2000, 10000);
    track.data.insert(track.data.end(), after.data.begin(), after.data.end());
    ASSERT_TRUE(soundwriter::writeOgg("loop.ogg", track, {{"LOOPSTART", "10000"}, {"LOOPLENGTH", "20000"}}, 1.0f));
    listenThrough(output_, 2);
    std::atomic<size_t> before{0};
    RunningScript script([&](ScriptWindow& w) {
        before = framesWritten(output_);
        w.music(U"loop.ogg", 1.0, 0);
        w.message(U"looping");
        w.waitInput();
    });
    ASSERT_TRUE(script.awaitWait("_0"));
    const size_t start = heardFrom(output_, before);
    // The intro, then six passes of the loop and one to spare.
    ASSERT_TRUE(awaitFrames(output_, start + 30000 + 7 * 20000));
    const std::vector<int16_t> samples = heard(output_);
    // The tone's own steps, inside the first pass of the loop, away from any seam.
    const int toneStep = largestStep(samples, start + 12000, 16000);
    EXPECT_GT(toneStep, 800);
    // Every seam: the step across it, then the loop's body heard whole each time.
    int seams = 0;
    for (size_t seam = start + 30000; seam + 20000 < samples.size() && seams < 6; seam += 20000, ++seams) {
        SCOPED_TRACE(seams);
        EXPECT_LE(largestStep(samples, seam - 4, 8), toneStep);
        EXPECT_GT(toneLevel(samples, seam - 2000, 4000, 441), present);
        EXPECT_LT(toneLevel(samples, seam - 2000, 4000, 2000), absent) << "nothing past the loop's end";
    }
    EXPECT_EQ(seams, 6);
}

TEST_F(SoundTest, AnOggTrackOfAnotherRateStreamsAtItsPitchAndLoopsAtItsTags) {
    // 48 kHz: 480 Hz has a period of 100 of its samples. Loop 10 000 to 30 000, then 2 kHz.
    soundwriter::Samples track = soundwriter::toneFrames(480, 30000, 0.5, 2, 48000);
    const soundwriter::Samples after = soundwriter::toneFrames(2000, 10000, 0.5, 2, 48000);
    track.data.insert(track.data.end(), after.data.begin(), after.data.end());
    ASSERT_TRUE(soundwriter::writeOgg("fast.ogg", track, {{"LOOPSTART", "10000"}, {"LOOPLENGTH", "20000"}}, 1.0f));
    listenThrough(output_, 2);
    std::atomic<size_t> before{0};
    RunningScript script([&](ScriptWindow& w) {
        before = framesWritten(output_);
        w.music(U"fast.ogg", 1.0, 0);
        w.message(U"resampled");
        w.waitInput();
    });
    ASSERT_TRUE(script.awaitWait("_0"));
    const size_t start = heardFrom(output_, before);
    ASSERT_TRUE(awaitFrames(output_, start + 3 * second));
    const std::vector<int16_t> samples = heard(output_);
    const int toneStep = largestStep(samples, start + 12000, 14000);
    for (size_t at = start + 4410; at + 4410 < start + 3 * second; at += 4410) {
        SCOPED_TRACE(at - start);
        EXPECT_GT(toneLevel(samples, at, 4410, 480), 10000);
        EXPECT_LT(toneLevel(samples, at, 4410, 441), 2000) << "not at the mixer's rate unconverted";
        EXPECT_LT(toneLevel(samples, at, 4410, 2000), absent) << "nothing past the loop's end";
        EXPECT_LE(largestStep(samples, at, 4410), toneStep + toneStep / 20) << "no click at a seam";
    }
}

TEST_F(SoundTest, ACrossFadeHasBothTonesForTheFadeAndThenOnlyTheNewOne) {
    ASSERT_TRUE(writeToneOgg("first.ogg", 440, 3));
    ASSERT_TRUE(writeToneOgg("second.ogg", 660, 3));
    listenThrough(output_, 2);
    std::atomic<size_t> changed{0};  // once the change is queued
    RunningScript script([&](ScriptWindow& w) {
        w.music(U"first.ogg", 1.0, 0);
        awaitFrames(output_, framesWritten(output_) + second);
        w.music(U"second.ogg", 1.0, 1.0);
        changed = framesWritten(output_);
        w.music(U"second.ogg", 1.0, 1.0);  // the same file again: no restart
        w.message(U"changed");
        w.waitInput();
    });
    ASSERT_TRUE(script.awaitWait("_0"));
    ASSERT_TRUE(awaitFrames(output_, changed + 3 * second));
    const std::vector<int16_t> samples = heard(output_);
    const size_t from = changed + 3 * buffer;
    // Both through the fade (its first and last tenths are left to the one that is loud).
    for (size_t at = from + second / 5; at + 4410 < from + second * 4 / 5; at += 4410) {
        SCOPED_TRACE(at - from);
        EXPECT_GT(toneLevel(samples, at, 4410, 440), present / 2);
        EXPECT_GT(toneLevel(samples, at, 4410, 660), present / 2);
    }
    // Then only the new one.
    EXPECT_LT(toneLevel(samples, from + second + buffer, second, 440), absent);
    EXPECT_GT(toneLevel(samples, from + second + buffer, second, 660), 10000);
}

TEST_F(SoundInputTest, AVoiceStartsWithItsMessageAndStopsAtTheClickThatMovesOn) {
    ASSERT_TRUE(writeToneOgg("voice.ogg", 880, 30));
    // Close to real time: the voice must last through the clicks.
    listenThrough(output_, 20);
    // The voice each message keeps, noted on the script's thread before its wait.
    std::u32string firstVoice, secondVoice;
    RunningScript script([&](ScriptWindow& w) {
        w.voice(U"voice.ogg");
        w.message(U"spoken");
        firstVoice = w.messageVoice();
        w.waitInput();
        w.message(U"quiet");
        secondVoice = w.messageVoice();
        w.waitInput();
    });
    Pointer pointer(script.window());
    ASSERT_TRUE(script.awaitWait("_0"));
    EXPECT_TRUE(eventually([&] { return script.window().voicePlaying(); }));
    EXPECT_EQ(firstVoice, U"voice.ogg");
    const size_t spoken = framesWritten(output_);
    ASSERT_TRUE(awaitFrames(output_, spoken + second / 2));
    const size_t clicked = framesWritten(output_);
    pointer.click(freeX, freeY);
    ASSERT_TRUE(script.awaitWait("_1"));
    const size_t movedOn = framesWritten(output_);
    EXPECT_FALSE(script.window().voicePlaying());
    EXPECT_EQ(secondVoice, U"");
    ASSERT_TRUE(awaitFrames(output_, movedOn + second));
    const std::vector<int16_t> samples = heard(output_);
    EXPECT_GT(toneLevel(samples, spoken, clicked - spoken, 880), present) << "heard until the click";
    EXPECT_EQ(peak(samples, movedOn + 3 * buffer, second / 2), 0) << "and not after it";

    // The history can play it again.
    const size_t replayed = framesWritten(output_);
    script.window().replayVoice(U"voice.ogg");
    EXPECT_TRUE(script.window().voicePlaying());
    ASSERT_TRUE(awaitFrames(output_, replayed + second));
    EXPECT_GT(toneLevel(heard(output_), replayed + 3 * buffer, second / 2, 880), present);
}

TEST_F(SoundInputTest, ALoadPlaysTheMusicOfTheSavedWaitAndNoneOfTheReplayedSounds) {
    ASSERT_TRUE(writeToneOgg("first.ogg", 440, 3));
    ASSERT_TRUE(writeToneOgg("second.ogg", 660, 3));
    ASSERT_TRUE(writeToneWav("ding.wav", 1000, 1.5));
    listenThrough(output_, 2);
    std::atomic<size_t> started{0};
    RunningScript script([&](ScriptWindow& w) {
        w.music(U"first.ogg", 1.0, 0);
        w.sound(U"ding.wav", 1.0, false);
        // Counted from the sound's start, which a slow build reaches late after the music's;
        // only the first run counts: the replay passes here again.
        if (started == 0) started = framesWritten(output_);
        w.message(U"first");
        w.waitInput();
        w.music(U"second.ogg", 1.0, 0.5);
        w.message(U"second");
        w.waitInput();
        w.waitInput();
    });
    Pointer pointer(script.window());
    ASSERT_TRUE(script.awaitWait("_0"));
    ASSERT_TRUE(awaitFrames(output_, started + second));
    EXPECT_GT(toneLevel(heard(output_), started + 3 * buffer, second / 2, 1000), present)
        << "the sound played the first time";
    // Saved into the first slot of the save page, which Escape then closes.
    pointer.click(saveX, saveY);
    ASSERT_TRUE(eventually([&] { return script.inScene([](View& v) { return v.screen() != nullptr; }); }));
    pointer.click(slotX(0), slotY(0));
    ASSERT_TRUE(eventually([] { return player::readSlot(0).has_value(); }));
    pointer.key("key", "Escape");
    ASSERT_TRUE(eventually([&] { return script.inScene([](View& v) { return v.screen() == nullptr; }); }));
    pointer.click(freeX, freeY);
    ASSERT_TRUE(script.awaitWait("_1"));
    ASSERT_TRUE(awaitFrames(output_, framesWritten(output_) + 2 * second));
    const size_t loading = framesWritten(output_);
    EXPECT_GT(toneLevel(heard(output_), loading - second, second, 660), present) << "the second music plays";

    pointer.click(loadX, loadY);
    ASSERT_TRUE(eventually([&] { return script.inScene([](View& v) { return v.screen() != nullptr; }); }));
    pointer.click(slotX(0), slotY(0));
    ASSERT_TRUE(eventually([&] { return script.inScene([](View& v) { return !v.loaded() && v.location().toString() == "_0"; }); }));
    ASSERT_TRUE(script.awaitWait("_0"));
    const size_t restored = framesWritten(output_);
    ASSERT_TRUE(awaitFrames(output_, restored + 3 * second));
    const std::vector<int16_t> samples = heard(output_);
    // The music of the saved wait, after the change's fade of a second.
    const size_t settled = restored + second + 4 * buffer;
    EXPECT_GT(toneLevel(samples, settled, second, 440), 10000);
    EXPECT_LT(toneLevel(samples, settled, second, 660), absent);
    for (size_t at = loading; at + second / 4 < samples.size(); at += second / 4) {
        SCOPED_TRACE(at - loading);
        EXPECT_LT(toneLevel(samples, at, second / 4, 1000), absent) << "the replayed sound is not heard";
    }
}

TEST_F(SoundTest, NewVolumesAreHeardAtOnceAndAStoppedSoundFadesOut) {
    ASSERT_TRUE(writeToneOgg("music.ogg", 440, 3));
    ASSERT_TRUE(writeToneWav("rain.wav", 1000, 0.5));
    // The mixer times a sound's fade by the clock, not by samples: listen in real time.
    listenThrough(output_, 23);
    // Each change between two marks: just before the call and once it has returned.
    std::atomic<size_t> loud{0}, quieter{0}, looping{0}, stopped{0};
    RunningScript script([&](ScriptWindow& w) {
        w.music(U"music.ogg", 1.0, 0);
        const uint64_t rain = w.sound(U"rain.wav", 1.0, true);
        awaitFrames(output_, framesWritten(output_) + second);
        player::Settings settings;
        settings.musicVolume = 0.25;
        loud = framesWritten(output_);
        w.audio().applyVolumes(settings);
        quieter = framesWritten(output_);
        awaitFrames(output_, framesWritten(output_) + second);
        looping = framesWritten(output_);
        w.stopSound(rain, 0.5);
        stopped = framesWritten(output_);
        w.message(U"quieter");
        w.waitInput();
    });
    ASSERT_TRUE(script.awaitWait("_0"));
    ASSERT_TRUE(awaitFrames(output_, stopped + 2 * second));
    const std::vector<int16_t> samples = heard(output_);
    const double full = toneLevel(samples, loud - second / 2, second / 2, 440);
    const double quarter = toneLevel(samples, quieter + 3 * buffer, second / 2, 440);
    EXPECT_GT(full, 10000);
    EXPECT_NEAR(quarter / full, 0.25, 0.03);
    EXPECT_GT(toneLevel(samples, looping - second / 2, second / 2, 1000), 10000) << "the sound loops";
    EXPECT_LT(toneLevel(samples, stopped + second / 2 + 3 * buffer, second / 2, 1000), absent) << "until stopped";
    EXPECT_NEAR(toneLevel(samples, stopped + second / 2 + 3 * buffer, second / 2, 440) / full, 0.25, 0.03);
}

TEST_F(SoundInputTest, SkippedMessagesPlayNoSoundOrVoiceButTheMusicChanges) {
    ASSERT_TRUE(writeToneOgg("first.ogg", 440, 3));
    ASSERT_TRUE(writeToneOgg("second.ogg", 660, 3));
    ASSERT_TRUE(writeToneWav("ding.wav", 1000, 1));
    ASSERT_TRUE(writeToneOgg("voice.ogg", 1500, 1));
    listenThrough(output_, 2);
    std::atomic<size_t> skipping{0};
    RunningScript script([&](ScriptWindow& w) {
        w.music(U"first.ogg", 1.0, 0);
        w.message(U"before");
        w.waitInput();
        skipping = framesWritten(output_);
        w.voice(U"voice.ogg");
        w.message(U"skipped");
        w.sound(U"ding.wav", 1.0, false);
        w.waitInput();
        w.music(U"second.ogg", 1.0, 0);
        w.message(U"skipped too");
        w.waitInput();
        w.choice({U"a", U"b"});  // ends skip mode
    });
    Pointer pointer(script.window());
    ASSERT_TRUE(script.awaitWait("_0"));
    pointer.key("keydown", "Control_L");
    ASSERT_TRUE(script.awaitChoice() != nullptr);
    pointer.key("keyup", "Control_L");
    const size_t chosen = framesWritten(output_);
    ASSERT_TRUE(awaitFrames(output_, chosen + 2 * second));
    const std::vector<int16_t> samples = heard(output_);
    for (size_t at = skipping; at + second / 4 < samples.size(); at += second / 4) {
        SCOPED_TRACE(at - skipping);
        EXPECT_LT(toneLevel(samples, at, second / 4, 1000), absent);
        EXPECT_LT(toneLevel(samples, at, second / 4, 1500), absent);
    }
    EXPECT_GT(toneLevel(samples, chosen + 4 * buffer, second, 660), 10000) << "the music changed";
    EXPECT_LT(toneLevel(samples, chosen + 4 * buffer, second, 440), absent);
}

// ---- Stories in the real player

// The player's standard error without the disk driver's own two lines.
std::string errorLines(const PlayerProcess& player) {
    std::string text = player.err(), kept;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        const std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at + 1);
        if (line.rfind("WARNING: You are using the SDL disk writer", 0) != 0 && line.rfind(" Writing to file", 0) != 0)
            kept += line;
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return kept;
}

void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    testing_support::writeFile(path, std::string(bytes.begin(), bytes.end()));
}

TEST(SoundStoryTest, BadSoundFilesFailTheCallWithTheFileAndWhyOrPlayTheirDefinedFallback) {
    const char* brokenCodebookOgg = MORIVA_SOURCE_DIR "/fuzz/corpus/audiofile/no-prefix-code.ogg";
    const std::vector<uint8_t> ogg = soundwriter::oggBytes(soundwriter::tone(440, 5));
    std::vector<uint8_t> wav = soundwriter::wavBytes(soundwriter::tone(440, 0.1));
    wav[40] = 0xff;  // the data chunk's length, now about 65 000 bytes more than there are
    wav[41] = 0xff;
    std::vector<uint8_t> adpcm = soundwriter::wavBytes(soundwriter::tone(440, 0.1));
    adpcm[20] = 2;  // the format tag: Microsoft ADPCM
    // The same samples in the extensible format: a 40-byte format chunk whose sub-format
    // is PCM.
    std::vector<uint8_t> extensible = soundwriter::wavBytes(soundwriter::tone(440, 0.5), 24);
    extensible[16] = 40;  // the format chunk's length
    extensible[20] = 0xfe;
    extensible[21] = 0xff;
    extensible.insert(extensible.begin() + 36, {22, 0, 24, 0, 3, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0,
                                                0xaa, 0, 0x38, 0x9b, 0x71});
    const uint32_t riffLength = static_cast<uint32_t>(extensible.size() - 8);
    for (size_t i = 0; i < 4; ++i) extensible[4 + i] = static_cast<uint8_t>(riffLength >> (8 * i));
    std::vector<uint8_t> damagedFlac = soundwriter::flacBytes(soundwriter::tone(440, 1, 0.5, 1));
    for (size_t i = damagedFlac.size() / 2; i < damagedFlac.size() / 2 + 64; ++i) damagedFlac[i] ^= 0x5a;
    // Ten minutes of 8-bit mono at 48 kHz, and one sample more: silence, 28.8 MB.
    const auto tenMinutes = [](size_t extra) {
        return [extra](const std::string& p) {
            std::vector<uint8_t> bytes = soundwriter::wavBytes(soundwriter::Samples{1, 48000, {}}, 8);
            const auto frames = static_cast<uint32_t>(10 * 60 * 48000 + extra);
            for (const size_t at : {size_t{4}, size_t{40}}) {
                const uint32_t v = at == 4 ? frames + 36 + (frames & 1) : frames;
                for (size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
            }
            bytes.resize(bytes.size() + frames + (frames & 1), 128);
            writeBytes(p, bytes);
        };
    };
    struct Case {
        const char* what;
        const char* function;
        const char* file;
        std::function<void(const std::string&)> make;  // writes the file at the path
        const char* stderrText;                       // the whole of it, after the driver's lines
        int status;                                   // -1: the story goes on to its wait
        const char* deviceText = "";                  // more of it where there is a device
    };
    const std::vector<Case> cases{
        {"a missing file", "music", "nothing.ogg", nullptr,
         // Named as every call names a file the story's folder lacks.
         "bad.lua:1: \"nothing.ogg\" is missing: put it in the story's folder (names are taken from there)\n", 1},
        {"a text file named .ogg", "music", "text.ogg",
         [](const std::string& p) { testing_support::writeFile(p, "just some words\n"); },
         "bad.lua:1: text.ogg: not an Ogg Vorbis, WAV or FLAC file\n", 1},
        {"an Ogg cut in its headers", "sound", "cut.ogg",
         [&](const std::string& p) { writeBytes(p, std::vector<uint8_t>(ogg.begin(), ogg.begin() + 200)); },
         "bad.lua:1: cut.ogg: not Ogg Vorbis\n", 1},
        {"an Ogg cut in its audio: what is there plays", "music", "half.ogg",
         [&](const std::string& p) { writeBytes(p, std::vector<uint8_t>(ogg.begin(), ogg.begin() + ogg.size() * 3 / 4)); },
         "", -1},
        {"a WAV announcing more data than it has", "sound", "long.wav", [&](const std::string& p) { writeBytes(p, wav); },
         "bad.lua:1: long.wav: the WAV \"data\" chunk announces 65535 bytes, but only 17640 follow\n", 1},
        {"a 0-byte file", "voice", "empty.ogg", [](const std::string& p) { testing_support::writeFile(p, ""); },
         "bad.lua:1: empty.ogg: the file is empty\n", 1},
        {"a FIFO", "music", "pipe.ogg", [](const std::string& p) { ::mkfifo(p.c_str(), 0644); },
         "bad.lua:1: cannot read \"pipe.ogg\": a FIFO\n", 1},
        {"LOOPSTART past the end", "music", "late.ogg",
         [](const std::string& p) { writeToneOgg(p, 440, 1, {{"LOOPSTART", "90000"}, {"LOOPLENGTH", "1000"}}); },
         "late.ogg: LOOPSTART 90000 is past the end of the track (44100 samples); the whole track loops\n", -1},
        // One byte of a codebook changed (found by fuzzing): its lengths make no prefix
        // code. The decoder's set-up fails at the first read and leaves codebooks behind
        // that the next read or seek divides by zero with, ending the player.
        {"an Ogg whose codebook is no prefix code, as music", "music", "code.ogg",
         [&](const std::string& p) { std::filesystem::copy_file(brokenCodebookOgg, p); },
         "bad.lua:1: code.ogg: a Vorbis setup header the decoder cannot use\n", 1},
        {"an Ogg whose codebook is no prefix code, as a sound", "sound", "code.ogg",
         [&](const std::string& p) { std::filesystem::copy_file(brokenCodebookOgg, p); },
         "bad.lua:1: code.ogg: a Vorbis setup header the decoder cannot use\n", 1},
        // The stream information of a FLAC at 2 Hz: the mixer's converter, asked to go from
        // there to 44 100 Hz, wrote past its table of steps and jumped to nowhere.
        {"a FLAC of metadata alone", "sound", "bare.flac",
         [](const std::string& p) {
             std::vector<uint8_t> flac{'f', 'L', 'a', 'C', 0x80, 0, 0, 34, 0x10, 0, 0x10, 0};
             flac.resize(8 + 34);
             flac[8 + 10] = 0x0a;  // 44 100 Hz, 2 channels, 16 bits a sample
             flac[8 + 11] = 0xc4;
             flac[8 + 12] = 0x42;
             flac[8 + 13] = 0xf0;
             writeBytes(p, flac);
         },
         "bad.lua:1: bare.flac: the FLAC stream has no audio frames\n", 1},
        {"a FLAC at 2 Hz", "sound", "slow.flac",
         [](const std::string& p) {
             std::vector<uint8_t> flac{'f', 'L', 'a', 'C', 0x80, 0, 0, 34, 0x10, 0, 0x10, 0};
             flac.resize(8 + 34);
             flac[8 + 12] = 0x22;  // rate 2 (20 bits from byte 10), 2 channels, 16 bits a sample
             flac[8 + 13] = 0xf0;
             flac.insert(flac.end(), {0xff, 0xf8, 0x69, 0x08, 0, 0, 0});  // the start of a frame
             writeBytes(p, flac);
         },
         "bad.lua:1: slow.flac: the FLAC's rate of 2 Hz is not played\n", 1},
        {"LOOPLENGTH 0", "music", "none.ogg",
         [](const std::string& p) { writeToneOgg(p, 440, 1, {{"LOOPSTART", "100"}, {"LOOPLENGTH", "0"}}); },
         "none.ogg: LOOPLENGTH is 0; the whole track loops\n", -1},
        {"a mono 16-bit FLAC voice", "voice", "v.flac",
         [](const std::string& p) { soundwriter::writeFlac(p, soundwriter::tone(440, 1, 0.5, 1), 16); }, "", -1},
        {"an 8-bit FLAC sound", "sound", "b8.flac",
         [](const std::string& p) { soundwriter::writeFlac(p, soundwriter::tone(440, 1), 8); }, "", -1},
        {"a 24-bit FLAC as music", "music", "b24.flac",
         [](const std::string& p) { soundwriter::writeFlac(p, soundwriter::tone(440, 1, 0.5, 1), 24); }, "", -1},
        {"a WAV of exactly ten minutes at 48 kHz", "sound", "long.wav", tenMinutes(0), "", -1},
        {"a WAV a sample longer", "sound", "longer.wav", tenMinutes(1),
         "bad.lua:1: longer.wav: too long to decode whole (28800001 samples at 48000 Hz, more than 10 minutes; only "
         "Ogg Vorbis music streams)\n",
         1},
        {"a 24-bit WAV in the extensible format", "sound", "ext.wav",
         [&](const std::string& p) { writeBytes(p, extensible); }, "", -1},
        {"a WAV whose data chunk is empty", "sound", "empty.wav",
         [](const std::string& p) { soundwriter::writeWav(p, soundwriter::Samples{2, 44100, {}}); },
         "bad.lua:1: empty.wav: the WAV's data chunk holds no samples\n", 1},
        {"an ADPCM WAV", "voice", "adpcm.wav", [&](const std::string& p) { writeBytes(p, adpcm); },
         "bad.lua:1: adpcm.wav: WAV sample format 2 is not played (only PCM)\n", 1},
        {"a 12-bit FLAC", "sound", "b12.flac",
         [](const std::string& p) { soundwriter::writeFlac(p, soundwriter::tone(440, 0.2), 12); },
         "bad.lua:1: b12.flac: 12-bit FLAC samples are not played (8, 16 or 24 bits)\n", 1},
        // Its stream information is sound; what the decoder meets inside is found only by
        // decoding, which a player without a device does not do.
        {"a FLAC with a damaged frame, as a sound", "sound", "bad.flac",
         [&](const std::string& p) { writeBytes(p, damagedFlac); }, "", -1,
         "bad.flac: the FLAC audio cannot be decoded: the frames lose their sync code; it is not heard\n"},
        {"a FLAC with a damaged frame, as music", "music", "bad.flac",
         [&](const std::string& p) { writeBytes(p, damagedFlac); }, "", -1,
         "bad.flac: the FLAC audio cannot be decoded: the frames lose their sync code; it is not heard\n"},
    };
    for (const bool device : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (device ? " (with a device)" : " (silent)"));
            PlayerProcess player;
            if (c.make) c.make(player.file(c.file));
            player.setEnvironment("SDL_AUDIODRIVER", device ? "dummy" : "none");
            testing_support::writeFile(player.file("bad.lua"),
                                       std::string(c.function) + "(\"" + c.file + "\")\nmessage(\"after\")\nwait()\n");
            player.launch({"bad.lua"});
            const std::string silentLine =
                device ? "" : "no audio device (No available audio device): the story plays without sound\n";
            const std::string expected = silentLine + c.stderrText + (device ? c.deviceText : "");
            if (c.status == -1) {
                EXPECT_TRUE(player.await("wait _0 after"));
                EXPECT_EQ(errorLines(player), expected);
            } else {
                EXPECT_EQ(player.closeErrorScreen(), c.status);
                EXPECT_EQ(errorLines(player), expected);
            }
            if (!device) continue;
            // The checker passes exactly the files the player goes on with.
            PlayerProcess checker;
            if (c.make) c.make(checker.file(c.file));
            testing_support::writeFile(checker.file("bad.lua"), std::string(c.function) + "(\"" + c.file +
                                                                     "\")\nmessage(\"after\")\nwait()\n");
            checker.launch({"--check", "bad.lua"});
            EXPECT_EQ(checker.wait() == 0, c.status == -1) << checker.out() << checker.err();
        }
    }
}

// Without a sound device the player says so in one line: the sound library it tries on
// the way (ALSA: a card this machine does not have, and, on a machine without a sound
// card, its default device) prints nothing of its own.
TEST(SoundStoryTest, WithoutASoundDeviceTheOnlyLineIsThePlayersOwn) {
    for (const char* device : {"hw:97", ""}) {
        SCOPED_TRACE(*device ? device : "the default device");
        if (!*device && std::filesystem::exists("/dev/snd")) continue;  // it may well open
        PlayerProcess player;
        player.setEnvironment("SDL_AUDIODRIVER", "alsa");
        if (*device) player.setEnvironment("AUDIODEV", device);
        testing_support::writeFile(player.file("quiet.lua"), "message(\"after\")\nwait()\n");
        player.launch({"quiet.lua"});
        ASSERT_TRUE(player.await("wait _0 after"));
        const std::string err = player.err();
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_EQ(err.rfind("no audio device (", 0), 0u) << err;
        EXPECT_NE(err.find("): the story plays without sound\n"), std::string::npos) << err;
    }
}

// The preferences' music volume heard at once: the real mixer on SDL's disk driver, the
// preferences screen opened by its key and the music slider set by a real click.
TEST_F(SoundInputTest, TheMusicVolumeOfThePreferencesIsHeardAtOnceAndKept) {
    ASSERT_TRUE(writeToneOgg("tone.ogg", 440, 30));
    listenThrough(output_, 5);
    RunningScript script([](ScriptWindow& w) {
        w.music(U"tone.ogg", 1.0, 0);
        w.message(U"music");
        w.waitInput();
    });
    Pointer pointer(script.window());
    ASSERT_TRUE(script.awaitWait("_0"));
    const size_t before = heardFrom(output_, 0);
    ASSERT_TRUE(awaitFrames(output_, before + second));
    pointer.key("key", "F2");
    ASSERT_TRUE(eventually([&] { return script.inScene([](View& v) { return v.screen() != nullptr; }); }));
    pointer.click(-0.0125f, 0.16f);  // the music slider, a quarter of the way
    ASSERT_TRUE(eventually([&] { return script.inScene([](View& v) { return v.settings().musicVolume < 0.3; }); }));
    const size_t set = framesWritten(output_);
    ASSERT_TRUE(awaitFrames(output_, set + second));
    const std::vector<int16_t> samples = heard(output_);
    const double loud = toneLevel(samples, before + second / 4, second / 2, 440);
    const double quiet = toneLevel(samples, set + 4 * buffer, second / 2, 440);
    EXPECT_GT(loud, present);
    EXPECT_NEAR(quiet / loud, 0.25, 0.05) << loud << " " << quiet;
    EXPECT_NE(testing_support::readFile("save/settings.rj").find("musicVolume: 0.2"), std::string::npos);
}

// A title's music plays while the title shows and fades out when the reader starts the
// story, which has no music of its own.
TEST_F(SoundInputTest, TheTitlesMusicPlaysWhileItShowsAndFadesAsTheStoryStarts) {
    ASSERT_TRUE(writeToneOgg("theme.ogg", 440, 30));
    listenThrough(output_, 5);
    RunningScript script([](ScriptWindow& w) {
        w.title(player::TitleInfo{U"", U"theme.ogg", U"Sound"});
        w.message(U"started");
        w.waitInput();
    });
    Pointer pointer(script.window());
    ASSERT_TRUE(eventually([&] { return script.inScene([](View& v) { return v.screen() != nullptr; }); }));
    const size_t shown = heardFrom(output_, 0);
    ASSERT_TRUE(awaitFrames(output_, shown + second));
    pointer.click(0, 0.173f);  // Start
    ASSERT_TRUE(script.awaitWait("_0"));
    const size_t started = framesWritten(output_);
    ASSERT_TRUE(awaitFrames(output_, started + second));
    const std::vector<int16_t> samples = heard(output_);
    EXPECT_GT(toneLevel(samples, shown + second / 4, second / 2, 440), present);
    // Its fade is half a second.
    EXPECT_LT(toneLevel(samples, started + second / 2 + 4 * buffer, second / 4, 440), absent);
}

}  // namespace
