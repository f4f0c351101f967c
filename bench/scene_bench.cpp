#include <benchmark/benchmark.h>

#include <deque>
#include <vector>

#include "engine/core/Scene.h"

namespace {

// Stand-ins for the components of a wave: some update every frame, most only hold data.
template <int N>
class Part final : public th::Component {
    TH_COMPONENT(Part)
public:
    float value = 0;
    void Update() override { value += 1; }
};
class Data final : public th::Component {
    TH_COMPONENT(Data)
};
class Tower final : public th::Component {
    TH_COMPONENT(Tower)
public:
    void Update() override { ++shots; }
    int shots = 0;
};

// A wave-sized scene of about 7,000 entities: 2,000 static props, 50 towers of 10 entities,
// 300 enemies of 15 entities (6 components on the root, an HP bar child). Every frame clones
// 10 five-entity arrows and destroys the 10 oldest, toggles 30 HP bars and asks for the towers
// 300 times, as enemies choosing a target would.
void BM_SceneChurn(benchmark::State& state) {
    th::Scene scene;
    th::Entity* props = scene.CreateEntity("Props");
    for (int i = 0; i < 2000; ++i) scene.CreateEntity("Prop", props)->AddComponent<Data>();
    for (int i = 0; i < 50; ++i) {
        th::Entity* tower = scene.CreateEntity("Tower");
        tower->AddComponent<Tower>();
        for (int k = 0; k < 9; ++k) scene.CreateEntity("Part", tower)->AddComponent<Data>();
    }
    std::vector<th::Entity*> bars;
    for (int i = 0; i < 300; ++i) {
        th::Entity* enemy = scene.CreateEntity("Enemy");
        enemy->AddComponent<Part<0>>();
        enemy->AddComponent<Part<1>>();
        enemy->AddComponent<Part<2>>();
        enemy->AddComponent<Data>();
        enemy->AddComponent<Data>();
        enemy->AddComponent<Data>();
        th::Entity* bone = enemy;
        for (int k = 0; k < 13; ++k) bone = scene.CreateEntity("Bone", k % 4 == 0 ? enemy : bone);
        th::Entity* bar = scene.CreateEntity("HPBar", enemy);
        bar->AddComponent<Part<3>>();
        bar->SetActive(false);
        bars.push_back(bar);
    }
    th::Entity* arrow = scene.CreateTemplateEntity("Arrow");
    arrow->AddComponent<Part<4>>();
    arrow->AddComponent<Data>();
    for (int k = 0; k < 4; ++k) scene.CreateTemplateEntity("Piece", arrow)->AddComponent<Data>();
    std::deque<th::Entity*> arrows;
    for (int i = 0; i < 200; ++i) arrows.push_back(scene.Instantiate(*arrow));
    scene.Frame(1.0f / 60);

    std::vector<Tower*> towers;
    towers.reserve(64);
    size_t toggle = 0;
    for (auto _ : state) {
        for (int i = 0; i < 10; ++i) {
            arrows.push_back(scene.Instantiate(*arrow));
            scene.Destroy(arrows.front());
            arrows.pop_front();
        }
        for (int i = 0; i < 30; ++i) {
            th::Entity* bar = bars[toggle++ % bars.size()];
            bar->SetActive(!bar->ActiveSelf());
        }
        for (int i = 0; i < 300; ++i) {
            towers.clear();
            scene.FindComponents(towers);
            benchmark::DoNotOptimize(towers.data());
        }
        scene.Frame(1.0f / 60);
    }
    state.counters["towers"] = static_cast<double>(towers.size());
}
BENCHMARK(BM_SceneChurn)->Unit(benchmark::kMicrosecond);

}  // namespace
