#include "defence/GhostWall.h"

#include "engine/core/ComponentRegistry.h"
#include "game/NumberText.h"
#include "game/Settings.h"

namespace th {

TH_REGISTER_COMPONENT(GhostWall);

void GhostWall::Visit(FieldVisitor& visitor) {
    Component::Visit(visitor);
    TH_FIELD(GhostMesh);
    TH_FIELD(ResText);
    TH_FIELD(myBuildTextShadow);
    TH_FIELD(PikesRoot);
    TH_FIELD(myWood);
    TH_FIELD(myWoodReq);
    TH_FIELD(wallBuilt);
    TH_FIELD(myLength);
    TH_FIELD(myDir);
    TH_FIELD(myMaxHP);
    TH_FIELD(myCurrentHP);
    TH_FIELD(MyHPBar);
    TH_FIELD(_hpBar);
    TH_FIELD(myHPBarClass);
    TH_FIELD(damaged);
    TH_FIELD(active);
    TH_FIELD(IsActive);
    TH_FIELD(WasBuild);
    TH_FIELD(FireFX);
    TH_FIELD(pikeSize);
}

void GhostWall::Start() {
    const Settings& settings = *Settings::Instance;
    if (myBuildTextShadow) myBuildTextShadow->color = settings.BuildTextColorShadow;
    myWoodReq = settings.WallTreesToBuild;
    myMaxHP = myCurrentHP = settings.WallMaxHP;
}

void GhostWall::Update() {
    if (WasBuild) return;
    std::string progress = FormatTrunc(myWood) + " / " + FormatTrunc(myWoodReq);
    if (ResText) ResText->text = progress;
    if (myBuildTextShadow) myBuildTextShadow->text = progress;
}

}  // namespace th
