/*
 * Answers the RestartGame operation by playing the button sound, cancelling the tweens and then
 * requesting scene 0; other names are left unhandled and return false.
 */
#include "game/GameAudio.h"
#include "game/ReloadScene.h"

#include "engine/core/ComponentRegistry.h"
#include "engine/core/Scene.h"
#include "engine/tween/Tweens.h"

namespace th {

TH_REGISTER_COMPONENT(ReloadScene);

bool ReloadScene::Invoke(std::string_view operation) {
    if (operation != "RestartGame") return false;
    RestartGame();
    return true;
}

void ReloadScene::RestartGame() {
    PlaySfx(GetScene(), Sfx::Button);
    GetTweens(GetScene()).CancelAll();
    GetScene().LoadScene(0);
}

}  // namespace th
