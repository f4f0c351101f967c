#include "defence/Tower.h"

#include "engine/core/ComponentRegistry.h"

namespace th {

TH_REGISTER_COMPONENT(Tower);

void Tower::Visit(FieldVisitor& visitor) {
    Component::Visit(visitor);
    TH_FIELD(IsActive);
    TH_FIELD(WasBuild);
    TH_FIELD(FireFX);
    TH_FIELD(MyHPBar);
    TH_FIELD(upgradeBar);
    TH_FIELD(levelPlace);
    TH_FIELD(MyAimRadar);
    TH_FIELD(MyArrowSource);
    TH_FIELD(towerLevelsArt);
    TH_FIELD(levelText);
    TH_FIELD(_hpBar);
    TH_FIELD(goldBar);
    TH_FIELD(myHPBarClass);
    TH_FIELD(goldBarClass);
    TH_FIELD(myMaxHP);
    TH_FIELD(myCurrentHP);
    TH_FIELD(level);
    TH_FIELD(currentGold);
    TH_FIELD(damaged);
    TH_FIELD(active);
    TH_FIELD(upgradable);
    TH_FIELD(shootID);
    TH_FIELD(upgradeID);
}

void Tower::OnBuild(bool value) {
    if (_hpBar) _hpBar->SetActive(value);
    if (goldBar) goldBar->SetActive(value);
    if (levelText) levelText->GetEntity().SetActive(value);
}

}  // namespace th
