#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <glm/vec2.hpp>

#include "engine/render/Gl.h"

namespace th {

// One glyph quad of laid-out text: corners in the caller's units (y up) and atlas coordinates.
struct GlyphQuad {
    glm::vec2 min, max;
    glm::vec2 uvMin, uvMax;
};

// A TrueType font (stb_truetype) whose glyphs are baked on first use as signed distance fields
// into one texture atlas: the same small atlas draws crisp text at every size, and outlines
// come from the distance. Needs a current GL context from the first Texture() on.
class Font {
public:
    static constexpr const char* kDefaultPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
    // Atlas value at the glyph's edge, and per bake pixel of distance (both of 0..1).
    static constexpr float kEdge = 128.0f / 255.0f;
    static constexpr float kPerPixel = 16.0f / 255.0f;
    // Bake pixels of distance field around each glyph's outline in its atlas quad.
    static constexpr int kPadding = 8;

    Font() = default;
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    // Reads the font file; false and a reason when it is missing or not a font.
    bool Load(const std::string& path, std::string* error);
    bool IsLoaded() const { return !file_.empty(); }

    // Em size the glyphs are baked at, in pixels.
    float BakeSize() const { return kBakeSize; }
    // Ascent, descent (negative) and line height per unit of em size.
    float Ascent() const { return ascent_; }
    float Descent() const { return descent_; }
    float LineHeight() const { return lineHeight_; }

    // Width of the widest line of text at em size `size`.
    float MeasureWidth(std::string_view text, float size);
    // Lays out UTF-8 text at em size `size` ('\n' breaks lines): each line aligned in
    // [left, right] (align -1 left, 0 centre, 1 right), the block centred on centreY. Appends
    // the visible glyphs to out.
    void Layout(std::string_view text, float size, int align, float left, float right, float centreY,
                std::vector<GlyphQuad>& out);

    // The atlas texture (single channel), uploading glyphs baked since the last call.
    GLuint Texture();

private:
    static constexpr float kBakeSize = 48;
    static constexpr int kAtlasSize = 1024;

    struct Glyph {
        glm::vec2 min{0}, max{0};  // quad relative to the pen on the baseline, bake px, y up
        glm::vec2 uvMin{0}, uvMax{0};
        float advance = 0;  // bake px
        bool visible = false;
    };
    const Glyph& Get(uint32_t codepoint);
    Glyph Bake(uint32_t codepoint);
    float Kerning(uint32_t a, uint32_t b) const;

    std::vector<unsigned char> file_;
    std::vector<unsigned char> infoStorage_;  // stbtt_fontinfo, kept opaque here
    float scale_ = 1;                        // font units to bake px
    float ascent_ = 0, descent_ = 0, lineHeight_ = 1;
    std::unordered_map<uint32_t, Glyph> glyphs_;
    std::vector<unsigned char> atlas_;
    int shelfX_ = 1, shelfY_ = 1, shelfHeight_ = 0;
    bool atlasFull_ = false;
    bool dirty_ = true;
    GLuint texture_ = 0;
};

// Decodes one code point from UTF-8 at text[i], advancing i; malformed bytes give U+FFFD.
uint32_t NextCodepoint(std::string_view text, size_t& i);

}  // namespace th
