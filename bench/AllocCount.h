#pragma once

// Heap allocations through operator new so far in this benchmark binary (alloc_bench.cpp
// replaces the operators). The drivers' own C allocations are not counted: this is ours.
long BenchAllocations();
