/*
 * Loads levels from JSON and checks what comes out in a Scene: entities, components, resolved
 * references and templates, or the exact message when the load is refused. The tests on the
 * fixture share a scene member and a level file on disk; the others write small template files to
 * temporary assets and pass the level as text. Most faults are rows of one table, each loaded into
 * a fresh scene that must be empty again afterwards. The last test damages the fixture level place
 * by place and asks only that a refusal names the level file.
 */
#include "engine/level/LevelLoader.h"

#include <gtest/gtest.h>
#include <glm/gtc/epsilon.hpp>

#include "FixtureComponents.h"
#include "LevelTestSupport.h"
#include "engine/core/ComponentRegistry.h"
#include "engine/core/Scene.h"
#include "engine/graphics/MeshRenderer.h"
#include "engine/level/FieldReader.h"
#include "engine/level/TemplateLibrary.h"
#include "engine/ui/Button.h"

namespace th {
namespace {

using fixture::FixtureAllFields;
using fixture::FixtureOther;
using fixture::FixtureProbe;
using fixture::FixtureTable;
using fixture::FixtureTarget;

// Reads a manager (FixtureOther) at run time, as resource nodes read the tuning record.
class FixtureNeedsManager final : public Component {
    TH_COMPONENT(FixtureNeedsManager)
};
TH_REGISTER_COMPONENT(FixtureNeedsManager);
// Level and templates are both searched for the first type, but only the level's own entities can
// supply the second. ALevelLackingAManagerItsComponentsNeedIsRefused rests on this line: without
// it, its refused cases would load.
TH_REQUIRE_IN_LEVEL(FixtureNeedsManager, FixtureOther);

// Compares x, y and z separately with an absolute tolerance of 1e-4. Directions that come out of a
// rotation carry float rounding, so an exact comparison with {1, 0, 0} could fail by a tiny
// amount.
bool Near(glm::vec3 a, glm::vec3 b) { return glm::all(glm::epsilonEqual(a, b, 1e-4f)); }

// googletest builds a new object of this type for each test, so scene starts empty and error
// starts blank, whatever the test before it loaded.
struct FixtureLevelTest : testing::Test {
    Scene scene;
    std::string error;
    // Uses EXPECT because ASSERT macros compile only in functions that return void. A missing path
    // is reported with its text, and null goes back to the caller.
    Entity* At(const char* path) {
        Entity* e = scene.FindByPath(path);
        EXPECT_NE(e, nullptr) << path;
        return e;
    }
    // Returns void so that ASSERT_TRUE can be used here. A failed assertion leaves this function
    // only; the calling test body goes on after it.
    void Load(const LoadOptions& options = {}) {
        ASSERT_TRUE(LoadLevel(scene, test::FixtureLevel(), options, &error)) << error;
    }
};

TEST_F(FixtureLevelTest, EntitiesGetTheirPlacementLayerAndActivity) {
    Load();
    Entity* site1 = At("/Level/Sites/Site1");
    EXPECT_EQ(site1->Layer(), 7);
    EXPECT_TRUE(Near(site1->Position(), {4, 0, -2}));
    // The path lookup reaches a switched-off entity too, so Site2 can be found first and then seen
    // to be inactive.
    EXPECT_FALSE(At("/Level/Sites/Site2")->ActiveSelf());
    EXPECT_TRUE(Near(At("/Level/Trees/Tree1")->Position(), {1, 0, 10}));
    Entity* tree2 = At("/Level/Trees/Tree2");
    // A quarter turn about y takes +z to +x, so this also fixes that an entity without rotation
    // faces +z and that angles in the file are degrees.
    EXPECT_TRUE(Near(tree2->Forward(), {1, 0, 0})) << "rotation [0, 90, 0] turns forward to +x";
    EXPECT_TRUE(Near(tree2->LocalScale(), glm::vec3(1.5f)));
    // The expected direction is about (0, -0.707, 0.707): ahead and down in equal parts, which is
    // +z pitched 45 degrees towards the ground.
    EXPECT_TRUE(Near(At("/Level/Camera")->Forward(), glm::normalize(glm::vec3(0, -1, 1))));
    // The counterpart of the template check further down, where IsLive is false for a template
    // root.
    EXPECT_TRUE(site1->IsLive());
}

TEST_F(FixtureLevelTest, InstancesTakeTheirTemplateWithTheirOwnChanges) {
    Load();
    Entity* tree1 = At("/Level/Trees/Tree1");
    Entity* tree2 = At("/Level/Trees/Tree2");
    EXPECT_EQ(tree1->Layer(), 10);
    EXPECT_EQ(tree1->GetComponent<FixtureTarget>()->hp, 30);
    // The two trees differ in hp, 30 and 45, so a change made by one instance must stay out of its
    // sibling.
    EXPECT_EQ(tree2->GetComponent<FixtureTarget>()->hp, 45);
    // Channels are written as byte / 255, the scale of the loaded colour: 46, 139 and 87 are the
    // bytes that a level file would write as "#2e8b57".
    EXPECT_EQ(tree1->FindChild("Crown")->GetComponent<MeshRenderer>()->color, Color(46 / 255.f, 139 / 255.f, 87 / 255.f, 1));
    // The override renamed Tree2's crown and recoloured it; its shape still comes from the template.
    ASSERT_EQ(tree2->FindChild("Crown"), nullptr);
    // The renamed child is reached under its new name; the old name must find nothing, which shows
    // that the override changed the copied child and did not add a second one beside it.
    MeshRenderer* top = At("/Level/Trees/Tree2/Top")->GetComponent<MeshRenderer>();
    EXPECT_EQ(top->color, Color(1, 0, 0, 1));
    EXPECT_EQ(top->shape, MeshShape::Cone);
    // An instance of a variant template: the variant's changes over the base template.
    Entity* old = At("/Level/Trees/OldTree");
    EXPECT_EQ(old->GetComponent<FixtureTarget>()->hp, 80);
    // EXPECT_EQ compares without tolerance, so the loader has to arrive at the same number as this
    // division: 0x4d is 77, and 77 / 255 is about 0.302.
    EXPECT_EQ(old->FindChild("Crown")->GetComponent<MeshRenderer>()->color.g, 0x4d / 255.f);
    EXPECT_TRUE(Near(old->Position(), {5, 0, 10}));
}

TEST_F(FixtureLevelTest, TemplatesStayTemplateRootsAndEachCopyPointsIntoItself) {
    Load();
    Entity* tree = scene.FindTemplate("Tree");
    ASSERT_NE(tree, nullptr);
    EXPECT_FALSE(tree->IsLive());
    // Template files can list further template files, and those are loaded as well: Arrow reaches
    // the scene although the level does not list its file.
    EXPECT_NE(scene.FindTemplate("Arrow"), nullptr) << "listed by tower.json, not by the level";
    // The template is checked first because its copies are made from it. Its partner points at its
    // own Trunk, and each copy below must point at a Trunk of its own.
    EXPECT_EQ(tree->GetComponent<FixtureProbe>()->partner.Get(), tree->FindChild("Trunk"));
    Entity* tree1 = At("/Level/Trees/Tree1");
    EXPECT_EQ(tree1->GetComponent<FixtureProbe>()->partner.Get(), tree1->FindChild("Trunk"));
    // Copying at run time has to redirect inner references just as loading does. If partner were
    // copied unchanged, the clone would still point at the Trunk of the template.
    Entity* clone = scene.Instantiate(*tree);
    EXPECT_EQ(clone->GetComponent<FixtureProbe>()->partner.Get(), clone->FindChild("Trunk"));
    FixtureTable* table = At("/Level/Tower1")->GetComponent<FixtureTable>();
    ASSERT_EQ(table->levels.size(), 2u);
    // A reference to a template leads to the template root itself, not to a copy of it, so that
    // the table's owner can clone it later.
    EXPECT_EQ(table->levels[1].prefab.Get(), scene.FindTemplate("Arrow"));
}

TEST_F(FixtureLevelTest, ReferencesOfEveryFormResolve) {
    Load();
    auto* all = At("/Level/Tuning")->GetComponent<FixtureAllFields>();
    EXPECT_EQ(all->other.Get(), At("/Level/Sites/Site1"));
    EXPECT_EQ(all->anyTarget.Get(), At("/Level/Sites/Site2")->GetComponent<FixtureTarget>())
        << "a component reference naming an entity takes its first component of the field's type";
    EXPECT_EQ(all->target.Get(), At("/Level/Trees/Tree2")->GetComponent<FixtureTarget>());
    EXPECT_EQ(all->row.prefab.Get(), scene.FindTemplate("Tree"));
    EXPECT_EQ(all->rows[0].prefab.Get(), scene.FindTemplate("Tower"));
    // An empty reference is legal and loads as null without a message; only a reference that names
    // something missing is a fault.
    EXPECT_EQ(all->rows[1].prefab.Get(), nullptr);
    // A fatal check, since the three lines after it index the list and would read past its end if
    // it were shorter.
    ASSERT_EQ(all->links.size(), 3u);
    EXPECT_EQ(all->links[0].Get(), At("/Level/Trees/Tree2/Top"));
    EXPECT_EQ(all->links[1].Get(), nullptr);
    // A reference can go past a template's root to a child inside it: this one ends at Top within
    // Tower.
    EXPECT_EQ(all->links[2].Get(), scene.FindTemplate("Tower")->FindChild("Top"));
    Button* button = At("/Level/SpawnButton")->GetComponent<Button>();
    EXPECT_EQ(button->target.Get(), At("/Level/Trees/Tree1")->GetComponent<FixtureProbe>());
}

// Fixes the order of a load: fields, then overrides and references, and only then Awake. The probe
// keeps what it saw in Awake, so a value written too late shows up as a wrong valueAtAwake or a
// false partnerAtAwake, even if the field is right by the end of the load.
TEST_F(FixtureLevelTest, AwakeSeesEveryFieldOverrideAndReference) {
    // The count is static and outlives a scene, so probes woken by earlier tests have to be
    // cleared before this load.
    FixtureProbe::awakeCount = 0;
    LoadOptions options;
    // Overrides are keyed by component type, not by entity, so this one entry sets value on each
    // probe that the load creates.
    options.overrides["FixtureProbe"] = {{"value", 7}};
    Load(options);
    std::vector<FixtureProbe*> probes;
    scene.FindComponents(probes);
    // The search returns live components only. The Tree template holds a probe as well, read in
    // the last line of the test, yet the count stays at 3.
    ASSERT_EQ(probes.size(), 3u);
    for (FixtureProbe* p : probes) {
        EXPECT_EQ(p->valueAtAwake, 7) << p->GetEntity().Path();
        EXPECT_TRUE(p->partnerAtAwake) << p->GetEntity().Path();
    }
    EXPECT_EQ(FixtureProbe::awakeCount, 3) << "the templates' probes never wake";
    EXPECT_EQ(scene.FindTemplate("Tree")->GetComponent<FixtureProbe>()->value, 7) << "overrides reach templates too";
}

TEST_F(FixtureLevelTest, AMisspelledOverrideFailsTheLoadEvenWithoutATarget) {
    LoadOptions options;
    options.overrides["MeshRenderer"] = {{"colour", "#ffffff"}};
    EXPECT_FALSE(LoadLevel(scene, test::FixtureLevel(), options, &error));
    // The fault is reported at the first MeshRenderer that the override meets. That one sits in
    // the Tree template, as overrides are applied to templates before the level's entities.
    EXPECT_EQ(error, "override: /Tree/Trunk: MeshRenderer: unknown field \"colour\" (did you mean \"color\"?)")
        << "templates come first";
    // Assigning the whole map drops the MeshRenderer entry, so the next message can come only from
    // Camera.
    options.overrides = {{"Camera", {{"isMain", 1}}}};
    Scene empty;
    // No Camera exists in this empty level, so the value 1 is checked against the type's own
    // field. The message therefore names type and field without an entity path.
    EXPECT_FALSE(LoadLevelFromText(empty, "levels/none.json", R"({"entities": []})", options, &error));
    EXPECT_EQ(error, "override: Camera.isMain: expected true or false, got 1");
    // The entry has no fields at all, so the type name alone has to be enough to refuse the load.
    options.overrides = {{"Camra", nlohmann::json::object()}};
    EXPECT_FALSE(LoadLevel(scene, test::FixtureLevel(), options, &error));
    EXPECT_EQ(error, "override: Camra: no such component type (did you mean \"Camera\"?)");
}

TEST_F(FixtureLevelTest, AFailedLoadLeavesNothingBehind) {
    test::TempAssets assets;
    assets.Write("templates/t.json", R"({"entities": [{"name": "Bush"}]})");
    LoadOptions options;
    options.assetsDir = assets.Dir();
    // The fault sits in the last entity on purpose: by the time layer -1 is refused, the template
    // file and the sound entity A have been given to the loader as well, and both must be gone
    // afterwards.
    EXPECT_FALSE(LoadLevelFromText(scene, "levels/bad.json",
                                   R"({"templates": ["t.json"], "entities": [{"name": "A"}, {"name": "B", "layer": -1}]})",
                                   options, &error));
    // Runs a frame before counting, so the counts show what the scene holds once it has gone on
    // running, not just at the moment of the failure.
    scene.Frame(0.01f);
    EXPECT_EQ(scene.RootCount(), 0u);
    EXPECT_EQ(scene.TemplateCount(), 0u);
    // Templates are known in two places, the scene and this library. Both must forget Bush, or the
    // library would go on answering for a template whose entities are gone.
    EXPECT_EQ(scene.GetSystem<TemplateLibrary>().Find("Bush"), nullptr);
    // The same templates load again once the level is right.
    EXPECT_TRUE(LoadLevelFromText(scene, "levels/good.json", R"({"templates": ["t.json"], "entities": [{"template": "Bush"}]})",
                                  options, &error))
        << error;
    // The instance gives no name of its own, so it takes that of its template and stands at
    // "/Bush".
    EXPECT_NE(scene.FindByPath("/Bush"), nullptr);
}

TEST(LevelLoader, ASecondLevelReusesTemplatesAlreadyLoaded) {
    Scene scene;
    std::string error;
    LoadOptions options;
    options.assetsDir = test::FixtureAssets();
    // The file is given here by its full path, while the level below lists it as "tree.json". Both
    // must be recognised as one file, or its templates would count as defined twice.
    ASSERT_TRUE(LoadTemplates(scene, {test::FixtureAssets() + "/templates/tree.json"}, options, &error)) << error;
    ASSERT_NE(scene.FindTemplate("OldTree"), nullptr);
    // No file levels/extra.json is read: the text comes in as an argument, and the path tells the
    // loader what to call the level in messages.
    ASSERT_TRUE(LoadLevelFromText(scene, "levels/extra.json",
                                  R"({"templates": ["tree.json"], "entities": [{"template": "OldTree", "name": "T"}]})",
                                  options, &error))
        << error;
    // Two is what tree.json gave on the first load; the level that lists it again must add none.
    EXPECT_EQ(scene.TemplateCount(), 2u);
    EXPECT_EQ(scene.FindByPath("/T")->GetComponent<FixtureTarget>()->hp, 80);
}

TEST(LevelLoader, RelativeReferencesCountFromTheRootOfTheirTemplateOrInstance) {
    test::TempAssets assets;
    // Left holds the references and Right is its sibling, with both below Gate. The same word
    // would therefore lead elsewhere, or nowhere, if paths were counted from the entity that holds
    // the field.
    assets.Write("templates/t.json", R"({"entities": [{
        "name": "Gate",
        "children": [
          {"name": "Left", "components": [{"type": "FixtureTarget"},
                                          {"type": "FixtureAllFields", "target": "#FixtureTarget", "other": "Right", "links": [".", "Left"]}]},
          {"name": "Right"}
        ]}]})");
    Scene scene;
    std::string error;
    LoadOptions options;
    options.assetsDir = assets.Dir();
    // The instance is placed below Wall so that its root is not a scene root. A loader that
    // counted from the top of the level would look for Left and Right in the wrong place.
    ASSERT_TRUE(LoadLevelFromText(scene, "levels/l.json", R"({"templates": ["t.json"], "entities": [
        {"name": "Wall", "children": [
          {"template": "Gate", "overrides": {"Left": {"components": [{"type": "FixtureAllFields", "anyTarget": "Left#FixtureTarget"}]}}}
        ]}]})",
                                  options, &error))
        << error;
    Entity* gate = scene.FindByPath("/Wall/Gate");
    Entity* left = gate->FindChild("Left");
    auto* all = left->GetComponent<FixtureAllFields>();
    // With nothing before the '#', the component is looked up on the entity that holds the field.
    // Gate has no FixtureTarget, so counting from the root would fail here.
    EXPECT_EQ(all->target.Get(), left->GetComponent<FixtureTarget>());
    EXPECT_EQ(all->other.Get(), gate->FindChild("Right"));
    // "." means the root the path is counted from, here Gate, and not Left, whose component holds
    // the reference.
    EXPECT_EQ(all->links[0].Get(), gate);
    EXPECT_EQ(all->links[1].Get(), left);
    // This reference is written in the level, inside the overrides, yet it too counts from the
    // instance's root: Wall has no child called Left.
    EXPECT_EQ(all->anyTarget.Get(), left->GetComponent<FixtureTarget>());
}

TEST(LevelLoader, SetFieldsWritesALiveComponentAndResolvesAtOnce) {
    Scene scene;
    std::string error;
    ASSERT_TRUE(LoadLevel(scene, test::FixtureLevel(), {}, &error)) << error;
    auto* all = scene.FindByPath("/Level/Tuning")->GetComponent<FixtureAllFields>();
    // The double braces matter: {{"damage", 4}} becomes the object {"damage": 4}, while {"damage",
    // 4} would become an array of two values. The reference is resolved within the same call, as
    // no later load step would do it.
    ASSERT_TRUE(SetFields(*all, {{"count", 290}, {"other", "/Level/Sites/Site2"}, {"row", {{"damage", 4}}}}, &error)) << error;
    EXPECT_EQ(all->count, 290);
    EXPECT_EQ(all->other.Get(), scene.FindByPath("/Level/Sites/Site2"));
    EXPECT_EQ(all->row.damage, 4);
    EXPECT_EQ(all->row.level, 2) << "a record takes only the keys given";
    EXPECT_FALSE(SetFields(*all, {{"other", "/Level/Nowhere"}}, &error));
    // With no file behind the call, the message starts with the entity's path where a load would
    // give file and line.
    EXPECT_EQ(error, "/Level/Tuning: FixtureAllFields.other: no entity \"Nowhere\" under \"/Level\"");
    EXPECT_EQ(FieldNames(*all).front(), "enabled");
    // The count includes "enabled", which comes first. Adding a field to FixtureAllFields or
    // removing one changes this number.
    EXPECT_EQ(FieldNames(*all).size(), 18u);
}

// Every fault of a level file gives one message with file, line, entity, component and field.
struct BadLevel {
    // Printed when a check of the row fails, to tell which row it was.
    const char* what;
    const char* level;     // levels/bad.json
    const char* templates; // templates/t.json, when not null
    // Compared as a whole. A template file that cannot be opened or parsed, or that repeats a key,
    // is reported at the level line listing it, with the inner message after it. A file that
    // parses but describes a wrong entity is reported at its own line.
    const char* message;
};

const BadLevel kBadLevels[] = {
    {"malformed JSON", "{\n  \"entities\": [\n    {\"name\": \"A\",}\n  ]\n}", nullptr,
     "levels/bad.json:3:18: malformed JSON: syntax error while parsing object key - unexpected '}'; expected string literal"},
    {"a file that is not an object", "[]", nullptr,
     "levels/bad.json: expected an object {\"templates\": [...], \"entities\": [...]}, got an empty array"},
    {"an unknown top-level key", "{\n\"entites\": []}", nullptr,
     "levels/bad.json:2: unknown key \"entites\" (did you mean \"entities\"?); a file holds \"templates\" and \"entities\""},
    {"no entities", "{}", nullptr, "levels/bad.json: a level lists its entities under \"entities\""},
    {"unknown component type",
     "{\"entities\": [{\"name\": \"Level\", \"children\": [\n  {\"name\": \"Box\", \"components\": [\n    {\"type\": \"MeshRender\"}]}]}]}",
     nullptr, "levels/bad.json:3: /Level/Box: unknown component type \"MeshRender\" (did you mean \"MeshRenderer\"?)"},
    {"unknown field",
     "{\"entities\": [{\"name\": \"Box\", \"components\": [\n {\"type\": \"MeshRenderer\",\n  \"colour\": \"#ffffff\"}]}]}", nullptr,
     "levels/bad.json:3: /Box: MeshRenderer: unknown field \"colour\" (did you mean \"color\"?)"},
    {"wrong vector size", "{\"entities\": [{\"name\": \"Box\", \"components\": [{\"type\": \"MeshRenderer\", \"size\": [1, 2]}]}]}",
     nullptr, "levels/bad.json:1: /Box: MeshRenderer.size: expected 3 numbers, got an array of 2"},
    {"bad colour", "{\"entities\": [{\"name\": \"Box\", \"components\": [{\"type\": \"MeshRenderer\", \"color\": \"#ff00zz\"}]}]}",
     nullptr, "levels/bad.json:1: /Box: MeshRenderer.color: expected a colour \"#rrggbb\" or \"#rrggbbaa\", got \"#ff00zz\""},
    {"unknown enumeration name",
     "{\"entities\": [{\"name\": \"Box\", \"components\": [{\"type\": \"MeshRenderer\", \"shape\": \"Cube\"}]}]}", nullptr,
     "levels/bad.json:1: /Box: MeshRenderer.shape: expected one of \"Box\", \"Cylinder\", \"Cone\", \"Sphere\", \"Capsule\", "
     "\"Plane\", \"Rock\", got \"Cube\""},
    {"fraction for a whole number",
     "{\"entities\": [{\"name\": \"Box\", \"components\": [{\"type\": \"MeshRenderer\", \"segments\": 2.5}]}]}", nullptr,
     "levels/bad.json:1: /Box: MeshRenderer.segments: expected a whole number, got 2.5"},
    {"whole number out of range",
     "{\"entities\": [{\"name\": \"Box\", \"components\": [{\"type\": \"MeshRenderer\", \"segments\": 3000000000}]}]}", nullptr,
     "levels/bad.json:1: /Box: MeshRenderer.segments: the whole number 3000000000 is out of range"},
    {"wrong type inside a list of records",
     "{\"entities\": [{\"name\": \"T\", \"components\": [{\"type\": \"FixtureAllFields\",\n \"rows\": [{}, {\n \"damage\": \"high\"}]}]}]}",
     nullptr, "levels/bad.json:3: /T: FixtureAllFields.rows[1].damage: expected a number, got \"high\""},
    {"unknown field inside a record",
     "{\"entities\": [{\"name\": \"T\", \"components\": [{\"type\": \"FixtureAllFields\", \"row\": {\"levle\": 1}}]}]}", nullptr,
     "levels/bad.json:1: /T: FixtureAllFields.row: unknown field \"levle\" (did you mean \"level\"?)"},
    {"list given a single value",
     "{\"entities\": [{\"name\": \"T\", \"components\": [{\"type\": \"FixtureAllFields\", \"numbers\": 3}]}]}", nullptr,
     "levels/bad.json:1: /T: FixtureAllFields.numbers: expected an array, got 3"},
    {"reference that is not text",
     "{\"entities\": [{\"name\": \"T\", \"components\": [{\"type\": \"FixtureAllFields\", \"other\": 5}]}]}", nullptr,
     "levels/bad.json:1: /T: FixtureAllFields.other: expected a reference to an entity (\"/Path/To/Entity\", a relative "
     "path, \"@Template\") or null, got 5"},
    {"reference to a missing entity",
     "{\"entities\": [{\"name\": \"Level\", \"children\": [{\"name\": \"T\", \"components\": [\n{\"type\": \"FixtureAllFields\",\n "
     "\"other\": \"/Level/Nope\"}]}]}]}",
     nullptr, "levels/bad.json:3: /Level/T: FixtureAllFields.other: no entity \"Nope\" under \"/Level\""},
    {"reference to a missing root", "{\"entities\": [{\"name\": \"T\", \"components\": [{\"type\": \"FixtureAllFields\", \"links\": [\"/Lvl\"]}]}]}",
     nullptr, "levels/bad.json:1: /T: FixtureAllFields.links[0]: no entity \"/Lvl\" at the scene root"},
    {"reference to a missing template",
     "{\"templates\": [\"t.json\"], \"entities\": [{\"name\": \"T\", \"components\": [{\"type\": \"FixtureAllFields\", \"row\": "
     "{\"prefab\": \"@Tre\"}}]}]}",
     "{\"entities\": [{\"name\": \"Tree\"}]}",
     "levels/bad.json:1: /T: FixtureAllFields.row.prefab: no template named \"Tre\" (did you mean \"Tree\"?)"},
    {"component reference to an entity without that type",
     "{\"entities\": [{\"name\": \"Box\", \"components\": [{\"type\": \"MeshRenderer\"}]}, {\"name\": \"T\", \"components\": "
     "[{\"type\": \"FixtureAllFields\", \"target\": \"/Box\"}]}]}",
     nullptr, "levels/bad.json:1: /T: FixtureAllFields.target: the entity \"/Box\" has no FixtureTarget component"},
    {"component reference naming another type",
     "{\"entities\": [{\"name\": \"Box\", \"components\": [{\"type\": \"MeshRenderer\"}]}, {\"name\": \"T\", \"components\": "
     "[{\"type\": \"FixtureAllFields\", \"target\": \"/Box#MeshRenderer\"}]}]}",
     nullptr, "levels/bad.json:1: /T: FixtureAllFields.target: \"/Box#MeshRenderer\" is of type MeshRenderer, not FixtureTarget"},
    {"entity reference naming a component",
     "{\"entities\": [{\"name\": \"T\", \"components\": [{\"type\": \"FixtureAllFields\", \"other\": \"/T#FixtureAllFields\"}]}]}",
     nullptr,
     "levels/bad.json:1: /T: FixtureAllFields.other: this field holds an entity, not a component: remove "
     "\"#FixtureAllFields\" from \"/T#FixtureAllFields\""},
    {"relative path above its root",
     "{\"entities\": [{\"name\": \"T\", \"components\": [{\"type\": \"FixtureAllFields\", \"other\": \"../..\"}]}]}", nullptr,
     "levels/bad.json:1: /T: FixtureAllFields.other: the path \"../..\" goes above its root"},
    {"instance of an unknown template", "{\"entities\": [{\"name\": \"Level\", \"children\": [\n{\"template\": \"Bush\"}]}]}",
     nullptr, "levels/bad.json:2: /Level: no template named \"Bush\" among the template files listed under \"templates\""},
    {"missing template file", "{\"templates\": [\"nope.json\"], \"entities\": []}", nullptr,
     "levels/bad.json:1: the template file cannot be loaded: templates/nope.json: cannot open the file"},
    {"fault inside a template file", "{\"templates\": [\"t.json\"], \"entities\": []}",
     "{\"entities\": [{\"name\": \"Tree\", \"components\": [\n{\"type\": \"FixtureTarget\", \"hpp\": 3}]}]}",
     "templates/t.json:2: /Tree: FixtureTarget: unknown field \"hpp\" (did you mean \"hp\"?)"},
    {"malformed template file", "{\"templates\": [\"t.json\"], \"entities\": []}", "{\"entities\": [}",
     "levels/bad.json:1: the template file cannot be loaded: templates/t.json:1:15: malformed JSON: syntax error while "
     "parsing value - unexpected '}'; expected '[', '{', or a literal"},
    {"template defined twice", "{\"templates\": [\"t.json\"], \"entities\": []}", "{\"entities\": [{\"name\": \"A\"},\n{\"name\": \"A\"}]}",
     "templates/t.json:2: the template \"A\" is already defined in templates/t.json:1"},
    {"template containing itself", "{\"templates\": [\"t.json\"], \"entities\": [{\"template\": \"Tree\"}]}",
     "{\"entities\": [{\"name\": \"Tree\", \"children\": [\n{\"name\": \"Sapling\", \"children\": [{\"template\": \"Tree\"}]}]}]}",
     "templates/t.json:2: /Tree/Sapling: the template \"Tree\" contains an instance of itself (Tree > Tree)"},
    {"override of a missing child",
     "{\"templates\": [\"t.json\"], \"entities\": [{\"template\": \"Tree\",\n \"overrides\": {\"Leaves\": {\"active\": false}}}]}",
     "{\"entities\": [{\"name\": \"Tree\"}]}",
     "levels/bad.json:2: /Tree: overrides: no entity \"Leaves\" inside the instance"},
    {"override with a wrong value",
     "{\"templates\": [\"t.json\"], \"entities\": [{\"template\": \"Tree\", \"components\": [{\"type\": \"FixtureTarget\", \"hp\": "
     "\"x\"}]}]}",
     "{\"entities\": [{\"name\": \"Tree\", \"components\": [{\"type\": \"FixtureTarget\"}]}]}",
     "levels/bad.json:1: /Tree: FixtureTarget.hp: expected a whole number, got \"x\""},
    {"overrides on a plain entity", "{\"entities\": [{\"name\": \"A\", \"overrides\": {}}]}", nullptr,
     "levels/bad.json:1: unknown key \"overrides\" in an entity; only an instance of a template, {\"template\": \"Name\", "
     "...}, has \"overrides\""},
    {"misspelled entity key", "{\"entities\": [{\"name\": \"A\",\n \"positon\": [0, 0, 0]}]}", nullptr,
     "levels/bad.json:2: unknown key \"positon\" in an entity (did you mean \"position\"?)"},
    {"entity without a name", "{\"entities\": [{\"name\": \"Level\", \"children\": [{\"layer\": 3}]}]}", nullptr,
     "levels/bad.json:1: /Level: an entity needs a \"name\""},
    {"name with a slash", "{\"entities\": [{\"name\": \"a/b\"}]}", nullptr,
     "levels/bad.json:1: name: the entity name \"a/b\" must not hold '/' or '#'"},
    {"layer out of range", "{\"entities\": [{\"name\": \"A\", \"layer\": 40}]}", nullptr,
     "levels/bad.json:1: /A: layer: a layer is a whole number from 0 to 31, got 40"},
    {"wrong placement", "{\"entities\": [{\"name\": \"A\", \"rotation\": \"up\"}]}", nullptr,
     "levels/bad.json:1: /A: rotation: expected Euler angles [x, y, z] in degrees or a quaternion [x, y, z, w], got \"up\""},
    {"component that is not an object", "{\"entities\": [{\"name\": \"A\", \"components\": [\"MeshRenderer\"]}]}", nullptr,
     "levels/bad.json:1: /A: expected a component {\"type\": ...}, got \"MeshRenderer\""},
    {"child that is not an entity", "{\"entities\": [{\"name\": \"A\", \"children\": [[]]}]}", nullptr,
     "levels/bad.json:1: /A: expected an entity {\"name\": ...}, got an empty array"},
    {"table that fails its check",
     "{\"entities\": [{\"name\": \"Level\", \"children\": [{\"name\": \"Table\", \"components\": [\n{\"type\": \"FixtureTable\", "
     "\"levels\": [{\"level\": 1}, {\"level\": 3}]}]}]}]}",
     nullptr, "levels/bad.json:2: /Level/Table: FixtureTable: levels[1].level is 3, expected 2"},
    {"a list given twice", "{\"entities\": [],\n\"entities\": [{\"name\": \"A\"}]}", nullptr,
     "levels/bad.json:2: the key \"entities\" appears twice in one object; only one may stay"},
    {"a field given twice in a template", "{\"templates\": [\"t.json\"], \"entities\": []}",
     "{\"entities\": [{\"name\": \"Tower\", \"components\": [\n{\"type\": \"FixtureTarget\", \"hp\": 1,\n \"hp\": 2}]}]}",
     "levels/bad.json:1: the template file cannot be loaded: templates/t.json:3: the key \"hp\" appears twice in one object; only one may stay"},
    {"table missing from a template", "{\"templates\": [\"t.json\"], \"entities\": []}",
     "{\"entities\": [{\"name\": \"Tower\", \"components\": [\n{\"type\": \"FixtureTable\"}]}]}",
     "templates/t.json:2: /Tower: FixtureTable: levels is empty; the game indexes it from level 1"},
};

TEST(LevelLoader, EveryFaultOfALevelFileGivesItsMessage) {
    for (const BadLevel& c : kBadLevels) {
        // Assets and scene are made anew for each row because many rows write a different
        // templates/t.json. A scene kept from the row before could take the file as already
        // loaded.
        test::TempAssets assets;
        if (c.templates) assets.Write("templates/t.json", c.templates);
        Scene scene;
        LoadOptions options;
        options.assetsDir = assets.Dir();
        std::string error;
        EXPECT_FALSE(LoadLevelFromText(scene, "levels/bad.json", c.level, options, &error)) << c.what;
        // Error texts hold the temporary directory, which the table cannot know. Relative takes it
        // out, so that paths read "templates/t.json" as in the rows.
        EXPECT_EQ(assets.Relative(error), c.message) << c.what;
        scene.Frame(0.01f);
        // Neither count can be negative, so a sum of 0 means that both are 0.
        EXPECT_EQ(scene.RootCount() + scene.TemplateCount(), 0u) << c.what;
    }
}

TEST(LevelLoader, ALevelLackingAManagerItsComponentsNeedIsRefused) {
    // Like BadLevel, except that a null message marks a case which must load.
    struct Case {
        const char* what;
        const char* level;
        const char* templates;
        const char* message;  // null: the level loads
    };
    // In the second case the manager is a child of another root than Node, so it may stand
    // anywhere among the level's entities. The third case has both types in templates and is
    // refused at the line of the template that has the need.
    const Case cases[] = {
        {"no manager", "{\"entities\": [{\"name\": \"Node\", \"components\": [\n{\"type\": \"FixtureNeedsManager\"}]}]}", nullptr,
         "levels/bad.json:2: /Node: FixtureNeedsManager: the level has no FixtureOther component, which FixtureNeedsManager "
         "needs; add one to the level's entities"},
        {"manager elsewhere in the level",
         "{\"entities\": [{\"name\": \"Node\", \"components\": [{\"type\": \"FixtureNeedsManager\"}]},"
         " {\"name\": \"Tuning\", \"children\": [{\"name\": \"M\", \"components\": [{\"type\": \"FixtureOther\"}]}]}]}",
         nullptr, nullptr},
        // A template is cloned at run time, so its needs count; a manager only in a template does not.
        {"needs in a template, manager only in a template", "{\"templates\": [\"t.json\"], \"entities\": []}",
         "{\"entities\": [{\"name\": \"Player\", \"components\": [{\"type\": \"FixtureNeedsManager\"}]},\n"
         " {\"name\": \"Tuning\", \"components\": [{\"type\": \"FixtureOther\"}]}]}",
         "templates/t.json:1: /Player: FixtureNeedsManager: the level has no FixtureOther component, which "
         "FixtureNeedsManager needs; add one to the level's entities"},
    };
    for (const Case& c : cases) {
        test::TempAssets assets;
        if (c.templates) assets.Write("templates/t.json", c.templates);
        Scene scene;
        LoadOptions options;
        options.assetsDir = assets.Dir();
        std::string error;
        bool loaded = LoadLevelFromText(scene, "levels/bad.json", c.level, options, &error);
        // Checks both directions at once: a case with a message must fail and one without must
        // load. The error is printed so that an unexpected refusal explains itself.
        EXPECT_EQ(loaded, c.message == nullptr) << c.what << ": " << error;
        // Only refused cases have a text to compare; building a string from the null message of
        // the others would be undefined behaviour.
        if (c.message) {
            EXPECT_EQ(assets.Relative(error), c.message) << c.what;
        }
    }
}

TEST(LevelLoader, NestingAndSizeBeyondTheLimitsAreRefused) {
    // One scene serves all four loads, as each is refused and leaves nothing for the next.
    Scene scene;
    std::string error;
    // The brackets balance, so this is valid JSON and depth is its only fault: 300 arrays inside
    // one object, against a limit of 200.
    std::string deep = "{\"entities\": " + std::string(300, '[') + std::string(300, ']') + "}";
    EXPECT_FALSE(LoadLevelFromText(scene, "deep.json", deep, {}, &error));
    EXPECT_EQ(error, "deep.json:1: arrays and objects are nested more than 200 deep");

    std::string entities = "{\"entities\": [";
    // Each entity adds two levels of JSON, its object and its children array. With the outer two
    // that makes 70 * 2 + 2 = 142, below the JSON limit of 200, so the text gets as far as the
    // entity limit of 64.
    for (int i = 0; i < 70; ++i) entities += "{\"name\": \"E\", \"children\": [";
    for (int i = 0; i < 70; ++i) entities += "]}";
    entities += "]}";
    EXPECT_FALSE(LoadLevelFromText(scene, "nested.json", entities, {}, &error));
    EXPECT_NE(error.find("entities are nested more than 64 deep"), std::string::npos) << error;

    // A chain of variants, each an instance of the next, one longer than the limit.
    std::string chain = "{\"entities\": [";
    // Writes V0 to V17: V0 is an instance of V1, V1 of V2, and so on up to V17, a plain entity
    // that ends the chain. That makes 17 steps, one over the limit of 16. Each template is used
    // before the file defines it, so the order within a file does not matter.
    for (int i = 0; i <= 17; ++i)
        chain += (i ? ", " : "") + std::string("{\"name\": \"V") + std::to_string(i) + "\"" +
                 (i < 17 ? ", \"template\": \"V" + std::to_string(i + 1) + "\"" : std::string()) + "}";
    chain += "]}";
    test::TempAssets assets;
    assets.Write("templates/t.json", chain);
    LoadOptions options;
    options.assetsDir = assets.Dir();
    // The level has no entities of its own, so the chain is refused while the templates themselves
    // are built.
    EXPECT_FALSE(LoadLevelFromText(scene, "levels/chain.json", "{\"templates\": [\"t.json\"], \"entities\": []}", options, &error));
    EXPECT_EQ(assets.Relative(error), "templates/t.json:1: instances of templates are nested more than 16 deep "
                                      "(V0 > V1 > V2 > V3 > V4 > V5 > V6 > V7 > V8 > V9 > V10 > V11 > V12 > V13 > V14 > V15 > V16 > V17)");

    nlohmann::json huge = {{"entities", {{{"name", "T"}, {"components", {{{"type", "FixtureAllFields"}, {"numbers", nlohmann::json::array()}}}}}}}};
    // One element over the limit: 65537 against 65536. The list is filled here because braces
    // cannot express a length known only through kMaxListLength.
    huge["entities"][0]["components"][0]["numbers"] = std::vector<int>(kMaxListLength + 1, 1);
    EXPECT_FALSE(LoadLevelFromText(scene, "huge.json", huge.dump(), {}, &error));
    EXPECT_EQ(error, "huge.json:1: /T: FixtureAllFields.numbers: a list may hold at most 65536 elements, got 65537");
}

// Collects the JSON pointer of every value of a document.
void CollectPointers(const nlohmann::json& j, const std::string& pointer, std::vector<std::string>& out) {
    // Containers are listed as well as plain values, each before its contents. {"entities":
    // [{"name": "A"}]} gives "", "/entities", "/entities/0" and "/entities/0/name", where ""
    // stands for the whole document.
    out.push_back(pointer);
    if (j.is_object())
        for (auto it = j.begin(); it != j.end(); ++it) CollectPointers(it.value(), pointer + "/" + it.key(), out);
    else if (j.is_array())
        for (size_t i = 0; i < j.size(); ++i) CollectPointers(j[i], pointer + "/" + std::to_string(i), out);
}

// Looks for places where a wrong value would crash the loader or give a message without the file
// name. Which values are refused is left open, because some of them are right in some places.
TEST(LevelLoader, AWrongValueAnywhereInTheLevelGivesAMessageNamingTheFile) {
    // The last two arguments let a syntax error throw, which fails the test, and allow comments in
    // the fixture file.
    nlohmann::json level = nlohmann::json::parse(test::ReadFile(test::FixtureLevel()), nullptr, true, true);
    std::vector<std::string> pointers;
    CollectPointers(level, "", pointers);
    nlohmann::json deep = nlohmann::json::array();
    // Ends as 151 arrays inside each other. That is under the limit of 200 unless it lands 50
    // levels down, so the value reaches the code that reads fields instead of being stopped for
    // its depth.
    for (int i = 0; i < 150; ++i) deep = nlohmann::json::array({deep});
    // Covers each JSON type, plus values that are wrong in a finer way: 1e40 fits a double but not
    // a float, and {"type": "Nope"} has the form of a component but an unknown type.
    const nlohmann::json wrongs[] = {nullptr, true, -1, 1e40, "x", nlohmann::json::array(), {1, 2, 3}, nlohmann::json::object(),
                                     {{"type", "Nope"}}, deep};
    LoadOptions options;
    options.assetsDir = test::FixtureAssets();
    int failures = 0;
    // Three kinds of wrong value at every place, taking turns so that every kind goes everywhere
    // in the document while the run stays short.
    const size_t kinds = std::size(wrongs);
    for (size_t k = 0; k < pointers.size(); ++k) {
        const std::string& pointer = pointers[k];
        // With ten kinds the offsets 0, 3 and 7 pick three different ones: place 8 gets kinds 8, 1
        // and 5. Any ten places in a row try each kind three times. If the number of kinds
        // changes, it must not divide 3, 4 or 7, or two picks would coincide.
        for (size_t w : {k % kinds, (k + 3) % kinds, (k + 7) % kinds}) {
            const nlohmann::json& wrong = wrongs[w];
            nlohmann::json broken = level;
            // The pointer "" addresses the document itself, so the first place replaces the whole
            // level with the wrong value.
            broken[nlohmann::json::json_pointer(pointer)] = wrong;
            Scene scene;
            std::string error;
            // A load that succeeds is no failure here, since null, for example, is a legal
            // reference. dump(1) puts values on separate lines, so that the line in a message
            // tells something.
            if (LoadLevelFromText(scene, "levels/fixture.json", broken.dump(1), options, &error)) continue;
            ++failures;
            // rfind with start 0 can match only at the beginning, so this asks whether the message
            // starts with the file name. The template files are intact, so a message that named
            // one of them would be misplaced.
            ASSERT_EQ(error.rfind("levels/fixture.json", 0), 0u) << pointer << " = " << wrong.dump() << ": " << error;
        }
    }
    // Keeps the loop from passing without having checked a message, as it would if each load
    // succeeded. Three values are tried at each place, so more than one try in three must be
    // refused: for 100 places, at least 101 of 300.
    EXPECT_GT(failures, static_cast<int>(pointers.size()));  // most wrong values are faults
}

}  // namespace
}  // namespace th
