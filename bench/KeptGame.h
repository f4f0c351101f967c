#pragma once

// The game's managers serve one session at a time. The drawing benchmarks keep a built game
// alive between their runs (building the peak takes seconds); every benchmark that starts a
// game of its own drops the kept one first, so two games never live at once.
#include <memory>

#include "app/GameSession.h"
#include "app/PeakWave.h"

namespace th {

struct KeptGame {
    std::unique_ptr<GameSession> level;  // level 1 after 300 frames (BM_DrawLevel)
    std::unique_ptr<PeakWave> peak;      // the peak wave (the BM_DrawPeakWave family)
};

inline KeptGame& Kept() {
    static KeptGame kept;
    return kept;
}

// Drops whichever game is kept; call before making a game of another kind.
inline void DropKeptGame() {
    Kept().level.reset();
    Kept().peak.reset();
}

}  // namespace th
