/*
 * Holds the JSON dump of components, entities and whole scenes to exact expected values, and
 * checks entity queries, the state hash and the event log as well. The dump tests share a fixture
 * that loads the level file into a new scene, and they compare its tuning record with one expected
 * text: directly, after a round trip through the loader, and after cloning. Both sides are
 * compared as parsed JSON, so key order and spacing in the expected texts do not matter. The other
 * tests build small scenes of their own in code.
 */
#include "engine/level/StateDump.h"

#include <gtest/gtest.h>

#include "FixtureComponents.h"
#include "LevelTestSupport.h"
#include "engine/core/EventLog.h"
#include "engine/core/Scene.h"
#include "engine/graphics/MeshRenderer.h"
#include "engine/level/EntityQuery.h"
#include "engine/level/LevelLoader.h"
#include "engine/level/StateHash.h"

namespace th {
namespace {

using fixture::FixtureAllFields;

// What the fixture's tuning record holds, as a dump writes it: enums by name, colours as four
// numbers, references as paths, "path#Type" and "@Template".
const char* const kTuningDump = R"({
  "enabled": true, "flag": true, "count": -3, "speed": 2.5, "text": "wood \"and\" stone",
  "size2": [1, 2], "offset": [0.5, 0.25, -1], "extents": [1, 2, 3, 4], "tint": [1, 0.5019608, 0, 1],
  "turn": [0, 0, 0, 1], "mood": "game_starting",
  "other": "/Level/Sites/Site1",
  "anyTarget": "/Level/Sites/Site2#FixtureTarget",
  "target": "/Level/Trees/Tree2#FixtureTarget",
  "row": {"level": 2, "damage": 1, "prefab": "@Tree"},
  "rows": [{"level": 1, "damage": 0.5, "prefab": "@Tower"}, {"level": 2, "damage": 1, "prefab": null}],
  "links": ["/Level/Trees/Tree2/Top", null, "@Tower/Top"],
  "numbers": [1, 2, 3]
})";

// GoogleTest makes a new fixture object for each test, so entities added by one test cannot upset
// the entity count in another.
struct DumpTest : testing::Test {
    Scene scene;
    std::string error;
    // A fatal failure here skips the test body, so Tuning never looks for its entity in a level
    // that failed to load.
    void SetUp() override { ASSERT_TRUE(LoadLevel(scene, test::FixtureLevel(), {}, &error)) << error; }
    Component& Tuning(Scene& s) { return *s.FindByPath("/Level/Tuning")->GetComponent<FixtureAllFields>(); }
};

TEST_F(DumpTest, ADumpWritesEveryFieldKindAsLevelDataWritesIt) {
    EXPECT_EQ(DumpComponent(Tuning(scene)), nlohmann::json::parse(kTuningDump));
}

TEST_F(DumpTest, LoadingADumpGivesTheSameDumpBack) {
    // The fixture level with its tuning record replaced by the record's own dump.
    nlohmann::json level = nlohmann::json::parse(test::ReadFile(test::FixtureLevel()), nullptr, true, true);
    nlohmann::json dumped = DumpComponent(Tuning(scene));
    // A dump holds the fields but not the component's type, which a level record has to name.
    dumped["type"] = "FixtureAllFields";
    // Relies on the tuning record being the first component of a child of the level's first
    // entity.
    for (auto& child : level["entities"][0]["children"])
        if (child["name"] == "Tuning") child["components"][0] = dumped;
    Scene again;
    LoadOptions options;
    // The level arrives as text, so the folder holding its templates is given explicitly.
    options.assetsDir = test::FixtureAssets();
    ASSERT_TRUE(LoadLevelFromText(again, "levels/again.json", level.dump(), options, &error)) << error;
    EXPECT_EQ(DumpComponent(Tuning(again)), nlohmann::json::parse(kTuningDump));
}

TEST_F(DumpTest, ACloneDumpsLikeItsSourceWithInsideReferencesMovedToTheCopy) {
    Entity* copy = scene.Instantiate(*scene.FindByPath("/Level"));
    // References are dumped as paths, so the new name shows up in each one that points inside the
    // copy.
    copy->SetName("Copy");
    std::string expected = nlohmann::json::parse(kTuningDump).dump();
    // The opening quote limits the match to strings that start with the path, and 8 is the length
    // of quote plus /Level/. So "/Level/Sites/Site1" becomes "/Copy/Sites/Site1", while null and
    // "@Tower/Top" stay as they are.
    for (size_t at; (at = expected.find("\"/Level/")) != std::string::npos;) expected.replace(at, 8, "\"/Copy/");
    EXPECT_EQ(DumpComponent(*copy->FindChild("Tuning")->GetComponent<FixtureAllFields>()), nlohmann::json::parse(expected));
    EXPECT_EQ(DumpComponent(Tuning(scene)), nlohmann::json::parse(kTuningDump)) << "the source is untouched";
}

TEST_F(DumpTest, AnEntityDumpsItsPlaceAndComponents) {
    EXPECT_EQ(DumpEntity(*scene.FindByPath("/Level/Sites/Site1")), nlohmann::json::parse(R"({
        "path": "/Level/Sites/Site1", "name": "Site1", "layer": 7, "active": true, "position": [4, 0, -2],
        "components": {"FixtureTarget": {"enabled": true, "hp": 50}}})"));
    // Two components of one type need separate keys: the first keeps the plain type name and the
    // second gets #2. The FixtureOther between them is filtered out and does not affect the
    // numbering.
    Entity* twice = scene.CreateEntity("Twice");
    twice->AddComponent<fixture::FixtureTarget>()->hp = 1;
    twice->AddComponent<fixture::FixtureOther>();
    twice->AddComponent<fixture::FixtureTarget>()->hp = 2;
    nlohmann::json dump = DumpEntity(*twice, {"FixtureTarget"});
    EXPECT_EQ(dump["components"], nlohmann::json::parse(R"({"FixtureTarget": {"enabled": true, "hp": 1},
                                                            "FixtureTarget#2": {"enabled": true, "hp": 2}})"));
}

std::vector<std::string> Paths(const nlohmann::json& entities) {
    std::vector<std::string> paths;
    for (auto& e : entities) paths.push_back(e["path"]);
    return paths;
}

TEST_F(DumpTest, FiltersChooseEntitiesByComponentTypeOrByName) {
    nlohmann::json all = DumpScene(scene);
    EXPECT_EQ(all.size(), 20u);
    EXPECT_EQ(all[0]["path"], "/Level");
    EXPECT_EQ(all[1]["path"], "/Level/Sites") << "scene order is depth first";

    nlohmann::json byType = DumpScene(scene, {{"FixtureTarget"}, {}});
    EXPECT_EQ(Paths(byType), (std::vector<std::string>{"/Level/Sites/Site1", "/Level/Sites/Site2", "/Level/Trees/Tree1",
                                                       "/Level/Trees/Tree2", "/Level/Trees/OldTree"}));
    EXPECT_EQ(byType[2]["components"].size(), 1u) << "only the types asked for";

    // The two lists add up: an entity is kept if either its type or its name fits. Tree* matches
    // the group Trees too, but OldTree comes in only by its component. The result stays in scene
    // order, not filter order.
    nlohmann::json byName = DumpScene(scene, {{"FixtureTarget"}, {"Tree*", "/Level/Camera"}});
    EXPECT_EQ(Paths(byName), (std::vector<std::string>{"/Level/Sites/Site1", "/Level/Sites/Site2", "/Level/Trees",
                                                       "/Level/Trees/Tree1", "/Level/Trees/Tree2", "/Level/Trees/OldTree",
                                                       "/Level/Camera"}));
    // Entry 3 is Tree1, which fits both lists; the name match wins over the type filter.
    EXPECT_EQ(byName[3]["components"].size(), 2u) << "a named entity shows all its components";
}

TEST(EntityQuery, PatternsMatchAnyRunOfCharactersAtTheStars) {
    struct Case {
        const char* pattern;
        const char* name;
        bool matches;
    };
    // The whole name must match, not just a part. In K*T*r the stars take "ing" and "owe" of
    // KingTower, but the last s of KingTowers is left over. A star may also take nothing.
    const Case cases[] = {{"Player*", "Player(Clone)", true}, {"Player*", "Player", true}, {"Player*", "APlayer", false},
                          {"*Tower*", "KingTower", true},      {"K*T*r", "KingTower", true}, {"K*T*r", "KingTowers", false},
                          {"Site1", "Site1", true},            {"Site1", "Site10", false},   {"*", "", true}};
    for (const Case& c : cases) EXPECT_EQ(MatchesPattern(c.pattern, c.name), c.matches) << c.pattern << " / " << c.name;
}

TEST(EntityQuery, APatternNamesTheFirstActiveMatchBeforeInactiveOnes) {
    Scene scene;
    Entity* sleeping = scene.CreateEntity("Enemy1");
    sleeping->SetActive(false);
    Entity* awake = scene.CreateEntity("Enemy2");
    EXPECT_EQ(FindEntity(scene, "Enemy*"), awake);
    awake->SetActive(false);
    EXPECT_EQ(FindEntity(scene, "Enemy*"), sleeping);
    // A path names one entity exactly, so it is found even while inactive.
    EXPECT_EQ(FindEntity(scene, "/Enemy2"), awake);
    EXPECT_EQ(FindEntity(scene, "Boss*"), nullptr);
}

TEST(EventLog, EntriesCarryTheSceneUnscaledTime) {
    Scene scene;
    // At half speed, scaled time would give 0.125 and 0.25 instead of the 0.25 and 0.5 expected
    // below.
    scene.GetTime().timeScale = 0.5f;
    scene.Frame(0.25f);
    GetEventLog(scene).Record("banner", "BATTLE!");
    scene.Frame(0.25f);
    scene.GetSystem<EventLog>().Record("floating_text", "+5");
    ASSERT_EQ(GetEventLog(scene).Entries().size(), 2u);
    EXPECT_DOUBLE_EQ(GetEventLog(scene).Entries()[0].time, 0.25);
    EXPECT_DOUBLE_EQ(GetEventLog(scene).Entries()[1].time, 0.5);
    EXPECT_EQ(GetEventLog(scene).Entries()[1].kind, "floating_text");
}

TEST(StateHash, FieldsThatOnlySayHowThingsAreDrawnAreDumpedButNotHashed) {
    Scene scene;
    MeshRenderer* mesh = scene.CreateEntity("Crate")->AddComponent<MeshRenderer>();
    const uint64_t before = StateHash(scene);
    mesh->castShadows = false;
    EXPECT_EQ(StateHash(scene), before) << "whether a mesh casts a shadow is drawing only";
    EXPECT_EQ(DumpComponent(*mesh)["castShadows"], false) << "a dump still writes it";
    EXPECT_FALSE(DumpComponent(*mesh, false).contains("castShadows"));
    // Guards against a hash that stays equal merely because it ignores the mesh altogether.
    mesh->size.y = 2;
    EXPECT_NE(StateHash(scene), before) << "the mesh's other fields are hashed as before";
}

TEST(EventLog, ALongRunKeepsTheNewestEntriesAndCountsEveryOne) {
    Scene scene;
    EventLog& log = GetEventLog(scene);
    // Five entries too many push out numbers 0 to 4, so the oldest one left is number 5. EndIndex
    // is one past the newest.
    for (size_t i = 0; i < EventLog::kCapacity + 5; ++i) log.Record("floating_text", "MAX " + std::to_string(i));
    ASSERT_EQ(log.Entries().size(), EventLog::kCapacity);
    EXPECT_EQ(log.FirstIndex(), 5u);
    EXPECT_EQ(log.EndIndex(), EventLog::kCapacity + 5);
    EXPECT_EQ(log.Entries().front().text, "MAX 5");
    // A reader that took everything lets it go; numbering goes on.
    log.DropBefore(log.EndIndex());
    EXPECT_TRUE(log.Entries().empty());
    log.Record("banner", "BATTLE!");
    // The new entry takes the next number rather than 0, so a reader can keep its position across
    // drops.
    EXPECT_EQ(log.FirstIndex(), EventLog::kCapacity + 5);
    EXPECT_EQ(log.Entries().size(), 1u);
}

TEST(EventLog, BrokenBytesInATextAreReplaced) {
    Scene scene;
    // The byte FF cannot occur in UTF-8, and nlohmann's dump throws on invalid UTF-8 by default.
    // The log stores the replacement character U+FFFD, bytes EF BF BD, in its place.
    GetEventLog(scene).Record("log", "bad \xFF byte");
    EXPECT_EQ(GetEventLog(scene).Entries()[0].text, "bad \xEF\xBF\xBD byte");
    EXPECT_NO_THROW(nlohmann::json(GetEventLog(scene).Entries()[0].text).dump());
}

}  // namespace
}  // namespace th
