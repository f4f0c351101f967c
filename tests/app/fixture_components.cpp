// Registers the test-only components of level data in this test binary.
#include "engine/level/FixtureComponents.h"
