// Counts heap allocations in the benchmark binary, and what a steady frame of level 1 makes.
#include "AllocCount.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "KeptGame.h"

namespace {
std::atomic<long> g_allocations{0};
}  // namespace

long BenchAllocations() { return g_allocations.load(std::memory_order_relaxed); }

// Pairs malloc with free through the replaced operators; g++ cannot see that.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

// A frame of the first level after ten seconds of play without input: the heap allocations it
// makes (the goal is none) and its time.
void BM_Level1SteadyFrame(benchmark::State& state) {
    th::DropKeptGame();
    th::SessionConfig config;
    config.settings = {{"SkipLoading", true}};
    th::GameSession session(config);
    std::string error;
    if (!session.Start(&error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    for (int i = 0; i < 600; ++i) session.Frame(1.0f / 60);
    long frames = 0;
    long before = g_allocations.load();
    for (auto _ : state) {
        session.Frame(1.0f / 60);
        ++frames;
    }
    state.counters["allocs_per_frame"] =
        frames ? static_cast<double>(g_allocations.load() - before) / static_cast<double>(frames) : 0;
}
BENCHMARK(BM_Level1SteadyFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
