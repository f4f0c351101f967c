/*
 * Renders the game's sound into memory and measures the samples, so no audio device is needed. The
 * fixture turns game audio on for a small scene. Its tests trigger effects and pull samples from
 * the mixer with Render, while Scene::Frame moves the game clock separately. The last test runs a
 * whole session on a level and follows the music levels through a crossfade.
 */
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/GameSession.h"
#include "engine/audio/Mixer.h"
#include "engine/core/Scene.h"
#include "game/GameAudio.h"
#include "support/GameScene.h"

namespace {

// Zero crossings per second of the left channel: the pitch of a plain tone.
float Crossings(const std::vector<float>& stereo) {
    int n = 0;
    // Samples alternate left and right, so steps of two stay on the left channel. A sign change
    // against the previous left sample is one crossing, and a plain tone makes two per cycle, so
    // 440 Hz gives about 880. That is enough for comparing pitches.
    for (size_t i = 2; i < stereo.size(); i += 2) n += (stereo[i - 2] < 0) != (stereo[i] < 0);
    return n / (static_cast<float>(stereo.size() / 2) / th::kAudioRate);
}

class GameAudioTest : public testing::Test {
protected:
    void SetUp() override { th::EnableGameAudio(scene, 3); }
    std::vector<float> Render(float seconds) {
        // Two floats per frame of sound, while the mixer is given the frame count, which is half
        // the vector's size.
        std::vector<float> stereo(2 * static_cast<size_t>(seconds * th::kAudioRate));
        scene.GetSystem<th::Mixer>().Render(stereo.data(), stereo.size() / 2);
        return stereo;
    }
    test::TempPrefs prefs;
    th::Scene scene;
};

TEST_F(GameAudioTest, AQuickRunOfCoinsRisesInPitchAndALateCoinStartsLowAgain) {
    std::vector<float> pitches;
    for (int i = 0; i < 4; ++i) {
        th::PlayCoinSfx(scene, glm::vec3(0));
        pitches.push_back(Crossings(Render(0.03f)));
        // Coins come 0.1 s apart on the game clock, close enough to count as one run.
        scene.Frame(0.1f);
    }
    // Each pitch must be more than 2 percent above the last, a margin that keeps measuring error
    // from passing as a rise.
    for (size_t i = 1; i < pitches.size(); ++i) EXPECT_GT(pitches[i], pitches[i - 1] * 1.02f) << i;
    scene.Frame(1.0f);
    // The one-second gap ends the run. Rendering another half second lets the earlier coins fade,
    // so the next measurement hears the new coin alone.
    Render(0.5f);
    th::PlayCoinSfx(scene, glm::vec3(0));
    EXPECT_NEAR(Crossings(Render(0.03f)), pitches[0], pitches[0] * 0.03f);
}

TEST_F(GameAudioTest, HeadlessRunsWithoutAudioPlayNothing) {
    // EnableGameAudio was called on the fixture's scene and not on this one, so the effect must
    // not take up a voice.
    th::Scene silent;
    th::PlaySfx(silent, th::Sfx::WaveHorn);
    EXPECT_EQ(silent.GetSystem<th::Mixer>().ActiveVoices(), 0);
}

TEST_F(GameAudioTest, EveryEffectSoundsAndStaysBelowFullScale) {
    for (int i = 0; i < th::kSfxCount; ++i) {
        th::PlaySfx(scene, static_cast<th::Sfx>(i));
        std::vector<float> mix = Render(0.3f);
        float peak = 0;
        // Takes the largest magnitude over both channels. The lower limit catches a silent effect,
        // and the upper one leaves headroom below full scale at 1.
        for (float s : mix) peak = std::max(peak, std::fabs(s));
        EXPECT_GT(peak, 0.02f) << "effect " << i;
        EXPECT_LT(peak, 0.9f) << "effect " << i;
        Render(3.0f);  // let it end
    }
}

// In level 1 the calm loop plays while the player builds and gives way to the battle loop when
// a wave starts (M), crossfaded over a couple of seconds.
TEST(GameAudioLevel, TheMusicCrossfadesToTheBattleLoopWhenAWaveStarts) {
    test::TempPrefs prefs;
    th::SessionConfig config;
    config.levelPath = std::string(TH_SOURCE_DIR) + "/assets/levels/level1.json";
    config.prefsPath = prefs.Path();
    config.audioOut = testing::TempDir() + "unused.wav";  // captures the mix, so it advances
    th::GameSession session(config);
    std::string error;
    ASSERT_TRUE(session.Start(&error)) << error;
    auto run = [&](double seconds) {
        // Steps whole frames at 60 a second, so run(4) is 240 frames.
        for (int i = 0; i < static_cast<int>(seconds * 60); ++i) session.Frame(1.0f / 60);
    };
    run(4);
    th::Scene& scene = session.GetScene();
    th::Mixer& mixer = scene.GetSystem<th::Mixer>();
    const th::GameAudio& audio = scene.GetSystem<th::GameAudio>();
    // The first loop is the calm one and the second the battle one. Before the wave the calm loop
    // is at full level and the other at zero.
    EXPECT_FLOAT_EQ(mixer.MusicLevel(audio.music[0]), 1);
    EXPECT_FLOAT_EQ(mixer.MusicLevel(audio.music[1]), 0);

    test::PressKey(scene, th::Key::M);
    // This stops partway through the fade, where both loops should be heard. The bounds are loose
    // because just the direction matters here.
    run(1.2);
    EXPECT_GT(mixer.MusicLevel(audio.music[1]), 0.2f) << "the battle loop fades in";
    EXPECT_LT(mixer.MusicLevel(audio.music[0]), 0.8f) << "while the calm one fades out";
    // That makes 3.2 s since the key press, past the end of the fade, so both levels must have
    // reached their exact end values.
    run(2);
    EXPECT_FLOAT_EQ(mixer.MusicLevel(audio.music[1]), 1);
    EXPECT_FLOAT_EQ(mixer.MusicLevel(audio.music[0]), 0);
}

}  // namespace
