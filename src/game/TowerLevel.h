#pragma once
#include "engine/core/Reflect.h"

namespace th {

// One row of the tower level table (Settings::towerLevelSpecs), indexed by tower level from 0.
// A value record: rows are copied, never shared.
struct TowerLevel {
    int goldCost = 0;                 // gold to reach this level from the one below (row 0 unused)
    float TowerArrowsFireRate = 0;    // seconds of one shooting action at this level
    float TowerArrowsFlySpeed = 0;    // arrow speed, units per second
    int TowerArrowsDamage = 0;        // damage of one arrow hit

    void Visit(FieldVisitor& visitor) {
        TH_FIELD(goldCost);
        TH_FIELD(TowerArrowsFireRate);
        TH_FIELD(TowerArrowsFlySpeed);
        TH_FIELD(TowerArrowsDamage);
    }
};

}  // namespace th
