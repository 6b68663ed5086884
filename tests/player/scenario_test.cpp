// The scenario window through the real window thread and real X input: waits, the message
// layer, choices, skip mode, banners, save, the chooser and load by replay. Each script
// runs on its own application thread and restarts when it ends, as in the player.
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <mutex>
#include <thread>

#include "error.h"
#include "modelfixture.h"
#include "scenariofixture.h"
#include "unicode.h"
#include "support.h"

using namespace scenariotest;
using namespace player;
using controltest::at;
using zektest::eventually;

namespace {

// message + waitInput, `count` times.
void waits(ScriptWindow& w, int count) {
    for (int i = 0; i < count; ++i) {
        w.message(U"待ち" + std::u32string(1, static_cast<char32_t>(U'0' + i)));
        w.waitInput();
    }
}

// A script of one wait, a choice of three and three more waits.
void choiceScript(ScriptWindow& w) {
    waits(w, 1);
    w.choice({U"a", U"b", U"c"});
    waits(w, 3);
}

std::shared_ptr<FileSelector> chooserOf(View& view) {
    for (const auto& child : view.loadButton()->children())
        if (auto chooser = std::dynamic_pointer_cast<FileSelector>(child)) return chooser;
    return nullptr;
}

// Presses "load" and waits until the chooser is on screen.
bool openChooser(RunningScript& script, Pointer& pointer) {
    pointer.click(loadX, loadY);
    return eventually([&] { return script.inScene([](View& v) { return chooserOf(v) != nullptr; }); });
}

bool contains(const std::vector<std::u32string>& texts, const std::u32string& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

}  // namespace

TEST_F(ScenarioInputTest, PressEndsAWaitButNotOnTheSaveButtonAndTheRightButtonHidesTheMessageLayer) {
    RunningScript script([](ScriptWindow& w) { waits(w, 3); });
    Pointer pointer(script.window());
    ASSERT_TRUE(script.awaitWait("_0"));
    EXPECT_EQ(script.inScene([](View& v) { return v.textArea()->line(0)->text; }), U"待ち0");

    pointer.click(saveX, saveY);  // saves, and the wait goes on
    ASSERT_TRUE(eventually([] { return std::filesystem::exists(saveFileName(0)); }));
    EXPECT_TRUE(script.awaitWait("_0"));

    pointer.click(freeX, freeY, 3);
    ASSERT_TRUE(eventually([&] { return script.inScene([](View& v) { return !v.messageLayer()->isVisible(); }); }));
    EXPECT_EQ(at(script.window().probe().capture(script.window()), saveX, saveY), controltest::grey(0)) << "button hidden";
    pointer.click(freeX, freeY);  // only shows the layer again
    ASSERT_TRUE(eventually([&] { return script.inScene([](View& v) { return v.messageLayer()->isVisible(); }); }));
    EXPECT_TRUE(script.awaitWait("_0"));
    EXPECT_TRUE(script.inScene([](View& v) { return v.saveButton()->isVisible() && v.textArea()->isVisible(); }));

    pointer.click(freeX, freeY);
    EXPECT_TRUE(script.awaitWait("_1"));
    EXPECT_EQ(script.inScene([](View& v) { return v.textArea()->line(0)->text; }), U"待ち1");
}

TEST_F(ScenarioInputTest, ChoiceSharesThePanelFromTheTopAndReturnsTheOptionPressed) {
    std::atomic<int> chosen{-1};
    RunningScript script([&](ScriptWindow& w) {
        chosen = w.choice({U"a", U"b", U"c"});
        waits(w, 1);
    });
    Pointer pointer(script.window());
    const std::shared_ptr<ChoiceDialogBox> dialog = script.awaitChoice();
    ASSERT_NE(dialog, nullptr);
    script.inScene([&](View&) {
        ASSERT_EQ(dialog->buttons().size(), 3u);
        const float ys[] = {0.5f, 0.2f, -0.1f};
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_NEAR(dialog->buttons()[i]->rect().y, ys[i], 1e-6) << i;
            EXPECT_EQ(dialog->buttons()[i]->depth, 6);
        }
        EXPECT_EQ(dialog->depth, 4);
    });
    pointer.click(0, 0.25f);
    ASSERT_TRUE(script.awaitWait("1_0"));
    EXPECT_EQ(chosen, 1);
    EXPECT_EQ(script.inScene([&](View&) { return dialog->parent(); }), nullptr) << "the dialog is detached";
}

TEST_F(ScenarioInputTest, CtrlHeldSkipsWaitsUntilTheNextChoice) {
    RunningScript script([](ScriptWindow& w) {
        waits(w, 3);
        w.choice({U"a", U"b"});
        waits(w, 2);
    });
    Pointer pointer(script.window());
    ASSERT_TRUE(script.awaitWait("_0"));
    pointer.key("keydown", "Control_L");
    ASSERT_NE(script.awaitChoice(), nullptr);
    EXPECT_EQ(script.location(), "_3") << "the three waits passed by themselves";
    EXPECT_FALSE(script.view().skip()) << "the choice turned skip mode off";
    pointer.key("keyup", "Control_L");
    pointer.click(0, 0.45f);
    ASSERT_TRUE(script.awaitWait("0_0"));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(script.awaitWait("0_0")) << "later waits wait again";
}

TEST_F(ScenarioInputTest, SaveWritesTheLocationAndAThumbnailAndShowsABanner) {
    RunningScript script(choiceScript);
    Pointer pointer(script.window());
    ASSERT_TRUE(script.awaitWait("_0"));
    pointer.click(freeX, freeY);
    ASSERT_NE(script.awaitChoice(), nullptr);
    pointer.click(0, 0.25f);  // option 1 of three: the button at y 0.2 .. 0.3
    ASSERT_TRUE(script.awaitWait("1_0"));
    pointer.click(freeX, freeY);
    ASSERT_TRUE(script.awaitWait("1_1"));

    pointer.click(saveX, saveY);
    // The location file is the last of the two to appear.
    ASSERT_TRUE(eventually([] { return std::filesystem::exists("save/_0000"); }));
    EXPECT_EQ(testing_support::readFile("save/_0000"), "1_1");
    ASSERT_TRUE(eventually([&] { return contains(script.banners(), U"save/_0000にsaveしました"); }));
    const auto png = testing_support::runProgram(
        {"/usr/bin/python3", MORIVA_SOURCE_DIR "/tests/support/readpng.py", "save/_0000.png"});
    ASSERT_EQ(png.status, 0) << png.err;
    ASSERT_EQ(png.out.substr(0, 8), "256 256\n");
    // The window is 256 x 256, so the thumbnail is the frame itself: the save button, under
    // the mouse, in red at alpha 0.7 over black.
    const size_t pixel = 8 + (198 * 256 + 25) * 8;
    const uint32_t word = static_cast<uint32_t>(std::stoul(png.out.substr(pixel, 8), nullptr, 16));
    const controltest::Rgba seen{static_cast<int>(word >> 24), static_cast<int>((word >> 16) & 0xff),
                                 static_cast<int>((word >> 8) & 0xff), static_cast<int>(word & 0xff)};
    EXPECT_TRUE(zektest::near(seen, {178, 0, 0, 255})) << seen;

    pointer.click(saveX, saveY);
    ASSERT_TRUE(eventually([] { return std::filesystem::exists("save/_0001"); }));
    EXPECT_EQ(testing_support::readFile("save/_0001"), "1_1");
}

// A save whose files cannot be written (a disk that is full: no file may grow past a few
// bytes) shows the failure banner and leaves no save; the temporary file of an earlier
// save that was cut off is passed over. Both used to end the run or claim a save.
TEST_F(ScenarioInputTest, ASaveThatCannotBeWrittenShowsTheFailureBannerAndTheRunGoesOn) {
    std::filesystem::create_directories("save");
    testing_support::writeFile("save/_0000.Xy7Qz9", "1_");
    RunningScript script([](ScriptWindow& w) { waits(w, 2); });
    Pointer pointer(script.window());
    ASSERT_TRUE(script.awaitWait("_0"));
    std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead of ending us
    rlimit unlimited{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &unlimited), 0);
    rlimit full = unlimited;
    full.rlim_cur = 16;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &full), 0);
    pointer.click(saveX, saveY);
    const bool failed = eventually([&] { return contains(script.banners(), U"saveできない"); });
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &unlimited), 0);
    ASSERT_TRUE(failed);
    EXPECT_FALSE(contains(script.banners(), U"save/_0000にsaveしました"));
    EXPECT_FALSE(std::filesystem::exists("save/_0000"));
    EXPECT_FALSE(std::filesystem::exists("save/_0000.png"));

    pointer.click(saveX, saveY);
    ASSERT_TRUE(eventually([&] { return contains(script.banners(), U"save/_0000にsaveしました"); }));
    EXPECT_EQ(testing_support::readFile("save/_0000"), "_0");
    pointer.click(freeX, freeY);
    EXPECT_TRUE(script.awaitWait("_1"));
}

TEST_F(ScenarioInputTest, LoadReplaysToTheSavedPlaceWithoutDrawingAndShowsTheBanner) {
    writeSaveFiles(0, "2_1");
    std::mutex mutex;
    std::vector<std::string> drawn;  // the location in every frame drawn
    RunningScript script(choiceScript);
    script.inScene([&](View& view) {
        script.window().probe().everyFrame = [&mutex, &drawn, &view] {
            std::lock_guard lock(mutex);
            if (drawn.empty() || drawn.back() != view.location().toString())
                drawn.push_back(view.location().toString());
        };
    });
    Pointer pointer(script.window());
    ASSERT_TRUE(script.awaitWait("_0"));
    ASSERT_TRUE(openChooser(script, pointer));
    pointer.click(0, 0.8f);  // the first slot: save 0
    ASSERT_TRUE(script.awaitWait("2_1"));
    EXPECT_TRUE(contains(script.banners(), U"loadしました"));
    EXPECT_FALSE(script.inScene([](View& v) { return v.loaded().has_value(); }));
    script.window().probe().waitFrames(script.window(), 3);  // resumed
    EXPECT_EQ(script.inScene([](View& v) { return chooserOf(v); }), nullptr) << "the chooser went";
    std::lock_guard lock(mutex);
    EXPECT_EQ(drawn, (std::vector<std::string>{"_0", "2_1"})) << "no frame drawn during the replay";
}

TEST_F(ScenarioInputTest, LoadOfAPlaceTheRunNeverReachesEndsTheReplay) {
    writeSaveFiles(0, "0_50");
    RunningScript script(choiceScript);
    Pointer pointer(script.window());
    ASSERT_TRUE(script.awaitWait("_0"));
    ASSERT_TRUE(openChooser(script, pointer));
    pointer.click(0, 0.8f);
    ASSERT_TRUE(eventually([&] { return contains(script.banners(), U"loadできない"); }));
    EXPECT_TRUE(script.awaitWait("_0")) << "a fresh run waits as usual";
    EXPECT_FALSE(script.inScene([](View& v) { return v.loaded().has_value(); }));
    script.window().probe().waitFrames(script.window(), 3);
    EXPECT_EQ(testing_support::readFile("save/_0000"), "0_50") << "the save is left as it was";
}

// A save this script cannot follow (one of another story: both share "save/") shows the
// failure banner, and the reader carries on where they were, the stage rebuilt by a replay
// to there. Such a save used to end the script with "nextChoice".
TEST_F(ScenarioInputTest, LoadOfASaveTheScriptCannotFollowShowsTheBannerAndGoesBackWhereTheReaderWas) {
    const struct {
        const char* saved;
        const char* why;
    } cases[] = {
        {"5_0", "a choice the script does not offer"},
        {"_7", "waits past the choice without choosing"},
        {"(x)_0", "a choice that is no number"},
        {"0_50", "a place the run never reaches"},
    };
    for (const auto& c : cases) {
        std::filesystem::remove_all("save");
        writeSaveFiles(0, c.saved);
        RunningScript script(choiceScript);
        Pointer pointer(script.window());
        ASSERT_TRUE(script.awaitWait("_0")) << c.why;
        pointer.click(freeX, freeY);
        ASSERT_NE(script.awaitChoice(), nullptr) << c.why;
        pointer.click(0, 0.25f);  // "b"
        ASSERT_TRUE(script.awaitWait("1_0")) << c.why;
        pointer.click(freeX, freeY);
        ASSERT_TRUE(script.awaitWait("1_1")) << c.why;
        ASSERT_TRUE(openChooser(script, pointer)) << c.why;
        pointer.click(0, 0.8f);
        EXPECT_TRUE(eventually([&] { return contains(script.banners(), U"loadできない"); })) << c.why;
        EXPECT_TRUE(script.awaitWait("1_1")) << c.why;
        EXPECT_FALSE(contains(script.banners(), U"loadしました")) << c.why;
        EXPECT_FALSE(script.inScene([](View& v) { return v.loaded().has_value(); })) << c.why;
        pointer.click(freeX, freeY);
        EXPECT_TRUE(script.awaitWait("1_2")) << c.why << ": the run goes on";
    }
}

// A story folder that cannot take a save ("save" is a plain file here) shows the failure
// banner on save and an empty chooser on load, and the run goes on. Both used to end the
// window thread with a std::filesystem error.
TEST_F(ScenarioInputTest, SaveAndLoadWhereSaveIsAPlainFileShowTheBannerAndTheRunGoesOn) {
    testing_support::writeFile("save", "a file");
    RunningScript script([](ScriptWindow& w) { waits(w, 2); });
    Pointer pointer(script.window());
    ASSERT_TRUE(script.awaitWait("_0"));
    pointer.click(saveX, saveY);
    EXPECT_TRUE(eventually([&] { return contains(script.banners(), U"saveできない"); }));
    ASSERT_TRUE(openChooser(script, pointer));
    EXPECT_EQ(script.inScene([](View& v) {
        const std::shared_ptr<FileSelector> chooser = chooserOf(v);
        std::u32string labels;
        for (const auto& slot : chooser->slots()) labels += slot->labelText;
        return labels;
    }),
              U"");
    pointer.click(-0.8f, 0, 3);
    ASSERT_TRUE(eventually([&] { return script.inScene([](View& v) { return chooserOf(v) == nullptr; }); }));
    EXPECT_TRUE(script.window().isOpen());
    pointer.click(freeX, freeY);
    EXPECT_TRUE(script.awaitWait("_1"));
    EXPECT_EQ(testing_support::readFile("save"), "a file");
}

TEST_F(ScenarioInputTest, ChooserPagesThroughTheSavesAndTheRightButtonClosesIt) {
    for (uint32_t i = 0; i <= 12; ++i) writeSaveFiles(i, "_0");
    RunningScript script([](ScriptWindow& w) { waits(w, 1); });
    Pointer pointer(script.window());
    ASSERT_TRUE(script.awaitWait("_0"));
    ASSERT_TRUE(openChooser(script, pointer));
    struct Page {
        uint32_t top;
        std::vector<std::u32string> labels;
        std::vector<bool> pagers;
    };
    const auto page = [&] {
        return script.inScene([](View& v) {
            const std::shared_ptr<FileSelector> chooser = chooserOf(v);
            Page p{chooser->top(), {}, {}};
            for (const auto& slot : chooser->slots()) p.labels.push_back(slot->labelText);
            for (const auto& pager : chooser->pagers()) p.pagers.push_back(pager->isVisible());
            EXPECT_EQ(chooser->last(), 12u);
            EXPECT_EQ(chooser->depth, 8);
            return p;
        });
    };
    Page first = page();
    EXPECT_EQ(first.top, 12u);
    EXPECT_EQ(first.labels, (std::vector<std::u32string>{U"save/_0010", U"save/_0011", U"save/_0012", U"", U""}));
    EXPECT_EQ(first.pagers, (std::vector<bool>{false, true, false, false}));

    pointer.click(0, -0.4f);  // an empty slot: nothing happens
    pointer.click(0.75f, 0.5f);  // "↑"
    ASSERT_TRUE(eventually([&] { return page().top == 7; }));
    const Page second = page();
    EXPECT_EQ(second.labels, (std::vector<std::u32string>{U"save/_0005", U"save/_0006", U"save/_0007",
                                                          U"save/_0008", U"save/_0009"}));
    EXPECT_EQ(second.pagers, (std::vector<bool>{false, true, true, false}));
    EXPECT_FALSE(script.inScene([](View& v) { return v.loaded().has_value(); }));

    pointer.click(-0.8f, 0, 3);  // beside the slots and the paging buttons
    ASSERT_TRUE(eventually([&] { return script.inScene([](View& v) { return chooserOf(v) == nullptr; }); }));
    EXPECT_TRUE(script.inScene([](View& v) { return v.messageLayer()->isVisible(); })) << "the chooser took the code";
    EXPECT_TRUE(script.awaitWait("_0"));
}

TEST_F(ScenarioInputTest, SaveIntoAFullDirectoryEndsTheWindowThread) {
    writeSaveFiles(99, "_0");
    testing::internal::CaptureStdout();
    RunningScript script([](ScriptWindow& w) { waits(w, 1); });
    Pointer pointer(script.window());
    ASSERT_TRUE(script.awaitWait("_0"));
    pointer.click(saveX, saveY);
    EXPECT_EQ(script.awaitEnd(), "waitInput");
    EXPECT_FALSE(script.window().closedByUser());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("zek.window.Window thread : saveできない\n"), std::string::npos) << out;
}

// A new run starts with an empty stage, whether the script ended by itself or a load
// restarted it: the model its first run set is not kept beside the one it sets again.
// (The boxes used to stay on stage: two copies of a character after a load, and a story
// that never removed its model grew with every restart.)
TEST_F(ScenarioInputTest, EveryRunStartsWithAnEmptyStage) {
    modeltest::copyStage(std::filesystem::current_path().string());
    const std::u32string package = moriva::toUtf32(modeltest::writeStaticPackage(std::filesystem::current_path()));
    writeSaveFiles(0, "_1");
    RunningScript script([&](ScriptWindow& w) {
        w.setModel(U"hero", package);
        waits(w, 2);
    });
    const auto boxesOnStage = [&] {
        return script.inScene([&](View&) {
            size_t boxes = 0;
            for (const auto& child : player::rootControl(script.window())->children())
                if (std::dynamic_pointer_cast<ModelBox>(child)) ++boxes;
            return boxes;
        });
    };
    Pointer pointer(script.window());
    ASSERT_TRUE(script.awaitWait("_0"));
    EXPECT_EQ(boxesOnStage(), 1u);
    for (int run = 1; run <= 3; ++run) {
        pointer.click(freeX, freeY);
        ASSERT_TRUE(script.awaitWait("_1"));
        pointer.click(freeX, freeY);
        ASSERT_TRUE(script.awaitWait("_0")) << "run " << run;
        script.window().probe().waitFrames(script.window(), 3);  // collected
        EXPECT_EQ(boxesOnStage(), 1u) << "after the restart of run " << run;
    }
    ASSERT_TRUE(openChooser(script, pointer));
    pointer.click(0, 0.8f);
    ASSERT_TRUE(script.awaitWait("_1"));
    script.window().probe().waitFrames(script.window(), 3);
    EXPECT_EQ(boxesOnStage(), 1u) << "after a load";
}

TEST_F(ScenarioTest, BannerIsDrawnFortyFramesAndMessagesClearLinesTheyDoNotFill) {
    RunningScript script([](ScriptWindow& w) { waits(w, 1); });
    ASSERT_TRUE(script.awaitWait("_0"));
    std::atomic<int> framesShown{0};
    std::shared_ptr<MessageBox> banner;
    script.inScene([&](View& view) {
        banner = make<MessageBox>(view, U"バナー");
        EXPECT_EQ(banner->depth, 2);
        EXPECT_EQ(banner->text()->depth, 3);
        script.window().probe().everyFrame = [&] {
            if (banner->parent() != nullptr) ++framesShown;
        };
    });
    ASSERT_TRUE(eventually([&] { return script.inScene([&](View&) { return banner->parent() == nullptr; }); }));
    EXPECT_EQ(framesShown, 40) << "detached on its 41st draw";
    script.inScene([&](View&) { script.window().probe().everyFrame = nullptr; });

    // About 16 full-width characters fit a 512-pixel line.
    const std::u32string line(12, U'あ');
    script.window().message(line + line + line);
    EXPECT_EQ(script.inScene([](View& v) { return v.textArea()->line(2)->text.empty(); }), false);
    script.window().message(line + line);
    script.inScene([&](View& v) {
        EXPECT_FALSE(v.textArea()->line(1)->text.empty());
        EXPECT_TRUE(v.textArea()->line(2)->text.empty());
    });
}

TEST_F(ScenarioTest, ClosingTheWindowFailsTheNextWait) {
    testing::internal::CaptureStdout();
    RunningScript script([](ScriptWindow& w) { waits(w, 1); });
    ASSERT_TRUE(script.awaitWait("_0"));
    zektest::sendDeleteWindow(zektest::windowId());
    EXPECT_EQ(script.awaitEnd(), "waitInput");
    EXPECT_TRUE(script.window().closedByUser());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("zek.window.Window thread : Window closed 105\n"), std::string::npos) << out;
}
