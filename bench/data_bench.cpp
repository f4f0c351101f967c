#include <string>

#include <benchmark/benchmark.h>

#include "app/ScenarioRunner.h"
#include "engine/level/JsonValues.h"

namespace {

// A scenario of N field writes: reading it names the line of every entry, so its cost must
// grow with N, not N² (Complexity reports the fitted order).
void BM_ScenarioWithManySets(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    std::string text = "{\"set\": [\n";
    for (int i = 0; i < count; ++i)
        text += std::string(i ? ",\n" : "") +
                "{\"entity\": \"/Level/GameManager\", \"component\": \"GameManager\", \"field\": \"CurrentWood\", \"value\": " +
                std::to_string(i) + ", \"at\": 0}";
    text += "\n]}";
    for (auto _ : state) {
        th::Scenario scenario;
        std::string error;
        if (!th::ParseScenarioText("s.json", text, &scenario, &error)) state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(scenario.timeline.size());
    }
    state.SetComplexityN(count);
}
BENCHMARK(BM_ScenarioWithManySets)->RangeMultiplier(4)->Range(1000, 16000)->Unit(benchmark::kMillisecond)->Complexity();

// "Did you mean" for an unknown name of a megabyte: refused at once, not compared letter by letter.
void BM_SuggestionForAHugeName(benchmark::State& state) {
    const std::string name(1 << 20, 'x');
    const std::vector<std::string> candidates = {"entities", "templates", "components", "children", "overrides"};
    for (auto _ : state) benchmark::DoNotOptimize(th::DidYouMean(name, candidates));
}
BENCHMARK(BM_SuggestionForAHugeName)->Unit(benchmark::kMicrosecond);

}  // namespace
