/*
 * Synthesises each effect and both music tracks in memory and hands them out as shared, read-only
 * clips. Make stacks tone and noise layers for one effect and passes the sum through Finish, while
 * MakeMusic lays out eight bars and does its own trimming, filtering and levelling. TheBank runs
 * both on the first clip request and keeps the results in a static Bank, so SfxClip and MusicClip
 * are plain array lookups after that. The enum values double as array indices, so their order and
 * the Bank's must agree.
 */
#include "game/SoundBank.h"

#include <array>
#include <cmath>

#include "engine/audio/Synth.h"

namespace th {

namespace {
using synth::Tone;
using synth::Wave;

// Each semitone multiplies the frequency by the twelfth root of two, so Note(0) is 440 Hz,
// Note(12) is 880 and Note(-12) is 220.
float Note(int semitonesFromA4) { return 440.0f * std::pow(2.0f, semitonesFromA4 / 12.0f); }

// Levelling comes last because the filter and the fades can both change the peak. Layer gains in
// Make therefore set only the balance between layers, and the loudness of the finished clip comes
// from peak. With lowPassHz at 0 the filter is skipped.
AudioClip Finish(AudioClip clip, float peak, float lowPassHz = 0) {
    if (lowPassHz > 0) synth::LowPass(clip, lowPassHz);
    synth::FadeEnds(clip, 0.003f);
    synth::Normalize(clip, peak);
    return clip;
}

// The tone slides down to 60% of its starting pitch, so Knock(320, 0, 0.8f) falls from 320 to 192
// Hz, with noise at half its gain on top. The start time goes into the layers themselves, so the
// returned clip carries its own delay and is mixed from sample 0.
AudioClip Knock(float hz, float start, float gain) {
    AudioClip c;
    synth::Add(c, {Wave::Sine, hz, hz * 0.6f, start, 0.12f, gain, 0.002f, 0.035f});
    synth::Add(c, {Wave::Noise, 0, 0, start, 0.05f, gain * 0.5f, 0.001f, 0.012f, 7});
    return c;
}

// Grows the target when the layer is longer and never shortens it, so an empty target works and
// layers may differ in length. Sums are not clamped and may pass 1; Finish brings them to the
// wanted peak afterwards.
void Mix(AudioClip& into, const AudioClip& layer) {
    if (into.samples.size() < layer.samples.size()) into.samples.resize(layer.samples.size(), 0.0f);
    for (size_t i = 0; i < layer.samples.size(); ++i) into.samples[i] += layer.samples[i];
}

// Each effect's case returns its own clip. There is no default label, so a compiler that warns
// about unhandled enum values can point out an effect added without a sound.
AudioClip Make(Sfx sfx) {
    AudioClip c;
    switch (sfx) {
        case Sfx::AxeWood:  // a dull thunk into wood
            synth::Add(c, {Wave::Noise, 0, 0, 0, 0.12f, 0.8f, 0.001f, 0.03f, 3});
            synth::Add(c, {Wave::Sine, 190, 85, 0, 0.16f, 0.9f, 0.002f, 0.05f});
            return Finish(c, 0.7f, 2200);
        case Sfx::AxeStone:  // a bright clink on rock
            synth::Add(c, {Wave::Square, 1250, 980, 0, 0.12f, 0.35f, 0.001f, 0.03f});
            synth::Add(c, {Wave::Triangle, 2450, 2300, 0, 0.2f, 0.4f, 0.001f, 0.05f});
            synth::Add(c, {Wave::Noise, 0, 0, 0, 0.05f, 0.5f, 0.001f, 0.01f, 5});
            return Finish(c, 0.55f, 7000);
        case Sfx::NodeShrink:  // a creak and rustle as the node drops in size
            synth::Add(c, {Wave::Saw, 130, 70, 0, 0.45f, 0.35f, 0.02f, 0.18f});
            synth::Add(c, {Wave::Noise, 0, 0, 0.05f, 0.4f, 0.6f, 0.03f, 0.15f, 11});
            return Finish(c, 0.6f, 900);
        case Sfx::Deposit:  // logs clattering onto a pile
            // Three knocks, each quieter than the last, with uneven gaps (0.07, then 0.08 seconds)
            // and mixed pitches.
            Mix(c, Knock(320, 0, 0.8f));
            Mix(c, Knock(260, 0.07f, 0.7f));
            Mix(c, Knock(360, 0.15f, 0.6f));
            return Finish(c, 0.6f, 3000);
        case Sfx::TowerRise:  // a rumble of stone and earth
            synth::Add(c, {Wave::Noise, 0, 0, 0, 1.4f, 0.9f, 0.25f, 0.6f, 13});
            synth::Add(c, {Wave::Sine, 55, 85, 0, 1.4f, 0.7f, 0.3f, 0.7f});
            return Finish(c, 0.65f, 350);
        case Sfx::PikesRise:  // wood scraping up and setting with a thud
            synth::Add(c, {Wave::Noise, 0, 0, 0, 0.35f, 0.5f, 0.2f, 0.08f, 17});
            // The thud starts at 0.3 seconds, just before the 0.35 second scrape runs out, so the
            // two join without a gap.
            synth::Add(c, {Wave::Sine, 140, 70, 0.3f, 0.2f, 0.9f, 0.002f, 0.06f});
            return Finish(c, 0.6f, 1600);
        case Sfx::WallBreak:  // splintering wood
            synth::Add(c, {Wave::Noise, 0, 0, 0, 0.6f, 1.0f, 0.002f, 0.18f, 19});
            Mix(c, Knock(200, 0.02f, 0.8f));
            Mix(c, Knock(150, 0.12f, 0.7f));
            Mix(c, Knock(240, 0.22f, 0.5f));
            return Finish(c, 0.75f, 1800);
        case Sfx::ArrowLoose:  // a bowstring twang
            synth::Add(c, {Wave::Triangle, 470, 330, 0, 0.18f, 0.8f, 0.001f, 0.06f});
            synth::Add(c, {Wave::Noise, 0, 0, 0, 0.08f, 0.25f, 0.001f, 0.02f, 23});
            return Finish(c, 0.4f, 4000);
        case Sfx::ArrowHit:  // a short thwack
            synth::Add(c, {Wave::Noise, 0, 0, 0, 0.06f, 0.8f, 0.001f, 0.015f, 29});
            synth::Add(c, {Wave::Sine, 520, 200, 0, 0.08f, 0.6f, 0.001f, 0.025f});
            return Finish(c, 0.45f, 3500);
        case Sfx::EnemyStruck:  // metal on armour
            synth::Add(c, {Wave::Square, 720, 610, 0, 0.1f, 0.3f, 0.001f, 0.03f});
            synth::Add(c, {Wave::Sine, 1320, 1280, 0, 0.22f, 0.5f, 0.001f, 0.07f});
            synth::Add(c, {Wave::Noise, 0, 0, 0, 0.05f, 0.4f, 0.001f, 0.01f, 31});
            return Finish(c, 0.5f, 6000);
        case Sfx::EnemyKilled:  // a falling groan
            synth::Add(c, {Wave::Saw, 230, 105, 0, 0.5f, 0.8f, 0.01f, 0.22f});
            synth::Add(c, {Wave::Noise, 0, 0, 0.05f, 0.3f, 0.3f, 0.01f, 0.1f, 37});
            return Finish(c, 0.55f, 950);
        case Sfx::PlayerHurt:  // an "oof"
            synth::Add(c, {Wave::Saw, 190, 140, 0, 0.2f, 0.8f, 0.005f, 0.08f});
            return Finish(c, 0.55f, 800);
        case Sfx::PlayerDie:  // a long falling tone
            synth::Add(c, {Wave::Saw, 320, 75, 0, 0.9f, 0.8f, 0.01f, 0.4f});
            synth::Add(c, {Wave::Sine, 160, 40, 0, 0.9f, 0.5f, 0.01f, 0.45f});
            return Finish(c, 0.6f, 900);
        case Sfx::PlayerRespawn:  // a rising chime
            // Taking (i > 1) off the third step narrows it from four semitones to three, giving 3,
            // 7 and 10: a C major triad of about 523, 659 and 784 Hz, with starts 0.09 seconds
            // apart.
            for (int i = 0; i < 3; ++i)
                synth::Add(c, {Wave::Sine, Note(3 + 4 * i - (i > 1)), Note(3 + 4 * i - (i > 1)), 0.09f * i, 0.5f, 0.5f, 0.004f, 0.2f});
            return Finish(c, 0.5f);
        case Sfx::Coin:  // a bright ping
            synth::Add(c, {Wave::Sine, 1318.5f, 1318.5f, 0, 0.25f, 0.6f, 0.001f, 0.08f});
            // About 1.5 times the first tone, a fifth above it, entering 0.04 seconds later.
            synth::Add(c, {Wave::Sine, 1975.5f, 1975.5f, 0.04f, 0.25f, 0.5f, 0.001f, 0.08f});
            return Finish(c, 0.4f);
        case Sfx::CountdownTick:  // a wooden tick
            synth::Add(c, {Wave::Sine, 1050, 900, 0, 0.06f, 0.8f, 0.001f, 0.018f});
            synth::Add(c, {Wave::Noise, 0, 0, 0, 0.02f, 0.3f, 0.001f, 0.005f, 41});
            return Finish(c, 0.45f);
        case Sfx::WaveHorn:  // a war horn
            synth::Add(c, {Wave::Saw, 110, 116, 0, 1.3f, 0.7f, 0.12f, 0.9f});
            // This layer lies a fifth above the first and the next one an octave below the first;
            // all three drift slightly upward in pitch.
            synth::Add(c, {Wave::Saw, 165, 172, 0, 1.3f, 0.45f, 0.12f, 0.9f});
            synth::Add(c, {Wave::Square, 55, 57, 0, 1.3f, 0.2f, 0.15f, 0.9f});
            return Finish(c, 0.7f, 1100);
        case Sfx::WaveEnded:  // two notes of relief
            synth::Add(c, {Wave::Triangle, Note(3), Note(3), 0, 0.4f, 0.7f, 0.01f, 0.2f});
            synth::Add(c, {Wave::Triangle, Note(10), Note(10), 0.18f, 0.6f, 0.7f, 0.01f, 0.3f});
            return Finish(c, 0.55f, 5000);
        case Sfx::HeartBeat:  // lub-dub
            synth::Add(c, {Wave::Sine, 75, 48, 0, 0.15f, 1.0f, 0.004f, 0.05f});
            synth::Add(c, {Wave::Sine, 68, 44, 0.17f, 0.15f, 0.8f, 0.004f, 0.05f});
            return Finish(c, 0.75f, 600);
        case Sfx::LevelFailed:  // a falling minor line
            for (int i = 0; i < 4; ++i) {
                // Semitones from A4: G, F, E flat and C, about 392 down to 262 Hz, one every 0.28
                // seconds.
                const int steps[] = {-2, -4, -6, -9};
                synth::Add(c, {Wave::Triangle, Note(steps[i]), Note(steps[i]), 0.28f * i, 0.6f, 0.6f, 0.01f, 0.3f});
            }
            return Finish(c, 0.6f, 3000);
        case Sfx::LevelComplete:  // a rising major line
            for (int i = 0; i < 4; ++i) {
                // C, E, G and the C an octave higher, about 523 up to 1047 Hz, one every 0.16
                // seconds.
                const int steps[] = {3, 7, 10, 15};
                synth::Add(c, {Wave::Triangle, Note(steps[i]), Note(steps[i]), 0.16f * i, 0.6f, 0.6f, 0.01f, 0.3f});
            }
            return Finish(c, 0.6f, 5000);
        case Sfx::Button:  // a soft click
            synth::Add(c, {Wave::Sine, 900, 700, 0, 0.04f, 0.8f, 0.001f, 0.01f});
            return Finish(c, 0.35f);
        case Sfx::Count: break;
    }
    // Reached for Sfx::Count or a value with no case, so the caller still gets a short clip to
    // play.
    return synth::Silence(0.05f);
}

// Music is built bar by bar: a chord pad, a bass line and (in battle) drums, in A minor.
AudioClip MakeMusic(Music music) {
    const bool battle = music == Music::Battle;
    const float bpm = battle ? 132.0f : 84.0f;
    // Seconds per beat: about 0.455 in battle and 0.714 when calm, so eight bars of four beats
    // last about 14.5 or 22.9 seconds.
    const float beat = 60 / bpm;
    const int bars = 8;
    // Chords as semitones from A4: Am, F, C, G (calm); Am, Am, F, G (battle).
    const std::array<std::array<int, 3>, 4> calm{{{0, 3, 7}, {-4, 0, 3}, {3, 7, 10}, {-2, 2, 5}}};
    const std::array<std::array<int, 3>, 4> war{{{0, 3, 7}, {0, 3, 7}, {-4, 0, 3}, {-2, 2, 5}}};
    const auto& chords = battle ? war : calm;
    AudioClip c = synth::Silence(bars * 4 * beat);
    for (int bar = 0; bar < bars; ++bar) {
        // Four chords over eight bars, so the progression plays twice: bars 0 and 4 share a chord.
        const auto& chord = chords[bar % 4];
        const float t0 = bar * 4 * beat;
        // The pad sounds an octave below the table, so the A of the first chord is Note(-12), 220
        // Hz.
        for (int note : chord) {
            float hz = Note(note - 12);
            synth::Add(c, {battle ? Wave::Saw : Wave::Triangle, hz, hz, t0, 4 * beat, battle ? 0.08f : 0.14f, 0.4f * beat, 6 * beat});
        }
        for (int b = 0; b < (battle ? 8 : 4); ++b) {
            float step = battle ? beat / 2 : beat;
            // Two octaves below the table. Notes 2 and 5 of the bar, counted from 0, take the
            // fifth and the others the root: over A minor that is 165 Hz among 110 Hz notes. This
            // relies on each chord listing its root first and its fifth last.
            float hz = Note(chord[b % 3 == 2 ? 2 : 0] - 24);
            synth::Add(c, {battle ? Wave::Square : Wave::Sine, hz, hz, t0 + b * step, step, battle ? 0.12f : 0.25f, 0.005f, 0.35f * step});
        }
        if (!battle) {
            // A few bell notes on top.
            int melody[] = {12, 10, 7, 10};
            // One bell per bar on the third beat, counted from the chord's root: bar 0 gives 0 +
            // 12, or 880 Hz, and bar 2 gives 3 + 7, or 784 Hz.
            synth::Add(c, {Wave::Sine, Note(chord[0] + melody[bar % 4]), Note(chord[0] + melody[bar % 4]), t0 + 2 * beat, 1.5f * beat, 0.08f, 0.01f, 0.6f * beat});
        } else {
            for (int b = 0; b < 4; ++b) {
                synth::Add(c, {Wave::Sine, 120, 42, t0 + b * beat, 0.25f, 0.55f, 0.002f, 0.07f});  // kick
                // Odd b means the second and fourth beats of the bar.
                if (b % 2 == 1) synth::Add(c, {Wave::Noise, 0, 0, t0 + b * beat, 0.2f, 0.3f, 0.002f, 0.05f, 43u + bar});  // snare
            }
        }
    }
    // Cuts whatever runs past the last bar, or pads with zeros, so the repeat lands on the beat.
    // Done before levelling, so that removed samples have no say in the peak. The ends are not
    // faded as in Finish, since that would dip the volume at each repeat.
    c.samples.resize(static_cast<size_t>(bars * 4 * beat * kAudioRate));  // an exact loop
    synth::LowPass(c, battle ? 2600.0f : 1800.0f);
    synth::Normalize(c, 0.5f);
    return c;
}

struct Bank {
    std::array<std::shared_ptr<const AudioClip>, kSfxCount> sfx;
    std::array<std::shared_ptr<const AudioClip>, 2> music;
};

const Bank& TheBank() {
    // A function-local static is initialised once even if several threads arrive together; the
    // others wait. The first caller pays for synthesising every clip.
    static const Bank bank = [] {
        Bank b;
        // Covers the values from 0 to kSfxCount - 1, so the effects must be numbered without gaps
        // from 0.
        for (int i = 0; i < kSfxCount; ++i) b.sfx[i] = std::make_shared<const AudioClip>(Make(static_cast<Sfx>(i)));
        b.music[0] = std::make_shared<const AudioClip>(MakeMusic(Music::Calm));
        b.music[1] = std::make_shared<const AudioClip>(MakeMusic(Music::Battle));
        return b;
    }();
    return bank;
}
}  // namespace

// The index is not checked, so sfx must be a real effect and not Sfx::Count. The returned pointer
// shares ownership of the clip.
std::shared_ptr<const AudioClip> SfxClip(Sfx sfx) { return TheBank().sfx[static_cast<int>(sfx)]; }
std::shared_ptr<const AudioClip> MusicClip(Music music) { return TheBank().music[static_cast<int>(music)]; }

// Depends on the effect alone and does not build the bank. An effect without a case here, such as
// a newly added one, gets two voices.
int SfxVoiceLimit(Sfx sfx) {
    switch (sfx) {
        case Sfx::EnemyStruck:
        case Sfx::ArrowHit:
        case Sfx::ArrowLoose:
        case Sfx::Coin: return 4;
        case Sfx::EnemyKilled: return 3;
        case Sfx::WaveHorn:
        case Sfx::WaveEnded:
        case Sfx::LevelFailed:
        case Sfx::LevelComplete:
        case Sfx::HeartBeat: return 1;
        default: return 2;
    }
}

}  // namespace th
