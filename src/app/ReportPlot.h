#pragma once
#include <string>

#include <nlohmann/json.hpp>

#include "app/BalanceReport.h"

namespace th {

// Draws a balance report's time series as a PNG, on the CPU with the game's font (no GL, so
// it works headless): three panels over one time axis (the king tower's hit points; wood,
// stone and gold; the enemies alive), each with its ticks, title and legend, the waves shaded
// and numbered, and the king tower's fall marked. `run` gives the title's level and seed and
// the run's length ("simulatedSeconds"). Written atomically; false with a message naming the file.
bool DrawReportPlot(const BalanceReport& report, const nlohmann::json& run, const std::string& path,
                    std::string* error, int width = 1600, int height = 900);

}  // namespace th
