/*
 * Follows coins from the burst at a spawner to the gold they pay: the magnet turns near coins
 * homing, the pick-up volume takes them and the manager's gold rises. The fixture puts the volumes
 * on the player template and the coin template on the spawners while the scene is being built,
 * runs some frames, then notes the starting gold so that later sums are differences. Simulated
 * time is advanced in steps that fall just before or just after 0.75 s, the age from which a coin
 * can be taken. Coins are destroyed when taken or expired, so tests that outlive them hold a Ref
 * instead of reading a plain pointer.
 */
#include <vector>

#include <gtest/gtest.h>

#include <glm/geometric.hpp>

#include "economy/Coin.h"
#include "economy/CoinCollector.h"
#include "economy/CoinMagnet.h"
#include "economy/CoinSpawner.h"
#include "engine/physics/BoxCollider.h"
#include "engine/physics/SphereCollider.h"
#include "enemies/EnemyScene.h"
#include "support/GameScene.h"

namespace {

using th::Coin;

// The enemies' game scene whose player carries the coin pick-up volume (on its CoinCollector
// point) and the magnet, with a coin template like the level's on the enemy template's spawner
// and on a stand-in for placing single coins.
class CoinTest : public testing::Test {
protected:
    void SetUp() override {
        // The volumes must be on the player template before the player is made from it; the radius
        // of 3 and the speed of 2 set here are the numbers the distances and times in the tests
        // are worked out from.
        parts = test::BuildEnemyScene(scene, [&](test::EnemyScene& p) {
            p.settings->SkipLoading = true;
            p.settings->CoinMagnetRadius = 3;
            p.settings->CoinFlySpeed = 2;
            p.ui->FloatingTextPF = test::BuildFloatingTextTemplate(scene);
            AddCoinVolumes(*p.playerTemplate);
            coinTemplate = BuildCoinTemplate();
            p.enemyTemplate->AddComponent<th::CoinSpawner>()->CoinTemplate = coinTemplate;
        });
        th::Entity* enemy = scene.CreateEntity("Spawner");
        spawner = enemy->AddComponent<th::CoinSpawner>();
        spawner->CoinTemplate = coinTemplate;
        test::RunFor(scene, 0.1);
        player = th::PlayerController::Instance.Get();
        ASSERT_NE(player, nullptr);
        // Taken after the first frames, so gold present from the start never counts as earned.
        startGold = parts.manager->CurrentGold;
    }

    // The template must already have a CoinCollector child, as its pointer is used without a
    // check. The magnet gets a child and a trigger of its own, so its radius can differ from the
    // pick-up radius.
    void AddCoinVolumes(th::Entity& playerTemplate) {
        th::Entity* collector = playerTemplate.FindChild("CoinCollector");
        collector->SetLocalPosition({0, 0.1f, 0});
        auto* pickUp = collector->AddComponent<th::SphereCollider>();
        pickUp->isTrigger = true;
        // Together with the coin's own 0.3 sphere this touches coins up to 1.0 away: one placed at
        // 0.8 is inside, one at 1.5 has to be drawn in first.
        pickUp->radius = 0.7f;
        collector->AddComponent<th::CoinCollector>();
        th::Entity* magnet = scene.CreateTemplateEntity("CoinMagnet", &playerTemplate);
        auto* volume = magnet->AddComponent<th::SphereCollider>();
        volume->isTrigger = true;
        volume->radius = 0.1f;  // the magnet sets its own radius
        magnet->AddComponent<th::CoinMagnet>();
    }

    // The rigid body and the trigger sit on the root while the Coin component sits on the Model
    // child. That is why tests reach the moving part through the component's parent or myParent.
    th::Entity* BuildCoinTemplate() {
        th::Entity* root = scene.CreateTemplateEntity("Coin");
        root->SetLayer(th::kCoinLayer);
        auto* body = root->AddComponent<th::Rigidbody>();
        body->freezeRotation = true;
        auto* sphere = root->AddComponent<th::SphereCollider>();
        sphere->isTrigger = true;
        sphere->radius = 0.3f;
        th::Entity* solid = scene.CreateTemplateEntity("Body", root);
        solid->SetLayer(18);
        solid->AddComponent<th::BoxCollider>()->size = {0.3f, 0.3f, 0.08f};
        scene.CreateTemplateEntity("Model", root)->AddComponent<Coin>();
        return root;
    }

    // Searches the scene afresh on each call, so a coin that was taken drops out of the count. The
    // template is not counted: three spawned coins give a size of three.
    std::vector<Coin*> Coins() {
        std::vector<Coin*> coins;
        scene.FindComponents(coins);
        return coins;
    }
    glm::vec3 CollectorPoint() { return player->CoinCollectorObject->Position(); }
    // Spawns one coin lying still at `position` (no gravity, no throw), so only the magnet moves it.
    Coin* PlaceCoin(glm::vec3 position) {
        spawner->SpawnCoins(position, {0, 0, 1}, 1);
        // Relies on the search listing the newest coin last; with another order an older coin
        // would be returned and stopped.
        Coin* coin = Coins().back();
        auto* body = coin->GetEntity().Parent()->GetComponent<th::Rigidbody>();
        // A spawned coin starts with an upward throw of 5 to 10, so both gravity and velocity have
        // to be cleared for it to stay at its place.
        body->SetUseGravity(false);
        body->SetVelocity({0, 0, 0});
        return coin;
    }
    float Gold() { return parts.manager->CurrentGold - startGold; }

    test::TempPrefs prefs;
    th::Scene scene;
    test::EnemyScene parts;
    th::Entity* coinTemplate = nullptr;
    th::CoinSpawner* spawner = nullptr;
    th::PlayerController* player = nullptr;
    float startGold = 0;
};

TEST_F(CoinTest, AKillBurstsTheCoinsAtTheGivenPointUpwardAndAsideAtTheSceneRoot) {
    glm::vec3 at{6, 0.15f, 6};
    spawner->SpawnCoins(at, {1, 0, 0}, 3);
    std::vector<Coin*> coins = Coins();
    ASSERT_EQ(coins.size(), 3u);
    for (Coin* coin : coins) {
        th::Entity* root = coin->GetEntity().Parent();
        EXPECT_EQ(root->Parent(), nullptr);
        EXPECT_EQ(root->Layer(), th::kCoinLayer);
        EXPECT_NEAR(glm::length(root->Position() - at), 0, 1e-5f);
        glm::vec3 v = root->GetComponent<th::Rigidbody>()->Velocity();
        // The throw is random within 5 to 10 upward and 2.5 to either side on each flat axis, so
        // the bounds are tested, with a little slack for rounding.
        EXPECT_GE(v.y, 5 - 1e-3f);
        EXPECT_LE(v.y, 10 + 1e-3f);
        EXPECT_LE(std::abs(v.x), 2.5f + 1e-3f);
        EXPECT_LE(std::abs(v.z), 2.5f + 1e-3f);
    }
    test::RunFor(scene, 0.1);
    // Even the slowest throw of 5 covers about 0.5 in 0.1 s before gravity takes its share, which
    // leaves room above 0.3.
    for (Coin* coin : coins) EXPECT_GT(coin->GetEntity().Position().y, at.y + 0.3f);

    // A count of zero or below must spawn nothing and leave the three earlier coins alone.
    spawner->SpawnCoins(at, {1, 0, 0}, 0);
    spawner->SpawnCoins(at, {1, 0, 0}, -2);
    EXPECT_EQ(Coins().size(), 3u);
}

TEST_F(CoinTest, AKilledEnemyDropsItsKillCoinsAboveItselfAndTheyPassThePlayerUntakenAtFirst) {
    // Set in each row, so the result does not depend on which row the enemy's type reads.
    for (auto& row : parts.settings->Params) row.KillCoins = 3;
    parts.enemyTemplate->GetComponent<th::EnemyController>()->enemyType = th::EnemyType::noWeapon;
    // The soldier stands where the player does: its coins burst up through the pick-up volume.
    glm::vec3 feet = player->GetEntity().Position() - glm::vec3(0, 1, 0);
    th::Entity* enemy = scene.Instantiate(*parts.enemyTemplate, feet, glm::quat(1, 0, 0, 0));
    // Gives the new enemy one frame to set itself up before it is hit.
    scene.Frame(1.0f / 60);
    enemy->GetComponent<th::EnemyController>()->GetDamage(1000, {0, 0, 1});
    std::vector<Coin*> coins = Coins();
    ASSERT_EQ(coins.size(), 3u);
    for (Coin* coin : coins)
        EXPECT_NEAR(glm::length(coin->GetEntity().Parent()->Position() - (feet + glm::vec3(0, 0.15f, 0))), 0, 1e-4f);
    test::RunFor(scene, 0.7);
    EXPECT_EQ(Coins().size(), 3u);
    EXPECT_FLOAT_EQ(Gold(), 0);
    test::RunFor(scene, 5);  // they fall back into the magnet's reach and come to the player
    EXPECT_TRUE(Coins().empty());
    EXPECT_FLOAT_EQ(Gold(), 3);
}

TEST_F(CoinTest, ACoinInsideThePickUpVolumeIsNotTakenDuringItsFirstThreeQuartersOfASecond) {
    // Inside the pick-up volume, clear of the player's own capsule.
    PlaceCoin(CollectorPoint() + glm::vec3(0.8f, 0, 0));
    PlaceCoin(CollectorPoint() + glm::vec3(0, 0, -0.8f));
    // At 0.7 s the coins are still too young; the further 0.15 s brings them to 0.85 s, past the
    // 0.75 s limit.
    test::RunFor(scene, 0.7);
    EXPECT_EQ(Coins().size(), 2u);
    EXPECT_FLOAT_EQ(Gold(), 0);
    test::RunFor(scene, 0.15);
    EXPECT_TRUE(Coins().empty());
    EXPECT_FLOAT_EQ(Gold(), 2);
}

TEST_F(CoinTest, TheMagnetCatchesACoinInItsRadiusOnceItsColliderIsOnAndFliesItAfterThePlayer) {
    // With a magnet radius of 3 the coin at 2.5 is inside; the one at 4.0 stays outside even when
    // its own 0.3 radius is added.
    Coin* near = PlaceCoin(CollectorPoint() + glm::vec3(2.5f, 0, 0));
    Coin* far = PlaceCoin(CollectorPoint() + glm::vec3(0, 0, 4.0f));
    test::RunFor(scene, 0.7);
    EXPECT_FALSE(near->movingToPlayer);
    test::RunFor(scene, 0.1);
    EXPECT_TRUE(near->movingToPlayer);
    EXPECT_FALSE(far->movingToPlayer);
    auto* body = near->myParent->GetComponent<th::Rigidbody>();
    EXPECT_FALSE(body->useGravity);

    // CoinFlySpeed 2: one second closes two of the 2.5 units.
    float before = glm::length(near->myParent->Position() - CollectorPoint());
    // Half a second at speed 2 should close 1.0 unit.
    test::RunFor(scene, 0.5);
    float after = glm::length(near->myParent->Position() - CollectorPoint());
    EXPECT_NEAR(before - after, 1.0f, 0.1f);

    // The player runs off sideways; the coin turns after it instead of flying on.
    th::Ref<Coin> nearRef = near;
    scene.GetSystem<th::Input>().SetScriptedJoystick(glm::vec2(0, -1));
    test::RunFor(scene, 0.5);
    scene.GetSystem<th::Input>().SetScriptedJoystick(glm::vec2(0, 0));
    glm::vec3 toPlayer = CollectorPoint() - nearRef->myParent->Position();
    // A dot product above 0.95 means the coin faces within about 18 degrees of the player.
    EXPECT_GT(glm::dot(glm::normalize(nearRef->myParent->Forward()), glm::normalize(toPlayer)), 0.95f);
    test::RunFor(scene, 3);
    EXPECT_EQ(nearRef, nullptr);
    EXPECT_FLOAT_EQ(Gold(), 1);
    EXPECT_FALSE(far->movingToPlayer);
}

TEST_F(CoinTest, EveryCollectedCoinAddsExactlyGoldPerCoinWithOneFloatingText) {
    struct Case {
        float goldPerCoin;
        const char* text;
    };
    for (Case c : {Case{1, "+1"}, Case{2.5f, "+2.5"}}) {
        parts.settings->GoldPerCoin = c.goldPerCoin;
        // Marks where this round's texts begin in the list, so those of the earlier round are not
        // compared.
        size_t textsBefore = test::FloatingTexts(scene).size();
        float goldBefore = Gold();
        // At 1.5 the coins lie outside the pick-up reach of 1.0 but inside the magnet's 3. After
        // 0.75 s they need roughly 0.25 s at speed 2 to get there, well within the 2.5 s run.
        for (int i = 0; i < 3; ++i) PlaceCoin(CollectorPoint() + glm::vec3(0.1f * i, 0, 1.5f));
        test::RunFor(scene, 2.5);
        EXPECT_TRUE(Coins().empty()) << c.text;
        EXPECT_FLOAT_EQ(Gold() - goldBefore, 3 * c.goldPerCoin);
        std::vector<std::string> texts = test::FloatingTexts(scene);
        EXPECT_EQ(std::vector<std::string>(texts.begin() + textsBefore, texts.end()),
                  std::vector<std::string>(3, c.text));
    }
}

TEST_F(CoinTest, CoinsLyingWhenAWaveStartsStopAndVanishButLaterOnesAreCollected) {
    Coin* homing = PlaceCoin(CollectorPoint() + glm::vec3(2.5f, 0, 0));
    Coin* lying = PlaceCoin(CollectorPoint() + glm::vec3(0, 0, 5));
    // The homing coin has flown for about a quarter of a second by now and is still some 2 units
    // away, so it has not been taken yet.
    test::RunFor(scene, 1.0);
    ASSERT_TRUE(homing->movingToPlayer);
    th::Ref<Coin> homingRef = homing, lyingRef = lying;
    for (Coin* coin : Coins()) coin->Dead();  // as the start of a wave does
    // Placed after the loop, so Dead() is not called on it and it can still be drawn in and paid.
    Coin* fresh = PlaceCoin(CollectorPoint() + glm::vec3(0, 0, 1.5f));
    th::Ref<Coin> freshRef = fresh;

    // Put the expiring coin into the pick-up volume: it can no longer be taken, nor does it move.
    glm::vec3 stoppedAt = CollectorPoint() + glm::vec3(0.8f, 0, 0);
    homing->myParent->SetPosition(stoppedAt);
    test::RunFor(scene, 0.9);
    // Stops the test here if the coin is already gone, because the next lines read it through the
    // plain pointer. The coins vanish between 0.9 and 1.1 s after Dead().
    ASSERT_NE(homingRef, nullptr);
    EXPECT_FALSE(homing->movingToPlayer);
    EXPECT_NEAR(glm::length(homing->myParent->Position() - stoppedAt), 0, 1e-4f);
    test::RunFor(scene, 0.2);
    EXPECT_EQ(homingRef, nullptr);
    EXPECT_EQ(lyingRef, nullptr);
    EXPECT_FLOAT_EQ(Gold(), 1);  // the fresh coin only
    EXPECT_EQ(freshRef, nullptr);
}

}  // namespace
