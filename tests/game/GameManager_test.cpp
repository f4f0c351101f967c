/*
 * Checks the game flow on a small built scene: the manager's mode, the two end screens, the stored
 * level and the restart. GameFlowTest owns the temporary preferences and the scene, and its tests
 * build the parts they need. The mode becomes play and the player appears in the first frame, so
 * tests that rely on either step one frame before acting. RestartTest adds a scene loader that
 * builds the same scene again on a reload and replaces the parts, so after a restart the fixture
 * points at the new objects and no longer at the destroyed ones.
 */
#include <limits>

#include <gtest/gtest.h>

#include "engine/core/ComponentRegistry.h"
#include "engine/tween/Tweens.h"
#include "engine/ui/Button.h"
#include "game/GameManager.h"
#include "game/Player.h"
#include "support/GameScene.h"

namespace {

using th::GameManager;
using Mode = th::GameManager::GameMode;
constexpr float kFrame = 1.0f / 60;

class GameFlowTest : public testing::Test {
protected:
    // Declared before the scene, so it is destroyed after it: the preferences outlive whatever in
    // the scene still refers to them.
    test::TempPrefs prefs;
    th::Scene scene;
};

TEST_F(GameFlowTest, LevelSetUpHidesBothEndScreensSpawnsThePlayerAndEntersPlay) {
    auto parts = test::BuildGameScene(scene);
    EXPECT_EQ(parts.manager->_mode, Mode::loading);
    EXPECT_TRUE(parts.ui->LevelFailedUI->ActiveSelf());
    // The starts run in this frame. Before it the failed screen is still active, as the scene was
    // built, which proves that the set-up hides it.
    scene.Frame(kFrame);
    EXPECT_EQ(parts.manager->_mode, Mode::play);
    EXPECT_FALSE(parts.ui->LevelFailedUI->ActiveSelf());
    EXPECT_FALSE(parts.ui->LevelCompleteUI->ActiveSelf());
    ASSERT_EQ(parts.playerRoot->ChildCount(), 1u);
    EXPECT_NE(parts.playerRoot->Child(0)->GetComponent<th::PlayerInfo>(), nullptr);
}

// Sets the mode `loading` in its Start, as the loading screen does.
class CoverProbe : public th::Component {
    TH_COMPONENT(CoverProbe)
public:
    void Start() override { GameManager::Instance->_mode = Mode::loading; }
};

TEST_F(GameFlowTest, TheManagerStartsBeforeTheLoadingScreenSoTheCoverKeepsTheModeLoading) {
    th::Entity* cover = scene.CreateTemplateEntity("Cover");
    cover->AddComponent<CoverProbe>();
    scene.AdoptAsRoot(cover);  // first in scene order, but its start comes after the manager's
    test::BuildGameScene(scene);
    scene.Frame(kFrame);
    EXPECT_EQ(GameManager::Instance->_mode, Mode::loading);
}

TEST_F(GameFlowTest, TheLastManagerCreatedIsRegisteredAndNeitherIsDestroyed) {
    auto parts = test::BuildGameScene(scene);
    th::Entity* second = scene.CreateTemplateEntity("GameManager2");
    auto* newer = second->AddComponent<GameManager>();
    scene.AdoptAsRoot(second);
    // The newer manager is registered before a frame has run. The same check after the frame shows
    // that the starts do not hand the registration back to the first manager.
    EXPECT_EQ(GameManager::Instance.Get(), newer);
    scene.Frame(kFrame);
    EXPECT_FALSE(parts.manager->GetEntity().IsPendingDestroy());
    EXPECT_FALSE(second->IsPendingDestroy());
    EXPECT_EQ(GameManager::Instance.Get(), newer);
}

TEST_F(GameFlowTest, AFreshInstallReadsLevelOneAndACompletedLevelStoresTwoAtOnce) {
    auto parts = test::BuildGameScene(scene);
    scene.Frame(kFrame);
    EXPECT_EQ(th::Player::Instance().CurrentLevel(), 1);
    parts.manager->OnLevelCompleted();
    // A separate Storage opened on the same path reads what was stored, not what the player object
    // remembers. No frame runs in between, so the write must happen inside OnLevelCompleted.
    EXPECT_EQ(th::Storage(prefs.Path()).GetInt("Level", 0), 2);
    EXPECT_FALSE(parts.ui->LevelCompleteUI->ActiveSelf());
}

TEST_F(GameFlowTest, TheStoredLevelStopsAtTheLargestNumber) {
    auto parts = test::BuildGameScene(scene);
    scene.Frame(kFrame);
    // One more than this value would overflow an int, so completing the level has to leave the
    // number where it is.
    th::Player::Instance().SetCurrentLevel(std::numeric_limits<int>::max());
    parts.manager->OnLevelCompleted();
    EXPECT_EQ(th::Storage(prefs.Path()).GetInt("Level", 0), std::numeric_limits<int>::max());
}

TEST_F(GameFlowTest, EndScreensWaitRealSecondsWhateverTheTimeScale) {
    auto parts = test::BuildGameScene(scene);
    scene.Frame(kFrame);
    scene.GetTime().timeScale = 0.25f;
    parts.manager->OnPlayerDeath();
    EXPECT_EQ(parts.manager->_mode, Mode::endLose);
    // The two runs bracket a delay of one second: hidden at 0.95 s, shown at 1.05 s. Were the
    // delay scaled by 0.25, only about 0.26 s of it would have passed by then and the screen would
    // still be hidden.
    test::RunFor(scene, 0.95);
    EXPECT_FALSE(parts.ui->LevelFailedUI->ActiveSelf());
    EXPECT_TRUE(parts.ui->IngameUI->ActiveSelf());
    test::RunFor(scene, 0.1);
    EXPECT_TRUE(parts.ui->LevelFailedUI->ActiveSelf());
    EXPECT_FALSE(parts.ui->IngameUI->ActiveSelf());
}

TEST_F(GameFlowTest, ModeOperationsSetTheModeWithoutTestingTheCurrentOne) {
    auto parts = test::BuildGameScene(scene);
    GameManager& m = *parts.manager;
    struct Case {
        const char* operation;
        Mode mode;
        bool (GameManager::*flag)() const;
    };
    // The rows run in order on one manager, so each starts from the mode the row before it left.
    // Won goes straight to lose, for example, and the last row goes from play back to won.
    const Case cases[] = {
        {"SetModeWon", Mode::endWin, &GameManager::IsWon},
        {"SetModeLose", Mode::endLose, &GameManager::IsLose},
        {"SetModeLoading", Mode::loading, &GameManager::IsLoading},
        {"SetModeStarting", Mode::game_starting, &GameManager::IsStarting},
        {"SetModePlay", Mode::play, &GameManager::IsPlaying},
        {"SetModeWon", Mode::endWin, &GameManager::IsWon},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(m.Invoke(c.operation)) << c.operation;
        EXPECT_EQ(m._mode, c.mode) << c.operation;
        EXPECT_TRUE((m.*c.flag)()) << c.operation;
    }
    EXPECT_FALSE(m.Invoke("NoSuchOperation"));
}

class RestartTest : public GameFlowTest {
protected:
    void SetUp() override {
        // The first build below does not go through this loader, so loads records reloads alone.
        // Parts must be replaced here because a reload destroys the objects it pointed at.
        scene.SetSceneLoader([this](th::Scene& s, int index) {
            loads.push_back(index);
            parts = test::BuildGameScene(s);
        });
        parts = test::BuildGameScene(scene);
        scene.Frame(kFrame);
    }
    test::GameScene parts;
    std::vector<int> loads;
};

TEST_F(RestartTest, TheRestartButtonReloadsTheLevelAndEveryManagerRegistersAgain) {
    parts.manager->OnPlayerDeath();
    test::RunFor(scene, 1.1);
    th::Entity* oldManager = &parts.manager->GetEntity();
    // The reference compares equal to null once its entity is destroyed, while the plain pointer
    // would dangle. It has to be taken before the reload overwrites parts.
    th::Ref<th::Entity> oldRef(oldManager);

    th::Entity* screen = parts.ui->LevelFailedUI.Get();
    ASSERT_TRUE(screen->ActiveInHierarchy());
    screen->FindChild("RestartButton")->GetComponent<th::Button>()->Press();
    scene.Frame(kFrame);

    EXPECT_EQ(loads, std::vector<int>{0});
    EXPECT_EQ(oldRef, nullptr);
    EXPECT_EQ(th::Settings::Instance.Get(), parts.settings);
    EXPECT_EQ(GameManager::Instance.Get(), parts.manager);
    EXPECT_EQ(th::UIManager::Instance.Get(), parts.ui);
    EXPECT_EQ(th::PlayersGenerator::Instance.Get(), parts.generator);
    // The reload took place in the frame before. This one runs the starts of the new objects,
    // which set the mode and spawn the player.
    scene.Frame(kFrame);
    EXPECT_EQ(parts.manager->_mode, Mode::play);
    EXPECT_EQ(parts.playerRoot->ChildCount(), 1u);
    EXPECT_FALSE(parts.ui->LevelFailedUI->ActiveSelf());
    EXPECT_TRUE(parts.ui->IngameUI->ActiveSelf());
}

TEST_F(RestartTest, RestartCancelsEveryTweenSoNoOldCompletionRunsInTheNewLevel) {
    bool ran = false;
    // Due at 0.5 s. The reload comes in the next frame, and the run of one second afterwards
    // passes the due time, so a surviving call would set the flag. The flag is a local, but it
    // outlives the whole run.
    th::GetTweens(scene).DelayedCall(0.5f, [&] { ran = true; });
    auto* reload = parts.ui->GetEntity().GetComponent<th::ReloadScene>();
    ASSERT_TRUE(reload->Invoke("RestartGame"));
    scene.Frame(kFrame);
    test::RunFor(scene, 1.0);
    EXPECT_FALSE(ran);
}

TEST_F(RestartTest, RestartingDoesNotLowerTheStoredLevel) {
    parts.manager->OnLevelCompleted();
    parts.ui->GetEntity().GetComponent<th::ReloadScene>()->RestartGame();
    // One frame for the reload and one for the starts of the new level, so the level number is
    // read after both had their chance to change it.
    scene.Frame(kFrame);
    scene.Frame(kFrame);
    EXPECT_EQ(th::Player::Instance().CurrentLevel(), 2);
}

}  // namespace
