/*
 * Runs one resource node as a loop between gathering and regrowth. Gather lowers the amount and
 * fills the stock, Update raises it again, and both call Grow when the amount crosses half or an
 * end of its range. The model's current scale serves as the record of which step was shown last,
 * so Gather and Update read it before starting another change.
 */
#include "economy/Resource.h"

#include <cmath>

#include "economy/ResourceText.h"
#include "engine/core/ComponentRegistry.h"
#include "engine/core/Scene.h"
#include "engine/tween/Tweens.h"
#include "game/GameAudio.h"
#include "game/GameManager.h"
#include "game/Settings.h"
#include "player/PlayerController.h"

namespace th {

TH_REGISTER_COMPONENT(Resource);
// Start and Gather use these two instances without a null check, so a level with a resource must
// hold both.
TH_REQUIRE_IN_LEVEL(Resource, Settings);
TH_REQUIRE_IN_LEVEL(Resource, GameManager);

namespace {
// trunc(x): the float cut toward zero to an integer.
int Trunc(float x) { return static_cast<int>(std::trunc(x)); }
}  // namespace

void Resource::Visit(FieldVisitor& visitor) {
    Component::Visit(visitor);
    TH_FIELD(MyQuantity);
    TH_FIELD(myMaxQuantity);
    TH_FIELD(myGrowTime);
    TH_FIELD(myModel);
    TH_FIELD(MyType);
    TH_FIELD(growID);
}

void Resource::Start() {
    const Settings& settings = *Settings::Instance;
    switch (MyType) {
        case ResourceType::Tree:
            myMaxQuantity = settings.TreeQuantityMax;
            myGrowTime = settings.TreeGrowTime;
            break;
        case ResourceType::Stone:
            myMaxQuantity = settings.StoneQuantityMax;
            myGrowTime = settings.StoneGrowTime;
            break;
        case ResourceType::Gold: break;  // gold veins have no tuning of their own: both stay 0
    }
    // A full node makes Update return at once, so regrowth cannot disturb the appearance started
    // below.
    MyQuantity = myMaxQuantity;

    Entity& root = GetEntity();
    myModel = root.ChildCount() > 0 ? root.Child(0) : nullptr;
    if (!myModel) return;  // a node without a model is a fault of the level data
    Entity& model = *myModel;
    Random& random = GetRandom();
    model.SetLocalScale(glm::vec3(0));
    model.Rotate(glm::vec3(0, random.Range(0.0f, 360.0f), 0), Space::Self);

    Tweens& tweens = GetTweens(GetScene());
    float appearDelay = settings.SkipLoading ? random.Range(1.0f, 2.0f) : random.Range(3.0f, 4.0f);
    tweens.Scale(model, glm::vec3(1), 0.25f).SetEase(Ease::InBounce).SetDelay(appearDelay);

    if (MyType == ResourceType::Tree) {
        float angle = random.Range(-5.0f, 5.0f);
        float duration = random.Range(1.0f, 3.0f);
        float delay = random.Range(2.0f, 3.0f);
        // Random angle, duration and delay keep neighbouring trees from swaying in step.
        tweens.RotateZ(model, angle, duration).SetEase(Ease::InOutSine).SetDelay(delay).SetLoopPingPong(-1);
    }
}

// A missing model reads as scale 0, which makes Gather refuse the node.
float Resource::ModelScaleX() const { return myModel ? myModel->LocalScale().x : 0.0f; }

// Sees only changes started by Grow; the first appearance from Start is not stored in growID.
bool Resource::GrowRunning() const { return GetTweens(GetScene()).IsTweening(growID); }

void Resource::Gather(float value) {
    if (MyQuantity < 0) return;
    // Scale 0 means the model has not appeared yet or has shrunk away, so there is nothing to hit.
    if (ModelScaleX() == 0) return;
    GameManager& game = *GameManager::Instance;
    // Wood and stone share one bag. A full bag leaves the node untouched and unshaken.
    if (game.CurrentWood + game.CurrentStone >= Settings::Instance->BagMaxCapacity) {
        ResourceText::Show(GetScene(), "MAX");
        return;
    }
    MyQuantity -= value;
    if (MyType == ResourceType::Stone)
        game.CurrentStone += value;
    else if (MyType == ResourceType::Tree)
        game.CurrentWood += value;

    // Whole numbers are compared: with a maximum of 10, half is 5, so 5.0 left keeps the full size
    // and 4.9 shrinks it. The scale test stops a model already at half size from shrinking to half
    // again.
    if (Trunc(MyQuantity) < Trunc(myMaxQuantity) / 2 && !GrowRunning() && ModelScaleX() > 0.5f) {
        Grow(glm::vec3(0.5f));
        PlaySfx(GetScene(), Sfx::NodeShrink, GetEntity().Position());
    }
    // Anything under 1 counts as empty, so 0.9 left already shrinks the model to nothing.
    if (Trunc(MyQuantity) <= 0 && !GrowRunning()) {
        Grow(glm::vec3(0));
        PlaySfx(GetScene(), Sfx::NodeShrink, GetEntity().Position());
    }
    Shake();
}

void Resource::Update() {
    if (MyQuantity == myMaxQuantity) return;
    if (MyQuantity < myMaxQuantity) MyQuantity += myGrowTime * GetTime().deltaTime;
    // Snapping to the exact maximum lets the equality test at the top stop further updates.
    if (Trunc(MyQuantity) == Trunc(myMaxQuantity)) MyQuantity = myMaxQuantity;
    // Only a model below half size grows here; one that had merely shrunk to half waits for the
    // full amount.
    if (Trunc(MyQuantity) == Trunc(myMaxQuantity) / 2 && !GrowRunning() && ModelScaleX() < 0.5f)
        Grow(glm::vec3(0.5f));
    // Runs once per refill, because the next Update returns early.
    if (Trunc(MyQuantity) == Trunc(myMaxQuantity)) Grow(glm::vec3(1));
}

void Resource::Grow(const glm::vec3& size) {
    if (!myModel) return;
    growID = GetTweens(GetScene()).Scale(*myModel, size, 0.5f).SetEase(Ease::InBounce).Id();
}

void Resource::Shake() {
    if (!PlayerController::Instance) return;
    const Settings& settings = *Settings::Instance;
    glm::vec3 rest = GetEntity().Position();
    glm::vec3 player = PlayerController::Instance->GetEntity().Position();
    // The swing grows with the player's distance: node at x 4, player at x 2 and a factor of 0.1
    // give x 4.2.
    glm::vec3 swing = rest + (rest - player) * settings.treeShakeDistance;
    Ref<Entity> root = &GetEntity();
    float time = settings.treeShakeTime;
    Tweens& tweens = GetTweens(GetScene());
    // The second half starts at the rest place and so shows no motion; it is kept for its timing.
    tweens.Move(GetEntity(), swing, time).SetEase(Ease::Shake).OnComplete([root, rest, time, &tweens] {
        // The node may be destroyed during the first half, so the reference is tested before the
        // second move.
        if (root) tweens.Move(*root, rest, time).SetEase(Ease::Shake);
    });
}

}  // namespace th
