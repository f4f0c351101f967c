/*
 * Plays short synthetic tones through the mixer and judges the samples that come out. Tone makes a
 * clip, a test plays it, and Render pulls the next stretch of stereo sound, which Mix reduces to a
 * peak or to the energy of one side. The mixer keeps its state between renders, so consecutive
 * calls continue the same sounds and fades. The last test moves a capture along by game time
 * instead and reads back the file it writes.
 */
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "engine/audio/AudioCapture.h"
#include "engine/audio/Mixer.h"
#include "engine/audio/Synth.h"

namespace {

using th::AudioClip;
using th::Mixer;
using th::SoundOptions;

std::shared_ptr<const AudioClip> Tone(float hz, float seconds, float gain = 0.8f) {
    AudioClip clip;
    th::synth::Add(clip, {th::synth::Wave::Sine, hz, hz, 0, seconds, gain, 0.001f, 100});
    return std::make_shared<const AudioClip>(std::move(clip));
}

struct Mix {
    std::vector<float> stereo;
    float Peak() const {
        float p = 0;
        for (float s : stereo) p = std::max(p, std::fabs(s));
        return p;
    }
    float Energy(int channel) const {
        double e = 0;
        // Samples alternate left and right, so starting at 0 or 1 and stepping by 2 stays on one
        // side. The sum grows with length, so compare only mixes of equal duration.
        for (size_t i = channel; i < stereo.size(); i += 2) e += stereo[i] * stereo[i];
        return static_cast<float>(e);
    }
};

Mix Render(Mixer& mixer, float seconds) {
    Mix mix;
    size_t frames = static_cast<size_t>(seconds * th::kAudioRate);
    mix.stereo.resize(2 * frames);
    // Render is told the number of frames, while the buffer holds two floats for each.
    mixer.Render(mix.stereo.data(), frames);
    return mix;
}

TEST(Mixer, AtVolumeZeroEffectsAndMusicAreSilent) {
    Mixer mixer;
    th::SoundId beep = mixer.Add("beep", Tone(440, 0.3f));
    int loop = mixer.AddMusic(Tone(220, 1.0f));
    mixer.SetVolumes(0, 0);
    mixer.Play(beep);
    mixer.PlayMusic(loop, 0);
    EXPECT_EQ(Render(mixer, 0.5f).Peak(), 0.0f);
    // The half second rendered outlasts the 0.3 s beep, so no voice should be left over.
    EXPECT_EQ(mixer.ActiveVoices(), 0);

    mixer.SetVolumes(1, 1);
    mixer.Play(beep);
    EXPECT_GT(Render(mixer, 0.2f).Peak(), 0.1f);
}

TEST(Mixer, ThreeHundredStrikesAtOnceKeepTheirVoiceLimitsAndNeverClip) {
    Mixer mixer;
    th::SoundId strike = mixer.Add("strike", Tone(700, 0.3f, 1.0f), 4);
    th::SoundId thud = mixer.Add("thud", Tone(120, 0.3f, 1.0f), 30);
    // Odd turns play strike and even ones thud, 150 requests each at double volume; summed without
    // limits they would go far beyond full scale.
    for (int i = 0; i < 300; ++i) mixer.Play(i % 2 ? strike : thud, {.volume = 2});
    EXPECT_LE(mixer.ActiveVoices(), Mixer::kMaxVoices);
    // Shorter than the 0.3 s tones, so the peak is taken while the crowd still sounds.
    Mix mix = Render(mixer, 0.25f);
    EXPECT_GT(mix.Peak(), 0.3f) << "a crowd is loud";
    EXPECT_LT(mix.Peak(), 0.9f) << "but stays below full scale";
    EXPECT_LT(mixer.ActiveVoices(), 1 + Mixer::kMaxVoices);
}

TEST(Mixer, PositionalSoundsArePannedAndFadeWithDistance) {
    Mixer mixer;
    th::SoundId beep = mixer.Add("beep", Tone(440, 0.2f));
    mixer.SetListener({0, 20, -10}, {1, 0, 0});
    mixer.Play(beep, {.positional = true, .position = {10, 0, 0}});
    Mix right = Render(mixer, 0.2f);
    EXPECT_GT(right.Energy(1), 3 * right.Energy(0));

    // This source and the next share the listener's x, so they differ in distance and not in
    // panning: about 22 away here, about 102 for the far one.
    mixer.Play(beep, {.positional = true, .position = {0, 0, 0}});
    float nearEnergy = Render(mixer, 0.2f).Energy(0);
    mixer.Play(beep, {.positional = true, .position = {0, 0, 90}});
    float farEnergy = Render(mixer, 0.2f).Energy(0);
    EXPECT_LT(farEnergy, 0.3f * nearEnergy);
}

TEST(Mixer, MusicCrossfadesBetweenLoopsOverTheFadeTime) {
    Mixer mixer;
    int calm = mixer.AddMusic(Tone(220, 1.0f));
    int battle = mixer.AddMusic(Tone(330, 1.0f));
    mixer.PlayMusic(calm, 0);
    Render(mixer, 0.1f);
    EXPECT_FLOAT_EQ(mixer.MusicLevel(calm), 1);
    mixer.PlayMusic(battle, 2);
    Render(mixer, 1.0f);
    // Halfway through the two-second fade the levels meet at 0.5, so the fade is linear.
    EXPECT_NEAR(mixer.MusicLevel(calm), 0.5f, 0.01f);
    EXPECT_NEAR(mixer.MusicLevel(battle), 0.5f, 0.01f);
    Render(mixer, 1.5f);
    EXPECT_FLOAT_EQ(mixer.MusicLevel(calm), 0);
    EXPECT_FLOAT_EQ(mixer.MusicLevel(battle), 1);
    // 2.5 s of the one-second battle tone have already been rendered, so sound here proves that it
    // repeats.
    EXPECT_GT(Render(mixer, 0.5f).Peak(), 0.1f) << "the loop goes on past its end";
}

TEST(AudioCapture, FollowsGameTimeAndWritesAStereoWavFile) {
    Mixer mixer;
    mixer.Add("beep", Tone(440, 0.1f));
    th::AudioCapture capture(mixer);
    // The id returned by Add was dropped; 0 is the first sound added.
    mixer.Play(0);
    for (int i = 0; i < 60; ++i) capture.Advance(1.0f / 60);
    // 60 steps make one second with two values per frame; the tolerance of 4 allows rounding to be
    // off by two frames.
    EXPECT_NEAR(static_cast<double>(capture.Samples().size()), 2.0 * th::kAudioRate, 4.0);

    // The process id keeps test processes running side by side from sharing one file.
    std::string path = testing::TempDir() + "capture" + std::to_string(getpid()) + ".wav";
    std::string error;
    ASSERT_TRUE(capture.Write(path, &error)) << error;
    std::ifstream file(path, std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration.
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    EXPECT_EQ(bytes.substr(8, 4), "WAVE");
    // A 44-byte header, then two bytes for each sample value.
    EXPECT_EQ(bytes.size(), 44 + capture.Samples().size() * 2);
    std::remove(path.c_str());

    EXPECT_FALSE(capture.Write("/nonexistent-folder/x.wav", &error));
    EXPECT_NE(error.find("/nonexistent-folder/x.wav"), std::string::npos) << error;
}

}  // namespace
