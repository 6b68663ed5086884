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

#include "base/error.h"
#include "base/unicode.h"
#include "check.h"
#include "modelfixture.h"
#include "package/package.h"
#include "package/zipex.h"
#include "scenariofixture.h"
#include "support.h"
#include "wrlayers.h"

using namespace scenariotest;
using namespace player;
using controltest::at;
using moriva::toUtf32;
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

std::shared_ptr<SlotScreen> slotsOf(View& view) { return std::dynamic_pointer_cast<SlotScreen>(view.screen()); }

// Presses the button at (x, y) and waits until the save or load page is on screen.
bool openScreen(RunningScript& script, Pointer& pointer, float x, float y, SlotScreen::Mode mode) {
    pointer.click(x, y);
    return eventually([&] {
        return script.inScene([mode](View& v) { return slotsOf(v) != nullptr && slotsOf(v)->mode() == mode; });
    });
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

    ASSERT_TRUE(openScreen(script, pointer, saveX, saveY, SlotScreen::Mode::save));  // the wait goes on
    pointer.click(freeX, freeY, 3);
    ASSERT_TRUE(eventually([&] { return script.inScene([](View& v) { return v.screen() == nullptr; }); }));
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
    pointer.click(0.6f, 0.44f);  // two options stand beside the stage
    ASSERT_TRUE(script.awaitWait("0_0"));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(script.awaitWait("0_0")) << "later waits wait again";
}

TEST_F(ScenarioInputTest, SavePageWritesASlotWithThumbnailAndAsksBeforeOverwritingOrDeleting) {
    RunningScript script(choiceScript);
    Pointer pointer(script.window());
    ASSERT_TRUE(script.awaitWait("_0"));
    pointer.click(freeX, freeY);
    ASSERT_NE(script.awaitChoice(), nullptr);
    pointer.click(0, 0.25f);  // option 1 of three: the button at y 0.2 .. 0.3
    ASSERT_TRUE(script.awaitWait("1_0"));
    pointer.click(freeX, freeY);
    ASSERT_TRUE(script.awaitWait("1_1"));

    ASSERT_TRUE(openScreen(script, pointer, saveX, saveY, SlotScreen::Mode::save));
    pointer.click(slotX(0), slotY(0));
    ASSERT_TRUE(eventually([&] { return contains(script.banners(), U"save/_0000にsaveしました"); }))
        << (script.banners().empty() ? "no banner" : moriva::toUtf8(script.banners()[0]));
    std::optional<SaveInfo> saved = readSlot(0);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->location, "1_1");
    EXPECT_EQ(saved->firstLine, U"待ち1");
    EXPECT_EQ(saved->savedAt.substr(0, 4), localTimeNow().substr(0, 4));
    const auto png = testing_support::runProgram(
        {"/usr/bin/python3", MORIVA_SOURCE_DIR "/tests/support/readpng.py", saved->picture});
    ASSERT_EQ(png.status, 0) << png.err;
    ASSERT_EQ(png.out.substr(0, 8), "256 256\n");
    // The window is 256 x 256, so the thumbnail is the frame before the page opened: the
    // save button, under the mouse, in red at alpha 0.7 over black.
    const size_t pixel = 8 + (198 * 256 + 25) * 8;
    const uint32_t word = static_cast<uint32_t>(std::stoul(png.out.substr(pixel, 8), nullptr, 16));
    const controltest::Rgba seen{static_cast<int>(word >> 24), static_cast<int>((word >> 16) & 0xff),
                                 static_cast<int>((word >> 8) & 0xff), static_cast<int>(word & 0xff)};
    EXPECT_TRUE(zektest::near(seen, {178, 0, 0, 255})) << seen;
    // The slot shows what it holds.
    EXPECT_EQ(script.inScene([](View& v) { return slotsOf(v)->slots()[0]->messageLine()->text; }), U"待ち1");
    EXPECT_EQ(script.inScene([](View& v) { return slotsOf(v)->slots()[0]->dateLine()->text; }),
              toUtf32(saved->savedAt));

    // Onto the used slot: asked first; "no" keeps it, "yes" overwrites it.
    pointer.click(slotX(0), slotY(0));
    ASSERT_TRUE(eventually([&] { return script.inScene([](View& v) { return slotsOf(v)->confirmation() != nullptr; }); }));
    pointer.click(0.3f, -0.12f);  // "no"
    ASSERT_TRUE(eventually([&] { return script.inScene([](View& v) { return slotsOf(v)->confirmation() == nullptr; }); }));
    EXPECT_EQ(readSlot(0)->picture, saved->picture);
    pointer.click(slotX(0), slotY(0));
    ASSERT_TRUE(eventually([&] { return script.inScene([](View& v) { return slotsOf(v)->confirmation() != nullptr; }); }));
    pointer.click(-0.3f, -0.12f);  // "yes"
    ASSERT_TRUE(eventually([&] { return readSlot(0) && readSlot(0)->picture != saved->picture; }));
    EXPECT_FALSE(std::filesystem::exists(saved->picture)) << "the old thumbnail went";

    // Deleting, confirmed.
    pointer.click(slotX(0) + 0.36f, slotY(0) + 0.11f);  // the slot's delete button
    ASSERT_TRUE(eventually([&] { return script.inScene([](View& v) { return slotsOf(v)->confirmation() != nullptr; }); }));
    pointer.click(-0.3f, -0.12f);
    ASSERT_TRUE(eventually([] { return !readSlot(0); }));
    EXPECT_EQ(script.inScene([](View& v) { return slotsOf(v)->slots()[0]->dateLine()->text; }), U"(空き)");

    // Escape closes the page: the reader is back at the same wait.
    pointer.key("key", "Escape");
    ASSERT_TRUE(eventually([&] { return script.inScene([](View& v) { return v.screen() == nullptr; }); }));
    EXPECT_TRUE(script.inScene([](View& v) { return v.messageLayer()->isVisible(); })) << "the page took the code";
    EXPECT_TRUE(script.awaitWait("1_1"));
}

// A save whose files cannot be written (a disk that is full: no file may grow past a few
// bytes) shows the failure banner and leaves no save; the run goes on.
TEST_F(ScenarioInputTest, ASaveThatCannotBeWrittenShowsTheFailureBannerAndTheRunGoesOn) {
    RunningScript script([](ScriptWindow& w) { waits(w, 2); });
    Pointer pointer(script.window());
    ASSERT_TRUE(script.awaitWait("_0"));
    ASSERT_TRUE(openScreen(script, pointer, saveX, saveY, SlotScreen::Mode::save));
    std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead of ending us
    rlimit unlimited{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &unlimited), 0);
    rlimit full = unlimited;
    full.rlim_cur = 16;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &full), 0);
    pointer.click(slotX(1), slotY(1));
    const bool failed = eventually([&] { return contains(script.banners(), U"saveできない"); });
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &unlimited), 0);
    ASSERT_TRUE(failed);
    EXPECT_FALSE(contains(script.banners(), U"save/_0001にsaveしました"));
    EXPECT_FALSE(readSlot(1));

    pointer.click(slotX(1), slotY(1));
    ASSERT_TRUE(eventually([&] { return contains(script.banners(), U"save/_0001にsaveしました"); }));
    EXPECT_EQ(readSlot(1)->location, "_0");
    pointer.click(0, 0, 3);  // the right button closes the page
    ASSERT_TRUE(eventually([&] { return script.inScene([](View& v) { return v.screen() == nullptr; }); }));
    pointer.click(freeX, freeY);
    EXPECT_TRUE(script.awaitWait("_1"));
}

TEST_F(ScenarioInputTest, LoadReplaysToTheSavedPlaceWithoutDrawingAndShowsTheBanner) {
    writeSaveFiles(0, "2_1");  // as an earlier player wrote it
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
    ASSERT_TRUE(openScreen(script, pointer, loadX, loadY, SlotScreen::Mode::load));
    pointer.click(slotX(0), slotY(0));
    ASSERT_TRUE(script.awaitWait("2_1"));
    EXPECT_TRUE(contains(script.banners(), U"loadしました"));
    EXPECT_FALSE(script.inScene([](View& v) { return v.loaded().has_value(); }));
    script.window().probe().waitFrames(script.window(), 3);  // resumed
    EXPECT_EQ(script.inScene([](View& v) { return v.screen(); }), nullptr) << "the page went";
    std::lock_guard lock(mutex);
    EXPECT_EQ(drawn, (std::vector<std::string>{"_0", "2_1"})) << "no frame drawn during the replay";
}

// A save whose place the story no longer has (its waits or its choices changed): the
// banner says so and the reader stays where they were, in the same run.
TEST_F(ScenarioInputTest, LoadOfAPlaceTheStoryNoLongerHasKeepsTheReaderWhereTheyWere) {
    writeSaveFiles(0, "0_50");
    writeSaveFiles(1, "5_0");
    RunningScript script(choiceScript);
    Pointer pointer(script.window());
    ASSERT_TRUE(script.awaitWait("_0"));
    pointer.click(freeX, freeY);
    ASSERT_NE(script.awaitChoice(), nullptr);
    pointer.click(0, 0.25f);
    ASSERT_TRUE(script.awaitWait("1_0"));
    pointer.click(freeX, freeY);
    ASSERT_TRUE(script.awaitWait("1_1"));
    for (const int slot : {0, 1}) {
        SCOPED_TRACE(slot);
        ASSERT_TRUE(openScreen(script, pointer, loadX, loadY, SlotScreen::Mode::load));
        pointer.click(slotX(slot), slotY(slot));
        ASSERT_TRUE(eventually([&] { return contains(script.banners(), U"loadできない"); }));
        EXPECT_TRUE(script.awaitWait("1_1")) << "back at the reader's wait";
        EXPECT_FALSE(script.inScene([](View& v) { return v.loaded().has_value(); }));
        script.window().probe().waitFrames(script.window(), 45);  // the banner goes
    }
    EXPECT_EQ(testing_support::readFile("save/_0000"), "0_50") << "the save is left as it was";
    pointer.click(freeX, freeY);
    EXPECT_TRUE(script.awaitWait("1_2")) << "and the run goes on";
}

TEST_F(ScenarioInputTest, SlotPagesShowSixSlotsAPageAndTheRightButtonClosesThem) {
    for (uint32_t i = 0; i <= 12; ++i) writeSaveFiles(i, "_0");
    RunningScript script([](ScriptWindow& w) { waits(w, 1); });
    Pointer pointer(script.window());
    ASSERT_TRUE(script.awaitWait("_0"));
    ASSERT_TRUE(openScreen(script, pointer, loadX, loadY, SlotScreen::Mode::load));
    struct Page {
        uint32_t page;
        std::vector<uint32_t> indices;
        std::vector<bool> used, deletable;
    };
    const auto page = [&] {
        return script.inScene([](View& v) {
            const std::shared_ptr<SlotScreen> screen = slotsOf(v);
            Page p{screen->page(), {}, {}, {}};
            for (size_t s = 0; s < slotsPerPage; ++s) {
                p.indices.push_back(screen->slots()[s]->index());
                p.used.push_back(screen->slots()[s]->used());
                p.deletable.push_back(screen->deleteButtons()[s]->isVisible());
            }
            return p;
        });
    };
    EXPECT_EQ(page().page, 0u);
    pointer.click(-0.8f, -0.87f);  // "previous" from the first page: the last, the special slots
    ASSERT_TRUE(eventually([&] { return page().page == pageCount - 1; }));
    EXPECT_EQ(page().indices, (std::vector<uint32_t>{96, 97, 98, 99, autoSlot, quickSlot}));
    pointer.click(0.35f, -0.87f);  // "next" wraps to the first
    pointer.click(0.35f, -0.87f);
    pointer.click(0.35f, -0.87f);
    ASSERT_TRUE(eventually([&] { return page().page == 2; }));
    const Page third = page();
    EXPECT_EQ(third.indices, (std::vector<uint32_t>{12, 13, 14, 15, 16, 17}));
    EXPECT_EQ(third.used, (std::vector<bool>{true, false, false, false, false, false}));
    EXPECT_EQ(third.deletable, third.used);
    pointer.click(slotX(1), slotY(1));  // an empty slot: nothing happens
    EXPECT_FALSE(script.inScene([](View& v) { return v.loaded().has_value(); }));

    pointer.click(0, 0.9f, 3);
    ASSERT_TRUE(eventually([&] { return script.inScene([](View& v) { return v.screen() == nullptr; }); }));
    EXPECT_TRUE(script.inScene([](View& v) { return v.messageLayer()->isVisible(); })) << "the page took the code";
    EXPECT_TRUE(script.awaitWait("_0"));
    // The page opens again where the reader left it.
    ASSERT_TRUE(openScreen(script, pointer, loadX, loadY, SlotScreen::Mode::load));
    EXPECT_EQ(page().page, 2u);
}

// F5 saves into the quick slot with a banner, F9 loads it back; every choice leaves an
// automatic save of the place just before it.
TEST_F(ScenarioInputTest, QuickSaveQuickLoadAndTheAutomaticSaveAtAChoice) {
    RunningScript script(choiceScript);
    Pointer pointer(script.window());
    ASSERT_TRUE(script.awaitWait("_0"));
    pointer.key("key", "F9");
    ASSERT_TRUE(eventually([&] { return contains(script.banners(), U"quick saveはまだありません"); }));
    pointer.click(freeX, freeY);
    ASSERT_NE(script.awaitChoice(), nullptr);
    ASSERT_TRUE(eventually([] { return readSlot(autoSlot).has_value(); }));
    EXPECT_EQ(readSlot(autoSlot)->location, "_1");
    pointer.click(0, 0.25f);
    ASSERT_TRUE(script.awaitWait("1_0"));
    pointer.key("key", "F5");
    ASSERT_TRUE(eventually([&] { return contains(script.banners(), U"save/_0101にsaveしました"); }));
    EXPECT_EQ(readSlot(quickSlot)->location, "1_0");
    pointer.click(freeX, freeY);
    ASSERT_TRUE(script.awaitWait("1_1"));
    pointer.key("key", "F9");
    ASSERT_TRUE(eventually([&] { return contains(script.banners(), U"loadしました"); }));
    EXPECT_TRUE(script.awaitWait("1_0"));

    // The automatic save loads back to the open choice.
    ASSERT_TRUE(openScreen(script, pointer, loadX, loadY, SlotScreen::Mode::load));
    pointer.click(-0.8f, -0.87f);  // the last page
    ASSERT_TRUE(eventually([&] { return script.inScene([](View& v) { return slotsOf(v)->page() == pageCount - 1; }); }));
    pointer.click(slotX(4), slotY(4));
    ASSERT_NE(script.awaitChoice(), nullptr);
    EXPECT_EQ(script.location(), "_1");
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
    ASSERT_TRUE(openScreen(script, pointer, loadX, loadY, SlotScreen::Mode::load));
    pointer.click(slotX(0), slotY(0));
    ASSERT_TRUE(script.awaitWait("_1"));
    script.window().probe().waitFrames(script.window(), 3);
    EXPECT_EQ(boxesOnStage(), 1u) << "after a load";
}

// A model set in its own units stands on the window's stage as on the checker's, so the
// stage's layout and view take it into account alike; a second set of the same name keeps
// the first model. (The window's used to make the box beside the stage.)
TEST_F(ScenarioTest, ASetModelStandsOnTheStageInTheWindowAsInTheCheck) {
    const std::string dir = std::filesystem::current_path().string();
    modeltest::copyStage(dir);
    const std::u32string package = toUtf32(modeltest::writeStaticPackage(dir));
    const auto setTwice = [&](_Window& w) {
        w.setModel(U"hero", package);
        const ModelBox* first = w.models().at(U"hero").get();
        w.setModel(U"hero", package);
        EXPECT_EQ(w.models().at(U"hero").get(), first);
        w.lockScene();
        const std::vector<std::shared_ptr<ModelBox>> boxes = w.stage().boxes();
        w.unlockScene();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].get(), first);
    };
    {
        RunningScript script([&](ScriptWindow& w) {
            setTwice(w);
            waits(w, 1);
        });
        ASSERT_TRUE(script.awaitWait("_0"));
    }
    const Story story("s.lua", "");
    Checker checker(story, CheckLimits());
    setTwice(checker);
}

// Packages used one after another leave memory with their models: the archive cache holds
// what is on stage, and the window gives back the vertex buffers and textures of a model
// gone from it. (The cache used to keep every package it had opened, and the window every
// buffer: a story that showed five hundred packages in turn grew by all of them.)
TEST_F(ScenarioTest, PackagesUsedInTurnLeaveMemoryWithTheirModels) {
    const std::string dir = std::filesystem::current_path().string();
    modeltest::copyStage(dir);
    moriva::BufferedZipFile::clearArchives();
    const std::string package = modeltest::writeStaticPackage(dir);
    constexpr int packages = 12;
    std::vector<std::string> names;
    for (int i = 0; i < packages; ++i) {
        names.push_back(dir + "/p" + std::to_string(i) + ".mrv");
        std::filesystem::create_hard_link(package, names.back());
    }
    std::atomic<size_t> mostOpen{0};
    RunningScript script([&](ScriptWindow& w) {
        for (const std::string& name : names) {
            w.addModel(U"m", toUtf32(name), 1, 0);
            mostOpen = std::max(mostOpen.load(), moriva::BufferedZipFile::openArchives());
            w.probe().waitFrames(w, 2);  // drawn: its cells are on the GPU
            w.removeModel(U"m", 0);
        }
        waits(w, 1);
    });
    ASSERT_TRUE(script.awaitWait("_0"));
    // A few frames: the last box is collected and dies, and what the window made of its
    // package goes with it (not only after the sixty frames that release what is not drawn).
    script.window().probe().waitFrames(script.window(), 5);
    // The one on stage, and the one taken off just before, which goes with its box a frame
    // or two later.
    EXPECT_LE(mostOpen.load(), 2u);
    EXPECT_EQ(moriva::BufferedZipFile::openArchives(), 0u);
    std::vector<std::string> left;
    std::mutex mutex;
    std::atomic<bool> looked{false};
    script.inScene([&](View&) {
        script.window().probe().everyFrame = [&] {
            if (looked) return;
            auto* r = dynamic_cast<zek::WrLayer7*>(currentResources());
            const std::lock_guard lock(mutex);
            for (const std::string& name : names) {
                const std::u32string cell = toUtf32(name + "\\" + moriva::member::vertexBuffer(0, 0));
                const std::u32string texture = toUtf32(name + "\\" + moriva::member::texture(0, 0));
                if (r->hasVertexBuffer(cell)) left.push_back(moriva::toUtf8(cell));
                if (r->hasTexture(texture)) left.push_back(moriva::toUtf8(texture));
            }
            looked = true;
        };
        return 0;
    });
    script.window().probe().waitFrames(script.window(), 2);
    ASSERT_TRUE(looked.load());
    const std::lock_guard lock(mutex);
    EXPECT_EQ(left, std::vector<std::string>{});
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

// The preferences change the language both ways (the labels follow at once) and a check
// box; every change is in the preferences file, and the next window starts with them.
TEST_F(ScenarioInputTest, PreferencesSwitchTheLanguageBothWaysAndTheNextStartKeepsTheChanges) {
    {
        RunningScript script([](ScriptWindow& w) { waits(w, 1); });
        Pointer pointer(script.window());
        ASSERT_TRUE(script.awaitWait("_0"));
        pointer.key("key", "F2");
        ASSERT_TRUE(eventually([&] { return script.inScene([](View& v) { return v.screen() != nullptr; }); }));
        const auto screen = script.inScene([](View& v) { return v.screen(); });
        pointer.click(0.36f, -0.59f);  // English
        ASSERT_TRUE(eventually([&] { return script.inScene([](View& v) { return v.settings().language == "en"; }); }));
        EXPECT_EQ(script.inScene([](View& v) { return v.saveButton()->labelText; }), U"Save");
        ASSERT_TRUE(eventually([&] {
            return script.inScene([&](View& v) { return v.screen() != nullptr && v.screen() != screen; });
        })) << "the page is made again in English";
        pointer.click(-0.04f, -0.59f);  // 日本語
        ASSERT_TRUE(eventually([&] { return script.inScene([](View& v) { return v.settings().language == "ja"; }); }));
        EXPECT_EQ(script.inScene([](View& v) { return v.saveButton()->labelText; }), U"save");
        pointer.click(-0.05f, -0.29f);  // skip only seen text: off
        ASSERT_TRUE(eventually([&] { return script.inScene([](View& v) { return !v.settings().skipSeenOnly; }); }));
        pointer.click(0.8f, 0.85f);  // back
        ASSERT_TRUE(eventually([&] { return script.inScene([](View& v) { return v.screen() == nullptr; }); }));
        EXPECT_TRUE(script.awaitWait("_0"));
    }
    const std::string file = testing_support::readFile("save/settings.rj");
    EXPECT_NE(file.find("skipSeenOnly: 0\n"), std::string::npos) << file;
    EXPECT_NE(file.find("language: ja\n"), std::string::npos) << file;
    RunningScript again([](ScriptWindow& w) { waits(w, 1); });
    ASSERT_TRUE(again.awaitWait("_0"));
    EXPECT_FALSE(again.inScene([](View& v) { return v.settings().skipSeenOnly; }));
}

// The text speed set on the preferences reveals the next message at that speed.
TEST_F(ScenarioInputTest, TheTextSpeedOfThePreferencesRevealsTheNextMessageAtThatSpeed) {
    const std::u32string longLine(40, U'あ');
    RunningScript script([&](ScriptWindow& w) {
        w.message(longLine);
        w.waitInput();
        w.message(longLine);
        w.waitInput();
        w.waitInput();
    });
    Pointer pointer(script.window());
    ASSERT_TRUE(script.awaitWait("_0"));
    EXPECT_TRUE(eventually([&] { return script.inScene([](View& v) { return v.textArea()->revealComplete(); }); }))
        << "at once by default";
    pointer.key("key", "F2");
    ASSERT_TRUE(eventually([&] { return script.inScene([](View& v) { return v.screen() != nullptr; }); }));
    pointer.click(-0.19f, 0.61f);  // the text speed slider's slow end
    ASSERT_TRUE(eventually([&] { return script.inScene([](View& v) { return v.settings().textSpeed < 15; }); }));
    pointer.key("key", "Escape");
    ASSERT_TRUE(eventually([&] { return script.inScene([](View& v) { return v.screen() == nullptr; }); }));
    pointer.click(freeX, freeY);
    ASSERT_TRUE(script.awaitWait("_1"));
    EXPECT_FALSE(script.inScene([](View& v) { return v.textArea()->revealComplete(); }))
        << "forty characters at about ten a second take four seconds";
}
