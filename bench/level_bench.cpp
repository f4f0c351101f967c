/*
 * Times loading a large level from disk into an empty scene. A generated template file and a level
 * file that refers to it go to the temporary directory first, outside the timing. Each iteration
 * then loads that same level into a new scene, and one last untimed load supplies the entity
 * count.
 */
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/core/Scene.h"
#include "engine/level/EntityQuery.h"
#include "engine/level/LevelLoader.h"

namespace {

// A level of 2,000 entities as an author writes one: 450 placed trees of a four-entity template
// (some recoloured through overrides), 197 plain entities with a mesh and a button that
// points at a tree's crown by path, and the three that group them.
std::string WriteLevel2000() {
    // The directory name is fixed, so a later run overwrites the same two files.
    std::filesystem::path dir = std::filesystem::temp_directory_path() / "th_level_bench";
    std::filesystem::create_directories(dir / "levels");
    std::filesystem::create_directories(dir / "templates");
    nlohmann::json mesh = {{"type", "MeshRenderer"}, {"shape", "Cylinder"}, {"size", {0.4, 2, 0.4}}, {"color", "#8b5a2b"}};
    nlohmann::json tree = {
        {"name", "Tree"},
        {"layer", 10},
        {"components", {mesh}},
        {"children",
         {{{"name", "Trunk"}, {"position", {0, 1, 0}}, {"components", {mesh}}},
          {{"name", "Crown"}, {"position", {0, 2.5, 0}}, {"components", {{{"type", "MeshRenderer"}, {"shape", "Cone"}}}}},
          {{"name", "Root"}, {"position", {0, -0.2, 0}}, {"components", {{{"type", "MeshRenderer"}, {"shape", "Rock"}, {"seed", 3}}}}}}}};
    std::ofstream(dir / "templates" / "tree.json") << nlohmann::json{{"entities", {tree}}}.dump(1);

    nlohmann::json trees = nlohmann::json::array();
    for (int i = 0; i < 450; ++i) {
        // Trees stand in rows of 30, so number 449 is at x 29, z 14. The turn wraps at 360
        // degrees: number 10 gets 370 % 360 = 10.
        nlohmann::json t = {{"template", "Tree"}, {"name", "Tree" + std::to_string(i)},
                            {"position", {i % 30, 0, i / 30}}, {"rotation", {0, (i * 37) % 360, 0}}};
        // Every third tree, 150 in all, overrides its crown's colour.
        if (i % 3 == 0)
            t["overrides"] = {{"Crown", {{"components", {{{"type", "MeshRenderer"}, {"color", "#2e8b57"}}}}}}};
        trees.push_back(t);
    }
    nlohmann::json props = nlohmann::json::array();
    // Each prop's button names the tree of its own number, so there must not be more props than
    // trees. The path also depends on the group names Level and Trees below.
    for (int i = 0; i < 197; ++i)
        props.push_back({{"name", "Prop" + std::to_string(i)},
                         {"position", {i, 0, -5}},
                         {"components",
                          {{{"type", "MeshRenderer"}, {"size", {1, 1, 1}}},
                           {{"type", "Button"}, {"target", "/Level/Trees/Tree" + std::to_string(i) + "/Crown"}}}}});
    // The total is 450 * 4 + 197 + 3 = 2000, the last three being Level, Trees and Props.
    nlohmann::json level = {
        {"templates", {"tree.json"}},
        {"entities",
         {{{"name", "Level"}, {"children", {{{"name", "Trees"}, {"children", trees}}, {{"name", "Props"}, {"children", props}}}}}}}};
    std::filesystem::path path = dir / "levels" / "level2000.json";
    // The temporary stream closes at the end of this statement, so the file is complete before its
    // path is returned.
    std::ofstream(path) << level.dump(1);
    return path.string();
}

void BM_LoadLevel2000(benchmark::State& state) {
    const std::string path = WriteLevel2000();
    for (auto _ : state) {
        auto scene = std::make_unique<th::Scene>();
        std::string error;
        if (!th::LoadLevel(*scene, path, {}, &error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        // The scene is on the heap so that it can be destroyed here, with the clock stopped. A
        // local one would be torn down at the end of the loop body, inside the measured time.
        state.PauseTiming();
        scene.reset();
        state.ResumeTiming();
    }
    // The timed scenes are already gone, so the count needs a load of its own.
    th::Scene counted;
    std::string error;
    th::LoadLevel(counted, path, {}, &error);
    std::vector<th::Entity*> all;
    th::AllEntities(counted, all);
    state.counters["entities"] = static_cast<double>(all.size());
}
BENCHMARK(BM_LoadLevel2000)->Unit(benchmark::kMillisecond);

}  // namespace
