/*
 * Paints a balance report as one picture in memory and saves it as a PNG. Canvas holds the pixels
 * and the font, small helpers choose tick steps and format labels, and DrawReportPlot turns the
 * samples into three Panels of Series. Data goes from samples to value lists, then to each panel's
 * scale and place, then to painting from back to front, since later strokes cover earlier ones.
 * The font has to load before text is measured or drawn, and BeginStroke has to come before each
 * separate stroke, because the alpha bytes hold stroke coverage until the file is written.
 */
#include "app/ReportPlot.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "engine/render/Font.h"
#include "engine/render/Png.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#define STBTT_STATIC
#define STB_TRUETYPE_IMPLEMENTATION
#include <stb_truetype.h>
#pragma GCC diagnostic pop

namespace th {

namespace {

struct Rgb {
    uint8_t r, g, b;
};

constexpr Rgb kInk{40, 40, 46};
constexpr Rgb kMuted{110, 110, 120};
constexpr Rgb kGrid{228, 228, 232};
constexpr Rgb kKing{200, 45, 45};
constexpr Rgb kWood{150, 95, 45};
constexpr Rgb kStone{120, 130, 140};
constexpr Rgb kGold{222, 165, 0};
constexpr Rgb kEnemies{120, 60, 170};
constexpr Rgb kWave{70, 130, 180};

// An RGBA picture with blending, lines and text.
class Canvas {
public:
    Canvas(int width, int height) : w_(width), h_(height), pixels_(static_cast<size_t>(width) * height * 4, 255) {}

    int Width() const { return w_; }
    int Height() const { return h_; }
    const std::vector<uint8_t>& Pixels() const { return pixels_; }

    // Moves the three colour bytes towards c by alpha and leaves the fourth byte alone, which Max
    // relies on. Points off the canvas are ignored, so callers need not clip. From 255 towards 55
    // with alpha 0.25 the result is 205.
    void Blend(int x, int y, Rgb c, float alpha) {
        if (x < 0 || y < 0 || x >= w_ || y >= h_ || alpha <= 0) return;
        alpha = std::min(alpha, 1.0f);
        uint8_t* p = &pixels_[(static_cast<size_t>(y) * w_ + x) * 4];
        p[0] = static_cast<uint8_t>(p[0] + (c.r - p[0]) * alpha + 0.5f);
        p[1] = static_cast<uint8_t>(p[1] + (c.g - p[1]) * alpha + 0.5f);
        p[2] = static_cast<uint8_t>(p[2] + (c.b - p[2]) * alpha + 0.5f);
    }
    void Fill(int x0, int y0, int x1, int y1, Rgb c, float alpha = 1) {
        for (int y = std::max(0, y0); y < std::min(h_, y1); ++y)
            for (int x = std::max(0, x0); x < std::min(w_, x1); ++x) Blend(x, y, c, alpha);
    }
    // An antialiased segment `width` pixels thick.
    void Line(float x0, float y0, float x1, float y1, float width, Rgb c, float alpha = 1) {
        const float r = width / 2;
        const int minX = static_cast<int>(std::floor(std::min(x0, x1) - r - 1)),
                  maxX = static_cast<int>(std::ceil(std::max(x0, x1) + r + 1));
        const int minY = static_cast<int>(std::floor(std::min(y0, y1) - r - 1)),
                  maxY = static_cast<int>(std::ceil(std::max(y0, y1) + r + 1));
        const float dx = x1 - x0, dy = y1 - y0, length2 = dx * dx + dy * dy;
        // Max does no bounds check, so clamping these loops to the picture is what keeps its
        // writes inside pixels_.
        for (int y = std::max(0, minY); y <= std::min(h_ - 1, maxY); ++y) {
            for (int x = std::max(0, minX); x <= std::min(w_ - 1, maxX); ++x) {
                const float px = x + 0.5f - x0, py = y + 0.5f - y0;
                // t is the nearest place along the segment, 0 at its start and 1 at its end;
                // clamping it gives round ends. A segment of zero length would divide by zero, so
                // it keeps t = 0 and becomes a dot.
                const float t = length2 > 0 ? std::clamp((px * dx + py * dy) / length2, 0.0f, 1.0f) : 0.0f;
                const float ex = px - t * dx, ey = py - t * dy;
                // Coverage falls from 1 to 0 over one pixel across the edge. At width 2.5, r is
                // 1.25: a pixel centre 0.5 away gets 1, one 1.25 away gets 0.5 and one 1.75 away
                // gets 0.
                const float coverage = std::clamp(r + 0.5f - std::sqrt(ex * ex + ey * ey), 0.0f, 1.0f);
                if (coverage > 0) Max(x, y, c, coverage * alpha);
            }
        }
    }
    // Strokes drawn between two calls share their coverage (see Max).
    void BeginStroke() {
        // Forgets the old coverage and keeps the colours. Without it, a new line would be left out
        // wherever an older one already covers the pixel fully.
        for (size_t i = 3; i < pixels_.size(); i += 4) pixels_[i] = 255;
    }
    void DashedVertical(int x, int y0, int y1, Rgb c, float alpha, int dash = 6) {
        for (int y = y0; y < y1; ++y)
            if ((y - y0) / dash % 2 == 0) Blend(x, y, c, alpha);
    }

    // stb_truetype keeps a pointer into font_ and no copy, so font_ has to stay unchanged for as
    // long as info_ is used. An unreadable file leaves font_ empty, and the offset of -1 then
    // leads to the error.
    bool LoadFont(const std::string& path, std::string* error) {
        std::ifstream in(path, std::ios::binary);
        font_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        const int offset = font_.empty() ? -1 : stbtt_GetFontOffsetForIndex(font_.data(), 0);
        if (offset < 0 || !stbtt_InitFont(&info_, font_.data(), offset)) {
            *error = "cannot read the font " + path;
            return false;
        }
        return true;
    }
    float TextWidth(const std::string& text, float size) const {
        const float scale = stbtt_ScaleForPixelHeight(&info_, size);
        float width = 0;
        for (size_t i = 0; i < text.size();) {
            // NextCodepoint moves i past the character it reads, which is why the loop has no step
            // of its own. The look ahead for kerning reads through the copy j, so i stays where it
            // is.
            const uint32_t cp = NextCodepoint(text, i);
            int advance = 0, bearing = 0;
            stbtt_GetCodepointHMetrics(&info_, static_cast<int>(cp), &advance, &bearing);
            width += advance * scale;
            if (i < text.size()) {
                size_t j = i;
                width += stbtt_GetCodepointKernAdvance(&info_, static_cast<int>(cp), static_cast<int>(NextCodepoint(text, j))) * scale;
            }
        }
        return width;
    }
    // Text with its baseline at y; align −1 left of x, 0 centred on it, 1 right of it.
    void Text(const std::string& text, float x, float y, float size, Rgb c, int align = -1) {
        const float scale = stbtt_ScaleForPixelHeight(&info_, size);
        // align -1 starts the pen at x, 0 half the text's width before it and 1 the full width
        // before it: a text 60 pixels wide at x = 200 starts at 200, 170 or 140.
        float pen = x - (align + 1) * 0.5f * TextWidth(text, size);
        for (size_t i = 0; i < text.size();) {
            const uint32_t cp = NextCodepoint(text, i);
            const int glyph = stbtt_FindGlyphIndex(&info_, static_cast<int>(cp));
            int x0, y0, x1, y1;
            // The pen's fraction goes into the glyph's shape and its whole part into ox, so
            // spacing stays even at small sizes: a pen at 10.3 gives shift 0.3 and column 10.
            const float shift = pen - std::floor(pen);
            stbtt_GetGlyphBitmapBoxSubpixel(&info_, glyph, scale, scale, shift, 0, &x0, &y0, &x1, &y1);
            const int gw = x1 - x0, gh = y1 - y0;
            // A space has an empty box: nothing is drawn, but the pen still advances below.
            if (gw > 0 && gh > 0) {
                glyph_.assign(static_cast<size_t>(gw) * gh, 0);
                stbtt_MakeGlyphBitmapSubpixel(&info_, glyph_.data(), gw, gh, gw, scale, scale, shift, 0, glyph);
                const int ox = static_cast<int>(std::floor(pen)) + x0, oy = static_cast<int>(std::round(y)) + y0;
                for (int gy = 0; gy < gh; ++gy)
                    for (int gx = 0; gx < gw; ++gx) Blend(ox + gx, oy + gy, c, glyph_[gy * gw + gx] / 255.0f);
            }
            int advance = 0, bearing = 0;
            stbtt_GetGlyphHMetrics(&info_, glyph, &advance, &bearing);
            pen += advance * scale;
            if (i < text.size()) {
                size_t j = i;
                pen += stbtt_GetCodepointKernAdvance(&info_, static_cast<int>(cp), static_cast<int>(NextCodepoint(text, j))) * scale;
            }
        }
    }

private:
    // Blends so that overlapping pieces of one stroke do not darken each other.
    void Max(int x, int y, Rgb c, float alpha) {
        uint8_t* p = &pixels_[(static_cast<size_t>(y) * w_ + x) * 4];
        uint8_t& cover = p[3];  // 255 minus the coverage of the stroke being drawn (BeginStroke)
        const float already = (255 - cover) / 255.0f;
        if (alpha <= already) return;
        // Blend only the part of the coverage not yet drawn.
        const float extra = (alpha - already) / (1 - already + 1e-6f);
        // With 0.4 covered and 0.7 wanted, extra is 0.3 / 0.6 = 0.5, and half of the remaining 0.6
        // brings the total to 0.7.
        cover = static_cast<uint8_t>(255 - alpha * 255);
        Blend(x, y, c, extra);
    }

    int w_, h_;
    std::vector<uint8_t> pixels_;
    std::vector<unsigned char> font_;
    stbtt_fontinfo info_{};
    std::vector<unsigned char> glyph_;
};

// A round step for about `wanted` ticks over [0, top]: 1, 2 or 5 times a power of ten.
double NiceStep(double top, int wanted) {
    if (top <= 0) return 1;
    // For top 560 and 4 ticks, raw is 140 and power 100; 100 is too small, so the step is 200. The
    // step is not below raw, hence at most `wanted` steps fit into top.
    const double raw = top / wanted;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (raw <= m * power) return m * power;
    return 10 * power;
}

std::string Number(double v) {
    char text[32];
    if (std::fabs(v - std::round(v)) < 1e-9) std::snprintf(text, sizeof text, "%.0f", v);
    else std::snprintf(text, sizeof text, "%.1f", v);
    return text;
}

// Rounds to whole seconds before splitting, so 59.7 gives 1:00 and not 0:60; 125.4 gives 2:05.
std::string Clock(double seconds) {
    char text[32];
    const int s = static_cast<int>(std::lround(seconds));
    std::snprintf(text, sizeof text, "%d:%02d", s / 60, s % 60);
    return text;
}

struct Series {
    const char* name;
    Rgb colour;
    std::vector<double> values;
    bool steps = false;  // whole counts: drawn as steps
    bool fill = false;   // the area under it is shaded
};

// y0 is the first pixel row of the plot area and y1 the row of its bottom axis. A value v lies at
// y1 - v / top * (y1 - y0), so top has to be above 0.
struct Panel {
    std::string title;
    std::vector<Series> series;
    double top = 1;  // value at the panel's top edge
    int y0 = 0, y1 = 0;
};

}  // namespace

bool DrawReportPlot(const BalanceReport& report, const nlohmann::json& run, const std::string& path,
                    std::string* error, int width, int height) {
    Canvas canvas(width, height);
    if (!canvas.LoadFont(Font::kDefaultPath, error)) return false;

    const std::vector<BalanceReport::Sample>& samples = report.Series();
    // The axis covers the longer of the run's stated length and the last sample's time, so that
    // sample stays inside the plot. With neither, end becomes 1, as X divides by it.
    double end = 0;
    if (run.is_object() && run.contains("simulatedSeconds") && run["simulatedSeconds"].is_number())
        end = run["simulatedSeconds"].get<double>();
    if (!samples.empty()) end = std::max(end, samples.back().t);
    if (end <= 0) end = 1;

    std::vector<double> t, king, wood, stone, gold, alive;
    for (const auto& s : samples) {
        t.push_back(s.t);
        king.push_back(s.kingHp);
        wood.push_back(s.wood);
        stone.push_back(s.stone);
        gold.push_back(s.gold);
        alive.push_back(s.enemiesAlive);
    }
    std::vector<Panel> panels(3);
    panels[0].title = "King tower hit points";
    panels[0].series = {{"king tower", kKing, king, false, true}};
    panels[1].title = "Stock";
    panels[1].series = {{"wood", kWood, wood}, {"stone", kStone, stone}, {"gold", kGold, gold}};
    panels[2].title = "Enemies alive";
    panels[2].series = {{"enemies in play", kEnemies, alive, true, true}};

    // Layout: the title, three panels each under its own title strip, the time axis.
    const float s = height / 900.0f;  // text and strokes grow with the picture
    const int left = static_cast<int>(90 * s), right = width - static_cast<int>(36 * s);
    const int top = static_cast<int>(78 * s), bottom = height - static_cast<int>(74 * s);
    const int strip = static_cast<int>(34 * s);
    const double shares[] = {1.0, 1.1, 0.8};
    const double total = shares[0] + shares[1] + shares[2];
    const int gap = static_cast<int>(16 * s);  // between a panel's axis and the next title
    // At height 900 this is 826 - 78 - 102 - 32 = 614, which the shares split into 211, 232 and
    // 169 rows. Each is cut to whole pixels, so the last panel ends at 824, just above bottom.
    const int plotHeight = bottom - top - 3 * strip - 2 * gap;
    int y = top;
    for (int i = 0; i < 3; ++i) {
        Panel& p = panels[i];
        p.y0 = y + strip;
        p.y1 = p.y0 + static_cast<int>(plotHeight * shares[i] / total);
        y = p.y1 + gap;
        double most = i == 0 ? report.KingMaxHp() : 0;
        for (const Series& series : p.series)
            for (double v : series.values) most = std::max(most, v);
        // Headroom above the highest value for the wave numbers and the line itself.
        most = std::max(most * 1.12, i == 2 ? 4.0 : 10.0);
        // A highest value of 500 becomes 560 with headroom, the step 200 and the top 600. The top
        // is at most four steps, so NiceStep(p.top, 4) finds the same step again when the ticks
        // are drawn, and the last tick lies on the upper edge.
        const double step = NiceStep(most, 4);
        p.top = std::ceil(most / step) * step;
    }
    const double timeStep = NiceStep(end / 60, 14);  // minutes between two ticks of the time axis
    auto X = [&](double time) { return left + static_cast<float>(time / end) * (right - left); };

    // Title.
    std::string title = "Timberhold balance run";
    if (run.is_object() && run.contains("level") && run["level"].is_string())
        title += ": " + std::filesystem::path(run["level"].get<std::string>()).stem().string();
    if (run.is_object() && run.contains("seed")) title += ", seed " + run["seed"].dump();
    std::string outcome = std::to_string(report.WavesSurvived()) + " waves survived; king tower ";
    outcome += report.KingFell() ? "fell at " + Clock(report.KingFellAt()) + " in wave " + std::to_string(report.KingFellInWave())
                                 : "stood to the end (" + Clock(end) + ")";
    canvas.Text(title, left, 36 * s, 28 * s, kInk);
    canvas.Text(outcome, left, 64 * s, 19 * s, kMuted);

    const std::vector<BalanceReport::Wave>& waves = report.Waves();
    for (const Panel& p : panels) {
        // Waves shaded, gridlines, ticks.
        for (const auto& w : waves) {
            // A wave with a negative end is shaded up to the end of the axis.
            const double waveEnd = w.end >= 0 ? w.end : end;
            canvas.Fill(static_cast<int>(X(w.start)), p.y0, static_cast<int>(X(waveEnd)) + 1, p.y1, kWave, 0.09f);
        }
        const double step = NiceStep(p.top, 4);
        // The small tolerance keeps the last tick when the added steps land just above p.top.
        for (double v = 0; v <= p.top + 1e-9; v += step) {
            const int gy = p.y1 - static_cast<int>(std::lround(v / p.top * (p.y1 - p.y0)));
            if (v > 0) canvas.Fill(left, gy, right, gy + 1, kGrid);
            canvas.Text(Number(v), left - 10 * s, gy + 6 * s, 15 * s, kMuted, 1);
        }
        for (double m = timeStep; m <= end / 60 + 1e-9; m += timeStep)
            canvas.Fill(static_cast<int>(X(m * 60)), p.y0, static_cast<int>(X(m * 60)) + 1, p.y1, kGrid);
        for (const auto& w : waves) canvas.DashedVertical(static_cast<int>(X(w.start)), p.y0, p.y1, kWave, 0.55f);
        if (report.KingFell()) {
            canvas.Fill(static_cast<int>(X(report.KingFellAt())), p.y0, right, p.y1, kKing, 0.06f);
            canvas.Fill(static_cast<int>(X(report.KingFellAt())) - 1, p.y0, static_cast<int>(X(report.KingFellAt())) + 1,
                        p.y1, kKing, 0.8f);
        }

        // The data.
        for (const Series& series : p.series) {
            auto Y = [&](double v) { return p.y1 - static_cast<float>(v / p.top) * (p.y1 - p.y0); };
            if (series.fill) {
                // Works on pairs of samples, so fewer than two draw nothing. The test is i + 1 <
                // size because size() - 1 would wrap round on an empty list.
                for (size_t i = 0; i + 1 < t.size(); ++i) {
                    const int xa = static_cast<int>(X(t[i])), xb = static_cast<int>(X(t[i + 1]));
                    // Fills one column at a time and stops before xb, where the next pair begins.
                    // Two samples in the same column still paint that column, and f stays 0
                    // instead of dividing by zero.
                    for (int x = xa; x < std::max(xa + 1, xb); ++x) {
                        const double f = xb > xa ? double(x - xa) / (xb - xa) : 0;
                        const double v = series.steps ? series.values[i]
                                                      : series.values[i] + f * (series.values[i + 1] - series.values[i]);
                        canvas.Fill(x, static_cast<int>(Y(v)), x + 1, p.y1, series.colour, 0.12f);
                    }
                }
            }
            // One stroke for the whole series: its joints do not darken, while it still covers the
            // series drawn before it where they cross.
            canvas.BeginStroke();
            for (size_t i = 0; i + 1 < t.size(); ++i) {
                const float xa = X(t[i]), xb = X(t[i + 1]);
                const float ya = Y(series.values[i]), yb = Y(series.values[i + 1]);
                if (series.steps) {
                    canvas.Line(xa, ya, xb, ya, 2.5f * s, series.colour);
                    if (ya != yb) canvas.Line(xb, ya, xb, yb, 2.5f * s, series.colour);
                } else {
                    canvas.Line(xa, ya, xb, yb, 2.5f * s, series.colour);
                }
            }
        }

        // Frame, title, legend (right-aligned in the title strip).
        canvas.Fill(left, p.y1, right, p.y1 + 1, kInk);
        canvas.Fill(left, p.y0, left + 1, p.y1, kInk);
        canvas.Text(p.title, left, p.y0 - 10 * s, 19 * s, kInk);
        float legendX = right;
        // Built from the right edge leftwards, so the last series goes first and the legend reads
        // in the order of p.series. legendX is the right end of the space still free.
        for (auto it = p.series.rbegin(); it != p.series.rend(); ++it) {
            const float textWidth = canvas.TextWidth(it->name, 16 * s);
            canvas.Text(it->name, legendX, p.y0 - 10 * s, 16 * s, kInk, 1);
            legendX -= textWidth + 8 * s;
            canvas.BeginStroke();
            canvas.Line(legendX - 22 * s, p.y0 - 15 * s, legendX, p.y0 - 15 * s, 4 * s, it->colour);
            legendX -= 22 * s + 22 * s;
        }
        // Compares addresses, so p has to be a reference into panels. The key to the wave shading
        // appears once, left of the first panel's legend.
        if (&p == &panels[0]) {
            canvas.Text("wave", legendX, p.y0 - 10 * s, 16 * s, kInk, 1);
            legendX -= canvas.TextWidth("wave", 16 * s) + 8 * s;
            canvas.Fill(static_cast<int>(legendX - 22 * s), static_cast<int>(p.y0 - 24 * s), static_cast<int>(legendX),
                        static_cast<int>(p.y0 - 6 * s), kWave, 0.25f);
        }
    }

    // Wave numbers along the top of the first panel, thinned out where they would crowd.
    float lastLabelEnd = -1e9f;
    for (const auto& w : waves) {
        const float x = X(w.start);
        // "wave 3" where there is room up to the next wave, else the number alone.
        const size_t i = static_cast<size_t>(&w - waves.data());
        float room = (i + 1 < waves.size() ? X(waves[i + 1].start) : right) - x;
        if (report.KingFell() && report.KingFellAt() > w.start) room = std::min(room, X(report.KingFellAt()) - x);
        std::string label = "wave " + std::to_string(w.number);
        if (canvas.TextWidth(label, 14 * s) + 12 * s > room) label = std::to_string(w.number);
        // lastLabelEnd moves only for labels really drawn, so after a skipped one the next wave is
        // measured against the last visible label.
        if (x < lastLabelEnd + 6 * s) continue;
        canvas.Text(label, x + 4 * s, panels[0].y0 + 17 * s, 14 * s, kWave);
        lastLabelEnd = x + 4 * s + canvas.TextWidth(label, 14 * s);
    }
    if (report.KingFell()) {
        const float x = X(report.KingFellAt());
        const std::string label = "king tower falls";
        // The label changes to the left of the line when it would run past the right edge.
        const bool roomRight = x + canvas.TextWidth(label, 15 * s) + 12 * s < right;
        canvas.Text(label, roomRight ? x + 6 * s : x - 6 * s, panels[0].y0 + 38 * s, 15 * s, kKing, roomRight ? -1 : 1);
        if (right - x > canvas.TextWidth("game over", 22 * s) + 20 * s)
            canvas.Text("game over", (x + right) / 2, (panels[1].y0 + panels[1].y1) / 2.0f, 22 * s, {225, 160, 160}, 0);
    }

    // The time axis: whole minutes (or parts of one for short runs).
    for (double m = 0; m <= end / 60 + 1e-9; m += timeStep) {
        const float x = X(m * 60);
        canvas.Fill(static_cast<int>(x), panels[2].y1, static_cast<int>(x) + 1, panels[2].y1 + static_cast<int>(6 * s), kInk);
        canvas.Text(Number(m), x, panels[2].y1 + 26 * s, 15 * s, kMuted, 0);
    }
    canvas.Text("simulated time (minutes)", (left + right) / 2.0f, height - 18 * s, 18 * s, kInk, 0);

    // The alpha channel held stroke coverage: opaque for the file.
    std::vector<uint8_t> rgba = canvas.Pixels();
    for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
    // The temporary file lies beside the target, since a rename replaces a file in one step only
    // within one file system; a reader finds the old plot or the whole new one. The process id
    // keeps two runs from sharing a temporary file.
    std::filesystem::path temp(path);
    temp += ".tmp" + std::to_string(::getpid());
    std::string reason;
    if (!WritePng(temp.string(), width, height, rgba, &reason)) {
        std::error_code ec;
        std::filesystem::remove(temp, ec);
        *error = "cannot write the plot " + path;
        return false;
    }
    std::error_code ec;
    std::filesystem::rename(temp, path, ec);
    if (ec) {
        std::filesystem::remove(temp, ec);
        *error = "cannot write the plot " + path + " (" + ec.message() + ")";
        return false;
    }
    return true;
}

}  // namespace th
