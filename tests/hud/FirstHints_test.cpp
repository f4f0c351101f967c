// The first-time hints of the shipped level: shown one step at a time until done or skipped,
// kept as done in the store, and left out of the state hash.
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/GameSession.h"
#include "defence/Tower.h"
#include "economy/Resource.h"
#include "engine/graphics/Camera.h"
#include "engine/ui/Canvas.h"
#include "engine/input/Input.h"
#include "engine/level/StateHash.h"
#include "engine/storage/Storage.h"
#include "engine/ui/Button.h"
#include "engine/ui/Label.h"
#include "engine/ui/RectTransform.h"
#include "game/GameManager.h"
#include "hud/FirstHints.h"
#include "player/PlayerController.h"
#include "support/GameScene.h"

namespace {

constexpr float kFrame = 1.0f / 60;
enum Step { kChop, kDeliver, kCallWave, kRepair };

class FirstHintsTest : public testing::Test {
protected:
    void SetUp() override { Open(); }
    void Open() {
        th::SessionConfig config;
        config.levelPath = std::string(TH_SOURCE_DIR) + "/assets/levels/level1.json";
        config.prefsPath = prefs.Path();
        config.settings["SkipLoading"] = true;
        session.reset();
        session = std::make_unique<th::GameSession>(config);
        std::string error;
        ASSERT_TRUE(session->Start(&error)) << error;
    }
    // The level loaded anew, with the store read back from its file.
    void Restart() {
        th::Storage::Default().SetPath(prefs.Path());
        Scene().LoadScene(0);
        Frames(2);
    }
    th::Scene& Scene() { return session->GetScene(); }
    th::FirstHints& Hints() { return *Scene().FindByPath("/HUD/IngameUI/Hints")->GetComponent<th::FirstHints>(); }
    th::Entity* At(const std::string& path) {
        th::Entity* e = Scene().FindByPath(path);
        EXPECT_NE(e, nullptr) << path;
        return e;
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) session->Frame(kFrame);
    }
    void Seconds(double s) { Frames(static_cast<int>(s * 60 + 0.5)); }
    void Tap(th::Key key) {
        test::PressKey(Scene(), key);
        Frames(1);
    }
    // A press and release of the pointer in the middle of an element.
    void Touch(const std::string& path) {
        glm::vec2 px = At(path)->GetComponent<th::RectTransform>()->ScreenRect().Center();
        th::Input& input = Scene().GetSystem<th::Input>();
        input.FeedPointer(true, px);
        Frames(1);
        input.FeedPointer(false, px);
        Frames(1);
    }
    void StandBy(const std::string& path, glm::vec3 offset) {
        th::Entity& player = th::PlayerController::Instance->GetEntity();
        glm::vec3 at = At(path)->Position() + offset;
        player.SetPosition({at.x, player.Position().y, at.z});
    }
    void ExpectShown(int step) {
        EXPECT_EQ(Hints().Shown(), step);
        EXPECT_EQ(At("/HUD/IngameUI/Hints/Panel")->ActiveSelf(), step >= 0);
        EXPECT_EQ(At("/HUD/IngameUI/Hints/Pointer")->ActiveSelf(), step >= 0);
        if (step >= 0) {
            EXPECT_EQ(At("/HUD/IngameUI/Hints/Panel/Text")->GetComponent<th::Label>()->text,
                      Hints().texts[static_cast<size_t>(step)]);
        }
    }
    // The arrow floats just above (or below) the grown tree nearest the player, on screen.
    void ExpectArrowAtNearestTree() {
        glm::vec3 player = th::PlayerController::Instance->GetEntity().Position();
        std::vector<th::Resource*> nodes;
        Scene().FindComponents(nodes);
        th::Resource* nearest = nullptr;
        for (th::Resource* node : nodes) {
            if (node->MyType != th::Resource::ResourceType::Tree || node->MyQuantity <= 0) continue;
            if (!nearest || glm::distance(node->GetEntity().Position(), player) <
                                glm::distance(nearest->GetEntity().Position(), player))
                nearest = node;
        }
        ASSERT_NE(nearest, nullptr);
        glm::vec3 tree = th::Camera::Main(Scene())->WorldToScreenPoint(nearest->GetEntity().Position());
        glm::vec2 arrow = At("/HUD/IngameUI/Hints/Pointer")->GetComponent<th::RectTransform>()->ScreenPosition();
        float scale = At("/HUD")->GetComponent<th::Canvas>()->ScaleFactor();
        EXPECT_EQ(arrow.x, tree.x);
        EXPECT_LT(glm::distance(arrow, glm::vec2(tree)), Hints().lift * scale * 1.3f);
    }
    static int Stored() { return th::Storage::Default().GetInt(th::FirstHints::kStoreKey, -1); }

    test::TempPrefs prefs;
    std::unique_ptr<th::GameSession> session;
};

// The whole loop played for real: each hint goes once its step is done, the next one comes,
// and after a restart none shows again.
TEST_F(FirstHintsTest, EachHintShowsUntilItsStepIsDoneAndStaysOffAfterARestart) {
    Seconds(1);
    ExpectShown(-1);  // the opening banner first
    Seconds(3);
    ExpectShown(kChop);
    ExpectArrowAtNearestTree();

    StandBy("/Level/Resources/Trees/TreeSW1", {0, 0, 0.9f});
    Seconds(3);
    EXPECT_GE(th::GameManager::Instance->CurrentWood, 1) << "a swing took wood from the tree";
    EXPECT_EQ(Stored(), 1 << kChop);
    ExpectShown(kDeliver);

    th::GameManager::Instance->CurrentWood = 300;
    StandBy("/Level/Sites/Site1", {0, 0, 0});
    Seconds(4);
    EXPECT_EQ(Stored(), (1 << kChop) | (1 << kDeliver));
    ExpectShown(kCallWave);

    At("/HUD/IngameUI/WaveTimer/SpawnButton")->GetComponent<th::Button>()->Press();
    Frames(1);
    EXPECT_EQ(Stored(), 7);
    ExpectShown(-1);  // no tower is hurt yet
    Seconds(4);       // the tower has risen
    th::Tower* tower = At("/Level/Sites/Site1")->GetComponentInChildren<th::Tower>();
    ASSERT_TRUE(tower && tower->WasBuild);
    tower->GetDamage(30);
    th::GameManager::Instance->CurrentWood = 50;
    Frames(1);
    ExpectShown(kRepair);
    StandBy("/Level/Sites/Site1", {0, 0, 0});
    Seconds(2);
    EXPECT_EQ(Stored(), th::FirstHints::kAllDone);
    ExpectShown(-1);

    Restart();
    Seconds(6);
    ExpectShown(-1);
    EXPECT_EQ(Hints().Done(), th::FirstHints::kAllDone);
}

// A tap on the hint or Enter skips the one shown, SKIP HINTS all of them, and the settings
// screen's SHOW AGAIN brings them back.
TEST_F(FirstHintsTest, HintsAreSkippedOneOrAllAtOnceAndComeBackFromTheSettings) {
    Seconds(4);
    ExpectShown(kChop);
    Touch("/HUD/IngameUI/Hints/Panel");
    EXPECT_EQ(Stored(), 1 << kChop);
    Frames(1);
    ExpectShown(kDeliver);
    Tap(th::Key::Enter);
    EXPECT_EQ(Stored(), (1 << kChop) | (1 << kDeliver));
    Frames(1);
    ExpectShown(kCallWave);
    Touch("/HUD/IngameUI/Hints/Panel/SkipAll");
    EXPECT_EQ(Stored(), th::FirstHints::kAllDone);
    Seconds(1);
    ExpectShown(-1);

    At("/HUD/Pause/Settings/Hints/ShowAgain")->GetComponent<th::Button>()->Press();
    EXPECT_EQ(Stored(), 0);
    Seconds(4);
    ExpectShown(kChop);
}

// A stored value that names no set of hints reads as none done: every hint shows.
TEST_F(FirstHintsTest, ACorruptStoredValueShowsEveryHint) {
    for (int bad : {-1, 16, 1 << 20}) {
        SCOPED_TRACE(bad);
        th::Storage::Default().SetInt(th::FirstHints::kStoreKey, bad);
        Restart();
        Seconds(4);
        ExpectShown(kChop);
    }
}

// The hints only present the game: the same inputs give the same state hash whether they show
// (a fresh store) or not (all done), though a tap skipped one in the first run.
TEST_F(FirstHintsTest, TheStateHashIsTheSameWithOrWithoutHints) {
    auto run = [&](int stored) {
        th::Storage::Default().SetInt(th::FirstHints::kStoreKey, stored);
        Open();
        Scene().GetSystem<th::Input>().SetScriptedJoystick(glm::vec2(-0.5f, -0.8f));
        Seconds(4);
        EXPECT_EQ(Hints().Shown() >= 0, stored == 0);
        Touch("/HUD/IngameUI/Hints/Panel");
        Seconds(3);
        return th::StateHash(Scene());
    };
    const uint64_t with = run(0);
    EXPECT_EQ(run(th::FirstHints::kAllDone), with);
}

}  // namespace
