/*
 * Checks the balance report against a small wave scene that is stepped frame by frame. The fixture
 * builds a wave of three enemies, Run advances the scene and lets the report observe after each
 * frame, and Released hands the tests the spawned enemies so that they can strike them directly.
 * Two tests follow a wave to its end, one by clearing it and one by felling the king tower; the
 * other two write the results to disk and read them back.
 */
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/BalanceReport.h"
#include "app/ReportPlot.h"
#include "defence/KingTower.h"
#include "enemies/KillTally.h"
#include "support/WaveScene.h"

namespace {

using th::BalanceReport;
using th::EnemyController;
constexpr float kFrame = 1.0f / 60;

// The order of the members matters: they are built from top to bottom and destroyed in reverse, so
// the scene exists before the wave parts and the report that are made from it, and outlives them.
class BalanceReportTest : public testing::Test {
protected:
    test::TempPrefs prefs;
    th::Scene scene;
    test::WaveScene parts = test::BuildWaveScene(scene, 1, 3);
    BalanceReport report{scene};

    void SetUp() override {
        // A wave of two unarmed enemies and one armed one.
        th::Entity* armed = scene.CreateTemplateEntity("Armed");
        armed->SetLayer(13);
        armed->AddComponent<EnemyController>()->enemyType = th::EnemyType::weapon;
        th::EnamyWave wave = test::MakeWave(parts, 0.1f, 3);
        // Swaps the template in the second of the three slots, which gives the two noWeapon and
        // one weapon that the first test expects.
        wave.enemies[1].Mob = armed;
        parts.waves->wave.push_back(wave);
    }
    // Observes after the frame, so the report sees the state that frame left behind. The loop
    // tests the time before stepping: Run(kFrame) is exactly one frame.
    void Run(double seconds) {
        for (double t = 0; t < seconds; t += kFrame) {
            scene.Frame(kFrame);
            report.Observe();
        }
    }
    // Lists the enemies in child order. A child without an EnemyController would appear as null.
    std::vector<EnemyController*> Released() {
        std::vector<EnemyController*> out;
        for (size_t i = 0; i < parts.enemyRoot->ChildCount(); ++i)
            out.push_back(parts.enemyRoot->Child(i)->GetComponent<EnemyController>());
        return out;
    }
};

TEST_F(BalanceReportTest, AWaveRowCountsItsKindsAndWhoDealtEachKillingBlowOnce) {
    Run(1);
    parts.waves->StartSpawn();
    Run(1);
    std::vector<EnemyController*> enemies = Released();
    ASSERT_EQ(enemies.size(), 3u);
    th::DamageEnemy(*enemies[0], 1000, {0, 0, 1}, th::KillSource::Tower);
    th::DamageEnemy(*enemies[1], 1000, {0, 0, 1}, th::KillSource::Player);
    // Blows on the dead count for nobody; a blow that does not kill counts neither.
    th::DamageEnemy(*enemies[0], 1000, {0, 0, 1}, th::KillSource::Player);
    // One point leaves the third enemy alive, so its kill goes to the tower blow that follows: two
    // kills for the towers and one for the player.
    th::DamageEnemy(*enemies[2], 1, {0, 0, 1}, th::KillSource::Player);
    th::DamageEnemy(*enemies[2], 1000, {0, 0, 1}, th::KillSource::Tower);
    // Steps single frames, 3600 at most or one minute of game time, so a wave that does not end
    // fails the assertion below instead of hanging the test.
    for (int i = 0; i < 60 * 60 && parts.waves->IsWaveActive(); ++i) Run(kFrame);
    ASSERT_FALSE(parts.waves->IsWaveActive());
    Run(1);

    ASSERT_EQ(report.Waves().size(), 1u);
    const BalanceReport::Wave& row = report.Waves()[0];
    EXPECT_TRUE(row.cleared);
    EXPECT_EQ(row.number, 1);
    EXPECT_EQ(row.enemies, 3);
    EXPECT_EQ(row.kinds, (std::map<std::string, int>{{"noWeapon", 2}, {"weapon", 1}}));
    EXPECT_EQ(row.killedByTowers, 2u);
    EXPECT_EQ(row.killedByPlayer, 1u);
    // The wave was started after Run(1), hence a start near 1 s. The killing blows came only after
    // another Run(1), so the end lies more than a second later.
    EXPECT_NEAR(row.start, 1, 2 * kFrame);
    EXPECT_GT(row.end, row.start + 1);
    EXPECT_EQ(report.WavesSurvived(), 1);
    EXPECT_FALSE(report.KingFell());

    report.Finish();
    nlohmann::json json = report.ToJson({{"seed", 1}});
    EXPECT_EQ(json["run"]["seed"], 1);
    EXPECT_EQ(json["summary"]["kingTower"], "survived");
    EXPECT_TRUE(json["summary"]["kingFellAt"].is_null());
    EXPECT_EQ(json["waves"][0]["reachedKing"], 0);
    const nlohmann::json& series = json["series"];
    const size_t samples = series["t"].size();
    EXPECT_GE(samples, 4u);
    // Each column is matched to the times in "t" by index, so a shorter or longer one would pair
    // values with the wrong moments.
    for (const char* column : {"kingHp", "wood", "stone", "gold", "enemiesAlive"})
        EXPECT_EQ(series[column].size(), samples) << column;
    // While the wave ran, its enemies showed as alive.
    int most = 0;
    for (int n : series["enemiesAlive"]) most = std::max(most, n);
    EXPECT_EQ(most, 3);
}

TEST_F(BalanceReportTest, TheKingTowersFallEndsTheRunningWavesRowAndTheReport) {
    th::Entity* kingRoot = scene.CreateTemplateEntity("KingTower");
    auto* king = kingRoot->AddComponent<th::KingTower>();
    scene.AdoptAsRoot(kingRoot);
    Run(1);
    // With a maximum of zero the blow below would do no damage, so the test stops here in that
    // case.
    ASSERT_GT(king->myMaxHP, 0);
    parts.waves->StartSpawn();
    Run(1);
    king->GetDamage(king->myMaxHP);
    Run(2);

    EXPECT_TRUE(report.KingFell());
    // Two one-second runs precede the blow, so the fall is expected at 2 s, give or take two
    // frames.
    EXPECT_NEAR(report.KingFellAt(), 2, 2 * kFrame);
    EXPECT_EQ(report.KingFellInWave(), 1);
    ASSERT_EQ(report.Waves().size(), 1u);
    EXPECT_FALSE(report.Waves()[0].cleared);
    EXPECT_EQ(report.Waves()[0].kingHpBefore, king->myMaxHP);
    EXPECT_EQ(report.Waves()[0].kingHp, 0);
    EXPECT_EQ(report.WavesSurvived(), 0);
    const size_t samples = report.Series().size();
    Run(2);
    EXPECT_EQ(report.Series().size(), samples);  // nothing is recorded after the fall

    nlohmann::json json = report.ToJson();
    EXPECT_EQ(json["summary"]["kingTower"], "fell");
    // A wave cut short has no such figures and reports null, unlike the cleared wave above, whose
    // reachedKing is a real 0.
    EXPECT_TRUE(json["waves"][0]["timeToClear"].is_null());
    EXPECT_TRUE(json["waves"][0]["reachedKing"].is_null());
}

TEST_F(BalanceReportTest, WritingGoesThroughATemporaryFileAndABadPathIsRefusedWithItsName) {
    Run(2);
    report.Finish();
    const std::filesystem::path dir = std::filesystem::path(testing::TempDir()) / "th_report_write";
    // Leftovers of an earlier run would upset the count of files further down.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "report.json").string();
    std::string error;
    ASSERT_TRUE(th::CheckWritable(path, "report", &error)) << error;
    ASSERT_TRUE(report.Write(path, {{"seed", 3}}, &error)) << error;
    std::ifstream in(path);
    // With exceptions turned off, malformed text comes back as a discarded value, which the next
    // line tests.
    nlohmann::json json = nlohmann::json::parse(in, nullptr, false);
    ASSERT_FALSE(json.is_discarded());
    EXPECT_EQ(json["run"]["seed"], 3);
    // Only the report itself is left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 1);

    // Two ways to fail: a file in a folder that does not exist, and a path that is itself a
    // folder.
    for (const std::string& bad : {(dir / "missing" / "r.json").string(), dir.string()}) {
        error.clear();
        EXPECT_FALSE(th::CheckWritable(bad, "report", &error)) << bad;
        EXPECT_NE(error.find(bad), std::string::npos) << error;
        // Cleared again so that the message of CheckWritable cannot pass for one from Write.
        error.clear();
        EXPECT_FALSE(report.Write(bad, {}, &error)) << bad;
        EXPECT_NE(error.find(bad), std::string::npos) << error;
    }
    std::filesystem::remove_all(dir);
}

// The PNG's own header says its size; a plot that cannot be written names its file.
TEST_F(BalanceReportTest, ThePlotIsAPngOfTheAskedSizeAndABadPathIsRefused) {
    Run(1);
    parts.waves->StartSpawn();
    Run(3);
    report.Finish();
    const std::filesystem::path file = std::filesystem::path(testing::TempDir()) / "th_report_plot.png";
    std::string error;
    ASSERT_TRUE(th::DrawReportPlot(report, {{"seed", 2}, {"simulatedSeconds", 4}}, file.string(), &error, 800, 450))
        << error;
    std::ifstream in(file, std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // In a PNG an 8-byte signature and the 8-byte head of the first chunk come before the width at
    // 16 and the height at 20, so 24 bytes hold all that is read here.
    ASSERT_GT(bytes.size(), 24u);
    EXPECT_EQ(std::string(bytes.begin() + 1, bytes.begin() + 4), "PNG");
    // Joins four bytes, highest first: 0, 0, 3, 32 gives 3 * 256 + 32 = 800.
    auto be32 = [&](size_t at) { return bytes[at] << 24 | bytes[at + 1] << 16 | bytes[at + 2] << 8 | bytes[at + 3]; };
    EXPECT_EQ(be32(16), 800);
    EXPECT_EQ(be32(20), 450);
    std::filesystem::remove(file);

    const std::string bad = (std::filesystem::path(testing::TempDir()) / "missing" / "p.png").string();
    EXPECT_FALSE(th::DrawReportPlot(report, {}, bad, &error));
    EXPECT_NE(error.find(bad), std::string::npos) << error;
}

}  // namespace
