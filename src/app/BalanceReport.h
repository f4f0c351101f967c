#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "defence/KingTower.h"
#include "engine/core/Ref.h"
#include "engine/core/Scene.h"

namespace th {

// Watches a run of the game from outside (it reads the scene and never writes it) and keeps
// what a balance report needs: one row per wave, the king tower's fall, and a time series
// sampled once per simulated second. Call Observe after every frame and Finish at the end.
// The format it writes is described in docs/report-format.md.
class BalanceReport {
public:
    // A built tower or wall as it stood when a wave ended.
    struct Structure {
        int level = 0;  // towers: index of the level (0 = the first); walls: 0
        int hp = 0;
        int maxHp = 0;
        bool standing = false;  // not destroyed
    };
    struct Wave {
        int number = 0;        // 1, 2, 3... in playing order
        int index = 0;         // index into EnemyManager::wave (the list repeats)
        double start = 0;      // simulated seconds of the run
        double end = -1;       // when it was cleared (or the run stopped); see cleared
        bool cleared = false;  // every enemy of it died or reached the king tower
        int enemies = 0;       // entries released by the wave
        std::map<std::string, int> kinds;  // enemies by EnemyType name
        int kingHpBefore = 0;
        int kingHp = 0;        // after it
        // Counted from the end of the previous row (or the run's start) to the end of this one.
        uint64_t killedByTowers = 0, killedByPlayer = 0, killedOther = 0;
        int playerDeaths = 0;
        int wood = 0, stone = 0, gold = 0;  // in the bag when it ended
        std::vector<Structure> towers, walls;  // built ones, in scene order
    };
    // One sample of the time series.
    struct Sample {
        double t = 0;
        int kingHp = 0, wood = 0, stone = 0, gold = 0, enemiesAlive = 0;
    };

    explicit BalanceReport(Scene& scene, double sampleSeconds = 1.0);

    // Reads the scene after a frame: wave starts and ends, deaths, the king tower's fall, and
    // a sample when one is due. Allocates only when it appends a row or a sample.
    void Observe();
    // Closes the row of a wave still running (cleared false) and takes a last sample.
    void Finish();

    const std::vector<Wave>& Waves() const { return waves_; }
    const std::vector<Sample>& Series() const { return series_; }
    double SampleSeconds() const { return sampleSeconds_; }
    bool KingFell() const { return kingFellAt_ >= 0; }
    double KingFellAt() const { return kingFellAt_; }
    int KingFellInWave() const { return kingFellInWave_; }
    int KingMaxHp() const { return kingMaxHp_; }
    // Waves cleared before the king tower fell (all cleared ones if it stands).
    int WavesSurvived() const;
    int PlayerDeaths() const { return playerDeaths_; }

    // The whole report; `run` (level, seed, minutes...) is written as its "run" object.
    nlohmann::json ToJson(const nlohmann::json& run = nlohmann::json::object()) const;
    // Writes ToJson(run) atomically (a temporary file beside it, renamed over it); false with a
    // message naming the file.
    bool Write(const std::string& path, const nlohmann::json& run, std::string* error) const;

private:
    double Now() const;
    KingTower* King();
    Sample Take() const;
    void CloseWave(bool cleared);

    Scene& scene_;
    double sampleSeconds_;
    double nextSample_ = 0;
    Ref<KingTower> king_;
    double nextKingSearch_ = 0;
    int kingMaxHp_ = 0;
    int lastKingHp_ = 0;
    std::vector<Wave> waves_;
    std::vector<Sample> series_;
    bool waveActive_ = false;
    int idleWaveIndex_ = 0;  // EnemyManager::curWave while no wave runs: the one released next
    bool playerWasDead_ = false;
    int playerDeaths_ = 0;
    int deathsAtRowStart_ = 0;
    uint64_t killsAtRowStart_[3] = {0, 0, 0};
    double kingFellAt_ = -1;
    int kingFellInWave_ = 0;
    bool finished_ = false;
};

// Opens path for writing and removes it again, so a run that would end in a report or a plot
// it cannot write fails before it plays; false with a message naming the file.
bool CheckWritable(const std::string& path, const char* what, std::string* error);

}  // namespace th
