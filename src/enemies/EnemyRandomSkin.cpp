/*
 * Makes one random draw per armour piece at Start and switches the piece on or off by it.
 */
#include "enemies/EnemyRandomSkin.h"

#include "engine/core/ComponentRegistry.h"
#include "engine/core/Random.h"

namespace th {

TH_REGISTER_COMPONENT(EnemyRandomSkin);

void EnemyRandomSkin::Visit(FieldVisitor& visitor) {
    Component::Visit(visitor);
    TH_FIELD(MyHelm);
    TH_FIELD(MyShoulder);
    TH_FIELD(MyChest);
    TH_FIELD(MyLeftKnee);
    TH_FIELD(MyRightKnee);
    TH_FIELD(MySword);
    TH_FIELD(isWeapon);
}

void EnemyRandomSkin::Start() {
    for (Ref<Entity>* piece : {&MyHelm, &MyShoulder, &MyChest, &MyLeftKnee, &MyRightKnee, &MySword}) {
        // Drawn before the null check, so an empty slot does not shift the draws after it.
        const bool shown = GetRandom().Value() > 0.5f;
        if (*piece) (*piece)->SetActive(shown);
    }
    // Must follow the loop, which may just have hidden the sword.
    if (isWeapon && MySword) MySword->SetActive(true);
}

}  // namespace th
