/*
 * Builds a scene and runs one frame, with no expectations checked.
 */
#include <gtest/gtest.h>
#include "engine/core/Scene.h"
TEST(Smoke, Builds) { th::Scene s; s.Frame(0.1f); }
