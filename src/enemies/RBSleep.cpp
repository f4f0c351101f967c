/*
 * Holds a rigid body asleep without gravity until a contact on a high enough layer releases it.
 */
#include "enemies/RBSleep.h"

#include "engine/core/ComponentRegistry.h"
#include "engine/core/Entity.h"
#include "engine/core/Scene.h"
#include "engine/physics/Collider.h"

namespace th {

TH_REGISTER_COMPONENT(RBSleep);

void RBSleep::Visit(FieldVisitor& visitor) {
    Component::Visit(visitor);
    TH_FIELD(rb);
}

void RBSleep::Start() {
    rb = GetEntity().GetComponent<Rigidbody>();
    if (!rb) return;
    rb->SetUseGravity(false);
    rb->Sleep();
}

void RBSleep::OnCollisionEnter(const Collision& collision) {
    // Without a body, rb stays null after Start and every contact ends here.
    if (!rb || !collision.other || collision.other->Layer() < kWakingLayer) return;
    rb->SetUseGravity(true);
    rb->WakeUp();
    // Removing the component makes the release permanent.
    GetScene().Destroy(this);
}

}  // namespace th
