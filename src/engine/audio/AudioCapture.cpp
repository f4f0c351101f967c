/*
 * Turns game time into 16-bit samples and stores them as a WAV file. Advance pulls whole frames
 * from the mixer and appends them to samples_. Write hands the lot to WriteWav, which puts a
 * header in front.
 */
#include "engine/audio/AudioCapture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace th {

void AudioCapture::Advance(float dt) {
    if (!(dt > 0)) return;
    // A steady dt of 1/64 s holds 689.0625 frames: 689 are mixed and 0.0625 stays in carry_, so
    // the 16th call mixes 690.
    carry_ += static_cast<double>(dt) * kAudioRate;
    const size_t frames = static_cast<size_t>(carry_);
    carry_ -= static_cast<double>(frames);
    if (frames == 0) return;
    scratch_.resize(2 * frames);
    mixer_.Render(scratch_.data(), frames);
    for (float s : scratch_)
        samples_.push_back(static_cast<int16_t>(std::lround(std::clamp(s, -1.0f, 1.0f) * 32767.0f)));
}

bool AudioCapture::Write(const std::string& path, std::string* error) const { return WriteWav(path, samples_, error); }

namespace {
void Put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void Put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
}  // namespace

bool WriteWav(const std::string& path, const std::vector<int16_t>& stereo, std::string* error) {
    const uint32_t dataBytes = static_cast<uint32_t>(stereo.size() * 2);
    std::vector<uint8_t> header;
    header.insert(header.end(), {'R', 'I', 'F', 'F'});
    // Counts the bytes after this field: 4 for WAVE, 24 for the fmt chunk, 8 for the data chunk's
    // header, then the samples.
    Put32(header, 36 + dataBytes);
    header.insert(header.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    Put32(header, 16);
    Put16(header, 1);  // PCM
    Put16(header, 2);  // stereo
    Put32(header, kAudioRate);
    Put32(header, kAudioRate * 4);
    Put16(header, 4);
    Put16(header, 16);
    header.insert(header.end(), {'d', 'a', 't', 'a'});
    Put32(header, dataBytes);

    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        if (error) *error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    bool ok = std::fwrite(header.data(), 1, header.size(), file) == header.size();
    for (int16_t s : stereo) {
        if (!ok) break;
        // Low byte first, whatever the host's byte order: -2 is written as FE FF.
        uint8_t bytes[2] = {static_cast<uint8_t>(s), static_cast<uint8_t>(static_cast<uint16_t>(s) >> 8)};
        ok = std::fwrite(bytes, 1, 2, file) == 2;
    }
    // fclose stands first so that it runs even after a failed write; its result also covers data
    // still buffered until now.
    ok = std::fclose(file) == 0 && ok;
    if (!ok && error) *error = "cannot write " + path + ": the disk refused the data";
    return ok;
}

}  // namespace th
