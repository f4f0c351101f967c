#pragma once
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Entity.h"
#include "engine/core/Ref.h"
#include "engine/ui/Label.h"
#include "hud/HPBar.h"

namespace th {

// An arrow tower standing on a build site. It waits buried until its site raises it; the site
// then marks it built, shows its HUD items (OnBuild) and switches its aim radar on.
class Tower : public Component {
    TH_COMPONENT(Tower)

public:
    bool IsActive = false;
    bool WasBuild = false;
    Ref<Entity> FireFX;
    Ref<Entity> MyHPBar;
    Ref<Entity> upgradeBar;
    Ref<Entity> levelPlace;
    Ref<Entity> MyAimRadar;     // switched off until the tower stands
    Ref<Entity> MyArrowSource;
    std::vector<Ref<Entity>> towerLevelsArt;
    Ref<Label> levelText;
    Ref<Entity> _hpBar;
    Ref<Entity> goldBar;
    Ref<HPBar> myHPBarClass;
    Ref<HPBar> goldBarClass;
    int myMaxHP = 0;
    int myCurrentHP = 0;
    int level = 0;
    int currentGold = 0;
    bool damaged = false;
    bool active = true;
    bool upgradable = true;
    int shootID = -1;
    int upgradeID = -1;

    void Visit(FieldVisitor& visitor) override;

    // Switches the HP bar, the gold bar and the level label on or off.
    void OnBuild(bool value);
};

}  // namespace th
