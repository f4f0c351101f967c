/*
 * Clones the coin template once per coin and gives each clone its own random turn and push.
 * Validate reports an unset template, and SpawnCoins checks again and then drops nothing.
 */
#include "economy/CoinSpawner.h"

#include "engine/core/ComponentRegistry.h"
#include "engine/core/Random.h"
#include "engine/core/Scene.h"
#include "engine/physics/Rigidbody.h"

namespace th {

TH_REGISTER_COMPONENT(CoinSpawner);

void CoinSpawner::Visit(FieldVisitor& visitor) {
    Component::Visit(visitor);
    TH_FIELD(CoinTemplate);
}

bool CoinSpawner::Validate(std::string* error) {
    if (CoinTemplate) return true;
    // The caller may pass null when it needs only the verdict.
    if (error) *error = "CoinTemplate is not set: a killed enemy would drop no coins";
    return false;
}

void CoinSpawner::SpawnCoins(glm::vec3 position, glm::vec3 direction, int amount) {
    (void)direction;
    if (!CoinTemplate) return;
    Scene& scene = GetScene();
    Random& random = scene.GetRandom();
    for (int i = 0; i < amount; ++i) {
        Entity* coin = scene.Instantiate(*CoinTemplate, position, CoinTemplate->LocalRotation());
        coin->Rotate(glm::vec3(0, random.Range(0.0f, 360.0f), 0));
        Rigidbody* body = coin->GetComponent<Rigidbody>();
        // A coin without a body still counts toward the amount but stays at the spawn point.
        if (!body) continue;
        // Up, then aside along the world axes; none of them spins the coin.
        body->AddImpulse(glm::vec3(0, 1, 0) * random.Range(5.0f, 10.0f));
        // The range is symmetric, so the minus sign favours no side: a draw of -2 pushes by +2
        // along x.
        body->AddImpulse(glm::vec3(-1, 0, 0) * random.Range(-2.5f, 2.5f));
        body->AddImpulse(glm::vec3(0, 0, 1) * random.Range(-2.5f, 2.5f));
    }
}

}  // namespace th
