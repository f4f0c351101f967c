/*
 * Loads a TrueType font, bakes its glyphs on demand as distance fields into one atlas, and lays
 * out text as textured quads. Layout and MeasureWidth ask Get for each character, and Get calls
 * Bake the first time one is seen. Bake writes to the atlas in memory and sets dirty_, and Texture
 * uploads it. Call Texture after Layout, or glyphs that are new in this text are not yet on the
 * GPU. Load must succeed before Get or Kerning is used.
 */
#include "engine/render/Font.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#define STBTT_STATIC
#define STB_TRUETYPE_IMPLEMENTATION
#include <stb_truetype.h>
#pragma GCC diagnostic pop

#include "engine/core/Log.h"

namespace th {
namespace {
stbtt_fontinfo& Info(std::vector<unsigned char>& storage) {
    // The stb_truetype record lives in a plain byte vector, which Load sizes; calling this on an
    // empty vector is not allowed.
    return *reinterpret_cast<stbtt_fontinfo*>(storage.data());
}
const stbtt_fontinfo& Info(const std::vector<unsigned char>& storage) {
    return *reinterpret_cast<const stbtt_fontinfo*>(storage.data());
}
}  // namespace

// Decodes one UTF-8 character and moves i past it; i must be below text.size(). Malformed input
// gives U+FFFD and still advances by at least one byte, so loops over text end.
uint32_t NextCodepoint(std::string_view text, size_t& i) {
    auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char c = byte(i++);
    if (c < 0x80) return c;
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : -1;
    if (extra < 0 || i + extra > text.size()) return 0xFFFD;
    // Keeps the payload bits of the lead byte. For E2 82 AC, extra is 2 and the mask 0x0F, leaving
    // 2; the next bytes make it 0x82 and then 0x20AC, the euro sign.
    uint32_t cp = c & (0x3F >> extra);
    for (int k = 0; k < extra; ++k) {
        unsigned char next = byte(i);
        // The offending byte is not consumed, so it starts the next character: C3 41 gives U+FFFD
        // and then 'A'.
        if ((next & 0xC0) != 0x80) return 0xFFFD;
        cp = (cp << 6) | (next & 0x3F);
        ++i;
    }
    return cp;
}

Font::~Font() {
    if (texture_) glDeleteTextures(1, &texture_);
}

bool Font::Load(const std::string& path, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    infoStorage_.assign(sizeof(stbtt_fontinfo), 0);
    int offset = bytes.empty() ? -1 : stbtt_GetFontOffsetForIndex(bytes.data(), 0);
    if (offset < 0 || !stbtt_InitFont(&Info(infoStorage_), bytes.data(), offset)) {
        if (error) *error = bytes.empty() ? "cannot read font " + path : path + " is not a TrueType font";
        // A failed load also loses a font loaded earlier, because its record was overwritten
        // above.
        infoStorage_.clear();
        return false;
    }
    file_ = std::move(bytes);
    // stbtt_InitFont keeps a pointer into the bytes; moving the vector keeps its buffer.
    auto& info = Info(infoStorage_);
    scale_ = stbtt_ScaleForMappingEmToPixels(&info, kBakeSize);
    int ascent = 0, descent = 0, gap = 0;
    stbtt_GetFontVMetrics(&info, &ascent, &descent, &gap);
    // Converts font units to fractions of an em, to be multiplied by the text size. With 1000
    // units per em, ascent 800, descent -200 and no gap, the results are 0.8, -0.2 and a line
    // height of 1.
    float perEm = scale_ / kBakeSize;
    ascent_ = ascent * perEm;
    descent_ = descent * perEm;
    lineHeight_ = (ascent - descent + gap) * perEm;
    atlas_.assign(static_cast<size_t>(kAtlasSize) * kAtlasSize, 0);
    // Glyph references handed out by Get end here.
    glyphs_.clear();
    shelfX_ = shelfY_ = 1;
    shelfHeight_ = 0;
    atlasFull_ = false;
    dirty_ = true;
    return true;
}

Font::Glyph Font::Bake(uint32_t codepoint) {
    auto& info = Info(infoStorage_);
    Glyph glyph;
    int glyphIndex = stbtt_FindGlyphIndex(&info, static_cast<int>(codepoint));
    // A character the font lacks borrows the glyph of '?', sharing its atlas pixels. The test for
    // '?' itself stops endless recursion when the font lacks that too.
    if (glyphIndex == 0 && codepoint != '?') return Get('?');
    int advance = 0, bearing = 0;
    stbtt_GetGlyphHMetrics(&info, glyphIndex, &advance, &bearing);
    glyph.advance = advance * scale_;
    int w = 0, h = 0, xoff = 0, yoff = 0;
    // The outline has the value 128 and each pixel of distance changes it by 16, so a point 2
    // pixels inside holds 160.
    unsigned char* sdf = stbtt_GetGlyphSDF(&info, scale_, glyphIndex, kPadding, 128, 16.0f, &w, &h, &xoff, &yoff);
    if (!sdf) return glyph;  // blank, such as a space
    // Glyphs fill the atlas in rows. A new row starts below the tallest glyph of the last one,
    // with a texel between neighbours so that linear filtering does not mix them.
    if (shelfX_ + w + 1 > kAtlasSize) {
        shelfX_ = 1;
        shelfY_ += shelfHeight_ + 1;
        shelfHeight_ = 0;
    }
    if (shelfY_ + h + 1 > kAtlasSize) {
        if (!atlasFull_) Log::Warning("font atlas is full; further glyphs are not drawn");
        atlasFull_ = true;
        stbtt_FreeSDF(sdf, nullptr);
        // The glyph keeps its advance but stays invisible, so the text around it holds its
        // spacing.
        return glyph;
    }
    for (int row = 0; row < h; ++row)
        std::memcpy(&atlas_[static_cast<size_t>(shelfY_ + row) * kAtlasSize + shelfX_], sdf + row * w, w);
    stbtt_FreeSDF(sdf, nullptr);
    // Atlas row 0 is the bitmap's top row, so v grows downwards.
    glyph.uvMin = glm::vec2(shelfX_, shelfY_ + h) / float(kAtlasSize);
    glyph.uvMax = glm::vec2(shelfX_ + w, shelfY_) / float(kAtlasSize);
    // stb_truetype measures y downwards from the baseline, the quads upwards. With yoff -30 and h
    // 40 the box runs from -10 to 30, in pixels at the bake size.
    glyph.min = {float(xoff), -float(yoff + h)};
    glyph.max = {float(xoff + w), -float(yoff)};
    glyph.visible = true;
    shelfX_ += w + 1;
    shelfHeight_ = std::max(shelfHeight_, h);
    dirty_ = true;
    return glyph;
}

const Font::Glyph& Font::Get(uint32_t codepoint) {
    auto it = glyphs_.find(codepoint);
    if (it != glyphs_.end()) return it->second;
    // Bake may insert '?' through a nested Get, so the entry is added only afterwards and the
    // earlier iterator is not reused.
    Glyph glyph = Bake(codepoint);
    return glyphs_.emplace(codepoint, glyph).first->second;
}

float Font::Kerning(uint32_t a, uint32_t b) const {
    return stbtt_GetCodepointKernAdvance(&Info(infoStorage_), static_cast<int>(a), static_cast<int>(b)) * scale_;
}

float Font::MeasureWidth(std::string_view text, float size) {
    if (!IsLoaded()) return 0;
    float k = size / kBakeSize;
    float widest = 0, width = 0;
    uint32_t previous = 0;
    for (size_t i = 0; i < text.size();) {
        uint32_t cp = NextCodepoint(text, i);
        if (cp == '\n') {
            widest = std::max(widest, width);
            width = 0;
            // Zero means no previous character, so there is no kerning across a line break.
            previous = 0;
            continue;
        }
        if (previous) width += Kerning(previous, cp) * k;
        width += Get(cp).advance * k;
        previous = cp;
    }
    return std::max(widest, width);
}

void Font::Layout(std::string_view text, float size, int align, float left, float right, float centreY,
                  std::vector<GlyphQuad>& out) {
    if (!IsLoaded() || text.empty()) return;
    float k = size / kBakeSize;
    int lines = 1 + static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    float lineStep = lineHeight_ * size;
    // Centres the whole block on centreY. With two lines, size 10, line step 10, ascent 0.8 and
    // descent -0.2, the first baseline is 5 - 3 = 2 above it; the lines then span 10 to 0 and 0 to
    // -10.
    float baseline = centreY + (lines - 1) * lineStep * 0.5f - (ascent_ + descent_) * 0.5f * size;
    size_t start = 0;
    // The test includes the end of the text, so a trailing newline yields an empty last line, in
    // step with the count in lines.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        float width = MeasureWidth(line, size);
        float x = align < 0 ? left : align > 0 ? right - width : (left + right - width) * 0.5f;
        uint32_t previous = 0;
        for (size_t i = 0; i < line.size();) {
            uint32_t cp = NextCodepoint(line, i);
            if (previous) x += Kerning(previous, cp) * k;
            const Glyph& glyph = Get(cp);
            if (glyph.visible) {
                out.push_back({{x + glyph.min.x * k, baseline + glyph.min.y * k},
                               {x + glyph.max.x * k, baseline + glyph.max.y * k},
                               glyph.uvMin,
                               glyph.uvMax});
            }
            x += glyph.advance * k;
            previous = cp;
        }
        baseline -= lineStep;
        start = end + 1;
    }
}

GLuint Font::Texture() {
    if (!texture_) {
        glGenTextures(1, &texture_);
        glBindTexture(GL_TEXTURE_2D, texture_);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        // Rows are tightly packed single bytes, while OpenGL assumes rows aligned to four by
        // default.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, kAtlasSize, kAtlasSize, 0, GL_RED, GL_UNSIGNED_BYTE, nullptr);
        // The new texture has no contents yet, so an upload is forced even if the atlas has not
        // changed.
        dirty_ = true;
    }
    if (dirty_ && !atlas_.empty()) {
        glBindTexture(GL_TEXTURE_2D, texture_);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kAtlasSize, kAtlasSize, GL_RED, GL_UNSIGNED_BYTE, atlas_.data());
        dirty_ = false;
    }
    return texture_;
}

}  // namespace th
