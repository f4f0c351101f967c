#include <benchmark/benchmark.h>

#include <deque>
#include <vector>

#include <cmath>

#include <glm/gtc/quaternion.hpp>

#include "engine/core/Entity.h"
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

// The placements of a drawn frame of the peak wave: 300 walkers of 48 entities (a soldier's
// tree: hips, legs, body, arms, head and their pieces) are each moved and turned at the root,
// ten of their bones are posed, and then every world matrix is read, as the renderer does.
void BM_WalkersPlacedAndRead(benchmark::State& state) {
    th::Scene scene;
    struct Walker {
        th::Entity* root;
        std::vector<th::Entity*> bones;
    };
    std::vector<Walker> walkers;
    std::vector<th::Entity*> all;
    for (int i = 0; i < 300; ++i) {
        Walker w{scene.CreateEntity("Enemy"), {}};
        w.root->SetPosition({float(i % 20), 0, float(i / 20)});
        auto part = [&](const char* name, th::Entity* parent, int pieces) {
            th::Entity* e = scene.CreateEntity(name, parent);
            e->SetLocalPosition({0.1f, 0.2f, 0});
            for (int k = 0; k < pieces; ++k) scene.CreateEntity("Piece", e)->SetLocalPosition({0, 0.05f * k, 0.1f});
            w.bones.push_back(e);
            return e;
        };
        th::Entity* model = scene.CreateEntity("Model", w.root);
        th::Entity* hips = part("Hips", model, 1);
        part("LegL", part("ShinL", hips, 2), 1);
        part("LegR", part("ShinR", hips, 2), 1);
        th::Entity* body = part("Body", hips, 10);
        part("Head", body, 5);
        part("ArmL", part("HandL", body, 2), 3);
        part("ArmR", part("HandR", body, 2), 3);
        walkers.push_back(std::move(w));
    }
    for (const Walker& w : walkers) {
        std::vector<th::Entity*> stack{w.root};
        while (!stack.empty()) {
            th::Entity* at = stack.back();
            stack.pop_back();
            all.push_back(at);
            for (size_t k = 0; k < at->ChildCount(); ++k) stack.push_back(at->Child(k));
        }
    }
    float t = 0;
    for (auto _ : state) {
        t += 1.0f / 60;
        for (size_t i = 0; i < walkers.size(); ++i) {
            const Walker& w = walkers[i];
            glm::vec3 p = w.root->LocalPosition() + glm::vec3(0.05f, 0, 0);
            w.root->SetPositionAndRotation(p, glm::angleAxis(t + i, glm::vec3(0, 1, 0)));
            for (th::Entity* bone : w.bones) bone->SetLocalRotation(glm::angleAxis(std::sin(t * 9 + i), glm::vec3(1, 0, 0)));
        }
        float sum = 0;
        for (const th::Entity* e : all) sum += e->LocalToWorld()[3].y;
        benchmark::DoNotOptimize(sum);
    }
    state.counters["entities"] = static_cast<double>(all.size());
}
BENCHMARK(BM_WalkersPlacedAndRead)->Unit(benchmark::kMicrosecond);

}  // namespace
