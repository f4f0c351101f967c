/*
 * Turns a running game into a JSON balance report by polling the scene once per frame and
 * comparing it with what the previous frame showed. Observe opens a row when a wave becomes active
 * and has CloseWave fill it in when the wave ends, while Take adds time samples. The king tower's
 * fall or a call to Finish ends the recording, and later calls to either change nothing. ToJson
 * only formats the rows and samples gathered so far, so it belongs after one of these endings.
 * CheckWritable stands apart and can run before the game starts.
 */
#include "app/BalanceReport.h"

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "defence/GhostWall.h"
#include "defence/KingTower.h"
#include "defence/Tower.h"
#include "enemies/EnemyController.h"
#include "enemies/EnemyManager.h"
#include "enemies/KillTally.h"
#include "engine/core/Files.h"
#include "game/GameManager.h"
#include "player/PlayerController.h"

namespace th {

namespace {
// The order matches the counts array in CloseWave and the slots of killsAtRowStart_; reordering
// one alone would credit kills to the wrong source.
constexpr KillSource kSources[] = {KillSource::Tower, KillSource::Player, KillSource::Other};

// Rounds down, so 12.9 wood is reported as 12.
int Whole(float amount) { return static_cast<int>(std::floor(amount)); }
// Seconds with two decimals, so the file reads well.
double Seconds(double t) { return std::round(t * 100) / 100; }

// A value past the end of the name table still gets a usable key, such as "kind7" for 7.
std::string KindName(EnemyType type) {
    auto names = EnumNames<EnemyType>::Get();
    size_t i = static_cast<size_t>(type);
    return i < names.size() ? names[i] : "kind" + std::to_string(i);
}

nlohmann::json StructuresJson(const std::vector<BalanceReport::Structure>& list, bool levels) {
    nlohmann::json out = nlohmann::json::array();
    for (const auto& s : list) {
        nlohmann::json j = {{"hp", s.hp}, {"maxHp", s.maxHp}, {"standing", s.standing}};
        if (levels) j["level"] = s.level;
        out.push_back(std::move(j));
    }
    return out;
}

int Standing(const std::vector<BalanceReport::Structure>& list) {
    int n = 0;
    for (const auto& s : list) n += s.standing ? 1 : 0;
    return n;
}
}  // namespace

// A zero or negative interval becomes 1, because nextSample_ has to move forward after each
// sample.
BalanceReport::BalanceReport(Scene& scene, double sampleSeconds)
    : scene_(scene), sampleSeconds_(sampleSeconds > 0 ? sampleSeconds : 1.0) {}

double BalanceReport::Now() const { return scene_.GetTime().unscaledTime; }

KingTower* BalanceReport::King() {
    // Looked for again after a reload, at most once a second (a level may have none).
    if (!king_ && Now() >= nextKingSearch_) {
        // Set before the search, so a failed one waits too: after a miss at 3.2 the next try comes
        // no earlier than 4.2.
        nextKingSearch_ = Now() + 1;
        std::vector<KingTower*> kings;
        scene_.FindComponents(kings);
        if (!kings.empty()) king_ = kings.front();
    }
    return king_.Get();
}

// Uses the king tower that King() last found and does not search itself. Whatever is absent from
// the scene leaves its fields at 0.
BalanceReport::Sample BalanceReport::Take() const {
    Sample s;
    s.t = Now();
    if (const KingTower* king = king_.Get()) s.kingHp = std::max(0, king->myCurrentHP);
    if (const GameManager* game = GameManager::Instance.Get()) {
        s.wood = Whole(game->CurrentWood);
        s.stone = Whole(game->CurrentStone);
        s.gold = Whole(game->CurrentGold);
    }
    if (const EnemyManager* waves = EnemyManager::instance.Get()) s.enemiesAlive = static_cast<int>(waves->enemies.size());
    return s;
}

// The order matters: king hit points and player deaths are refreshed first, because a row opened
// or closed later in the same call copies them.
void BalanceReport::Observe() {
    if (finished_) return;
    KingTower* king = King();
    if (king) {
        kingMaxHp_ = std::max(kingMaxHp_, king->myMaxHP);
        lastKingHp_ = std::max(0, king->myCurrentHP);
    }

    if (const PlayerController* player = PlayerController::Instance.Get()) {
        // Counts only the change from alive to dead, so a player lying dead for many frames adds
        // one death.
        if (player->PlayerDead && !playerWasDead_) ++playerDeaths_;
        playerWasDead_ = player->PlayerDead;
    }

    if (const EnemyManager* waves = EnemyManager::instance.Get()) {
        const bool active = waves->IsWaveActive();
        if (active && !waveActive_) {
            Wave row;
            row.number = static_cast<int>(waves_.size()) + 1;
            // Taken from the last frame without a wave, not from curWave as it is now. While the
            // wave list repeats, this index repeats too, but number keeps rising.
            row.index = idleWaveIndex_;
            row.start = Now();
            row.kingHpBefore = lastKingHp_;
            if (row.index >= 0 && row.index < static_cast<int>(waves->wave.size())) {
                for (const WawePoint& entry : waves->wave[row.index].enemies) {
                    if (!entry.Mob || !entry.Spawn) continue;  // never released
                    ++row.enemies;
                    // An entry without an EnemyController counts in enemies but not in kinds, so
                    // the kinds can add up to less.
                    if (const EnemyController* enemy = entry.Mob->GetComponent<EnemyController>())
                        ++row.kinds[KindName(enemy->enemyType)];
                }
            }
            waves_.push_back(std::move(row));
        } else if (!active && waveActive_) {
            CloseWave(true);
        }
        waveActive_ = active;
        if (!active) idleWaveIndex_ = waves->curWave;
    }

    // A negative kingFellAt_ means the tower has not fallen, which lets this branch run once.
    if (king && !king->active && kingFellAt_ < 0) {
        kingFellAt_ = Now();
        // This is the latest row's number even if that wave is already cleared, and 0 before the
        // first wave.
        kingFellInWave_ = waves_.empty() ? 0 : waves_.back().number;
        // The game is over: the row of the wave that broke through ends here, and so does
        // the report.
        series_.push_back(Take());
        if (waveActive_) CloseWave(false);
        // Also keeps a later Finish from closing the same row again, since waveActive_ may still
        // be true here.
        finished_ = true;
        return;
    }

    // The small tolerance absorbs rounding error in the summed times. The due time advances by the
    // interval, not from Now(): a sample due at 1 but taken at 1.02 leaves the next due at 2.
    if (Now() + 1e-9 >= nextSample_) {
        series_.push_back(Take());
        nextSample_ += sampleSeconds_;
    }
}

void BalanceReport::CloseWave(bool cleared) {
    if (waves_.empty()) return;
    Wave& row = waves_.back();
    row.end = Now();
    row.cleared = cleared;
    row.kingHp = lastKingHp_;
    KillTally& tally = scene_.GetSystem<KillTally>();
    uint64_t* counts[] = {&row.killedByTowers, &row.killedByPlayer, &row.killedOther};
    for (size_t i = 0; i < 3; ++i) {
        // The tally is a running total, so a row gets the difference: 12 at the previous row's end
        // and 20 now give 8.
        const uint64_t now = tally.Kills(kSources[i]);
        *counts[i] = now - killsAtRowStart_[i];
        killsAtRowStart_[i] = now;
    }
    row.playerDeaths = playerDeaths_ - deathsAtRowStart_;
    deathsAtRowStart_ = playerDeaths_;
    // Borrowed for the stock figures only; this sample does not enter series_.
    const Sample s = Take();
    row.wood = s.wood;
    row.stone = s.stone;
    row.gold = s.gold;

    std::vector<Tower*> towers;
    scene_.FindComponents(towers);
    for (const Tower* tower : towers) {
        if (!tower->WasBuild) continue;
        // A built tower that is no longer active is still listed, with standing false.
        row.towers.push_back({tower->level, std::max(0, tower->myCurrentHP), tower->myMaxHP, tower->active});
    }
    std::vector<GhostWall*> walls;
    scene_.FindComponents(walls);
    for (const GhostWall* wall : walls) {
        if (!wall->wallBuilt) continue;
        row.walls.push_back({0, std::max(0, wall->myCurrentHP), wall->myMaxHP, wall->active});
    }
}

void BalanceReport::Finish() {
    if (finished_) return;
    if (waveActive_) CloseWave(false);
    waveActive_ = false;
    // Skips the closing sample when Observe already took one at this very time.
    if (series_.empty() || series_.back().t < Now()) series_.push_back(Take());
    finished_ = true;
}

int BalanceReport::WavesSurvived() const {
    int n = 0;
    for (const Wave& w : waves_) n += w.cleared ? 1 : 0;
    return n;
}

nlohmann::json BalanceReport::ToJson(const nlohmann::json& run) const {
    nlohmann::json waves = nlohmann::json::array();
    uint64_t byTowers = 0, byPlayer = 0, byOther = 0;
    int enemies = 0;
    for (const Wave& w : waves_) {
        byTowers += w.killedByTowers;
        byPlayer += w.killedByPlayer;
        byOther += w.killedOther;
        enemies += w.enemies;
        // With 10 enemies and 8 kills, reachedKing becomes 2. Kills counted since the previous row
        // can exceed the wave's enemies, so the subtraction is signed and stops at 0. For an
        // uncleared wave it is null, as some enemies may still be alive.
        const uint64_t killed = w.killedByTowers + w.killedByPlayer + w.killedOther;
        nlohmann::json row = {
            {"wave", w.number},
            {"waveIndex", w.index},
            {"start", Seconds(w.start)},
            {"end", Seconds(w.end)},
            {"cleared", w.cleared},
            {"timeToClear", w.cleared ? nlohmann::json(Seconds(w.end - w.start)) : nlohmann::json()},
            {"enemies", w.enemies},
            {"kinds", w.kinds},
            {"kingHpBefore", w.kingHpBefore},
            {"kingHp", w.kingHp},
            {"killedByTowers", w.killedByTowers},
            {"killedByPlayer", w.killedByPlayer},
            {"killedOther", w.killedOther},
            // Every enemy of a cleared wave either died or walked into the king tower.
            {"reachedKing", w.cleared ? nlohmann::json(std::max<int64_t>(0, w.enemies - static_cast<int64_t>(killed)))
                                      : nlohmann::json()},
            {"wood", w.wood},
            {"stone", w.stone},
            {"gold", w.gold},
            {"towersStanding", Standing(w.towers)},
            {"towers", StructuresJson(w.towers, true)},
            {"wallsStanding", Standing(w.walls)},
            {"walls", StructuresJson(w.walls, false)},
            {"playerDeaths", w.playerDeaths},
        };
        waves.push_back(std::move(row));
    }

    // Kill totals are summed from the rows, so kills after the last closed row are absent, while
    // playerDeaths covers everything observed.
    nlohmann::json summary = {
        {"wavesStarted", static_cast<int>(waves_.size())},
        {"wavesSurvived", WavesSurvived()},
        {"kingTower", KingFell() ? "fell" : "survived"},
        {"kingFellAt", KingFell() ? nlohmann::json(Seconds(kingFellAt_)) : nlohmann::json()},
        {"kingFellInWave", KingFell() ? nlohmann::json(kingFellInWave_) : nlohmann::json()},
        {"kingMaxHp", kingMaxHp_},
        {"kingHp", lastKingHp_},
        {"enemies", enemies},
        {"killedByTowers", byTowers},
        {"killedByPlayer", byPlayer},
        {"killedOther", byOther},
        {"playerDeaths", playerDeaths_},
    };

    // One array per quantity: entry i of each belongs to the same sample, so all must grow
    // together.
    nlohmann::json t = nlohmann::json::array(), king = t, wood = t, stone = t, gold = t, alive = t;
    for (const Sample& s : series_) {
        t.push_back(Seconds(s.t));
        king.push_back(s.kingHp);
        wood.push_back(s.wood);
        stone.push_back(s.stone);
        gold.push_back(s.gold);
        alive.push_back(s.enemiesAlive);
    }
    nlohmann::json series = {{"sampleSeconds", sampleSeconds_}, {"t", t},         {"kingHp", king},
                             {"wood", wood},                   {"stone", stone}, {"gold", gold},
                             {"enemiesAlive", alive}};
    return {{"run", run}, {"summary", summary}, {"waves", waves}, {"series", series}};
}

// On failure the message is stored through error, which must not be null.
bool BalanceReport::Write(const std::string& path, const nlohmann::json& run, std::string* error) const {
    std::string reason;
    if (WriteFileAtomically(path, ToJson(run).dump(1) + "\n", &reason)) return true;
    *error = "cannot write the report " + path + " (" + reason + ")";
    return false;
}

bool CheckWritable(const std::string& path, const char* what, std::string* error) {
    std::error_code ec;
    // Needs its own test, because the trial file below is created beside the path and would
    // succeed even if the path is a folder.
    if (std::filesystem::is_directory(path, ec)) {
        *error = std::string("cannot write the ") + what + " " + path + ": it is a folder";
        return false;
    }
    // Trying a neighbouring name leaves an existing report untouched, and the process id keeps
    // simultaneous runs on one machine apart.
    const std::string temp = path + ".tmp" + std::to_string(::getpid());
    // The stream is a temporary, so the file is closed again before the removal.
    bool ok = static_cast<bool>(std::ofstream(temp, std::ios::binary | std::ios::trunc));
    std::filesystem::remove(temp, ec);
    if (!ok) *error = std::string("cannot write the ") + what + " " + path + " (no such folder, or not writable)";
    return ok;
}

}  // namespace th
