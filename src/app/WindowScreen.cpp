/*
 * Builds a small UI scene once in the constructor and from then on only switches its parts on and
 * off and changes their text, so showing another choice or progress state creates no entities.
 * ShowChoice and ShowProgress set what is visible, and shown_ tells the rest of the code how many
 * buttons count. Frame runs the scene, turns pointer clicks and keys into one button index and
 * leaves it in pressed_ until the next frame. PumpScreen feeds window events into that frame and
 * presents it, and AskOnScreen repeats this until there is an answer. WrapText stands apart and
 * prepares text for the labels.
 */
#include "app/WindowScreen.h"

#include <algorithm>

#include <SDL2/SDL.h>

#include "engine/core/Entity.h"
#include "engine/input/Input.h"
#include "engine/render/RenderSystem.h"
#include "engine/render/SdlInput.h"
#include "engine/render/Window.h"
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/Label.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/UIPointer.h"

namespace th {

namespace {

constexpr Color kBackground{0.11f, 0.13f, 0.12f, 1};
constexpr Color kButton{0.93f, 0.66f, 0.22f, 1};
constexpr Color kFocusedButton{1.0f, 0.80f, 0.35f, 1};
constexpr Color kText{0.97f, 0.95f, 0.90f, 1};

// Sets both anchors to one point, so sizeDelta is the full size of the rectangle and position is
// an offset from that point.
RectTransform* Place(Entity* e, glm::vec2 anchor, glm::vec2 position, glm::vec2 size) {
    auto* rect = e->AddComponent<RectTransform>();
    rect->anchorMin = rect->anchorMax = anchor;
    rect->anchoredPosition = position;
    rect->sizeDelta = size;
    return rect;
}

Label* AddLabel(Entity* e, float fontSize) {
    auto* label = e->AddComponent<Label>();
    label->fontSize = fontSize;
    label->color = kText;
    label->shadow = true;
    return label;
}

}  // namespace

// Collects characters into a word and words into a line; a word that no longer fits starts a new
// line. With width 10, "build the wall" gives "build the" (5 + 1 + 3 = 9), then "wall" would make
// 14 and goes below. Runs of spaces shrink to one, while each '\n' in the text is kept, so blank
// lines survive. Width counts bytes, not drawn letters.
std::string WrapText(const std::string& text, size_t width) {
    std::string out, line, word;
    auto flushWord = [&] {
        if (word.empty()) return;
        // The 1 is the space that would join the word to the line. An empty line takes a word of
        // any length, so an overlong word never leaves a blank line before it.
        if (!line.empty() && line.size() + 1 + word.size() > width) {
            out += line + '\n';
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
        word.clear();
    };
    for (char c : text) {
        if (c == ' ' || c == '\n') {
            flushWord();
            if (c == '\n') {
                out += line + '\n';
                line.clear();
            }
        } else {
            word += c;
        }
    }
    // The last word has no separator after it, so it is flushed here.
    flushWord();
    return out + line;
}

WindowScreen::WindowScreen() : scene_(1) {
    Entity* root = scene_.CreateEntity("WindowScreen");
    root->AddComponent<Canvas>()->screenMatchMode = ScreenMatchMode::Expand;
    root->AddComponent<RectTransform>();
    Entity* back = scene_.CreateEntity("Background", root);
    auto* backRect = back->AddComponent<RectTransform>();
    backRect->anchorMin = {0, 0};
    backRect->anchorMax = {1, 1};
    backRect->sizeDelta = {0, 0};
    back->AddComponent<Image>()->color = kBackground;
    title_ = AddLabel(scene_.CreateEntity("Title", root), 80);
    Place(&title_->GetEntity(), {0.5f, 0.5f}, {0, 420}, {1000, 140});
    title_->outline = true;
    message_ = AddLabel(scene_.CreateEntity("Message", root), 48);
    Place(&message_->GetEntity(), {0.5f, 0.5f}, {0, 170}, {1000, 300});

    bar_ = scene_.CreateEntity("Progress", root);
    Place(bar_, {0.5f, 0.5f}, {0, -120}, {800, 56});
    bar_->AddComponent<Image>()->color = {0, 0, 0, 0.45f};
    Entity* fill = scene_.CreateEntity("Fill", bar_);
    auto* fillRect = fill->AddComponent<RectTransform>();
    fillRect->anchorMin = {0, 0};
    fillRect->anchorMax = {1, 1};
    // With the anchors stretched over the bar, a negative size shrinks the fill: 800 by 56 becomes
    // 788 by 44, which leaves a dark rim.
    fillRect->sizeDelta = {-12, -12};
    fill_ = fill->AddComponent<Image>();
    fill_->color = kButton;
    fill_->fillMethod = FillMethod::Horizontal;

    for (int i = 0; i < kMaxButtons; ++i) {
        Entity* b = scene_.CreateEntity("Button" + std::to_string(i), root);
        // Button 0 sits at -120 and button 1 at -310; with a height of 150 this leaves a gap of
        // 40. The progress bar shares the place of button 0, so the two are not meant to be shown
        // together.
        Place(b, {0.5f, 0.5f}, {0, -120.0f - 190.0f * static_cast<float>(i)}, {620, 150});
        auto* image = b->AddComponent<Image>();
        image->sprite = "rounded";
        image->color = kButton;
        // The listener keeps a pointer to this screen, so the screen must stay at the same address
        // for as long as its scene runs.
        b->AddComponent<Button>()->AddListener([this, i] { clicked_ = i; });
        Entity* text = scene_.CreateEntity("Text", b);
        auto* textRect = text->AddComponent<RectTransform>();
        textRect->anchorMin = {0, 0};
        textRect->anchorMax = {1, 1};
        textRect->sizeDelta = {0, 0};
        buttonLabels_[i] = AddLabel(text, 60);
        buttonLabels_[i]->outline = true;  // light letters on a light button need a dark edge
        buttons_[i] = b;
    }
    // Starts with no buttons and no bar; the labels and shown_ then agree before the first frame.
    ShowChoice("", "", {});
}

void WindowScreen::ShowChoice(const std::string& title, const std::string& message,
                              const std::vector<std::string>& buttons) {
    title_->text = title;
    message_->text = message;
    bar_->SetActive(false);
    // Names beyond kMaxButtons are ignored.
    shown_ = std::min(static_cast<int>(buttons.size()), kMaxButtons);
    for (int i = 0; i < kMaxButtons; ++i) {
        buttons_[i]->SetActive(i < shown_);
        if (i < shown_) buttonLabels_[i]->text = buttons[static_cast<size_t>(i)];
    }
    // Must follow the update of shown_, which Focus uses for wrapping and highlighting.
    Focus(0);
}

void WindowScreen::ShowProgress(const std::string& title, const std::string& message, float share) {
    // Clears a former choice only when one is showing or the bar is hidden; repeated progress
    // calls skip this and just update the texts and the fill.
    if (shown_ > 0 || !bar_->ActiveSelf()) ShowChoice(title, message, {});
    title_->text = title;
    message_->text = message;
    bar_->SetActive(true);
    fill_->SetFillAmount(share);
}

void WindowScreen::Focus(int index) {
    // Adding shown_ before the remainder makes a step up from the first button wrap: with two
    // buttons, -1 becomes (-1 + 2) % 2 = 1. A lone button is focused but not highlighted, as there
    // is nothing to choose between.
    focus_ = shown_ > 0 ? (index + shown_) % shown_ : 0;
    for (int i = 0; i < kMaxButtons; ++i)
        buttons_[i]->GetComponent<Image>()->color = (i == focus_ && shown_ > 1) ? kFocusedButton : kButton;
}

void WindowScreen::Frame(float dt) {
    // Reset before the scene runs, because the button listeners set it during scene_.Frame.
    clicked_ = -1;
    scene_.Frame(dt);
    const Input& input = scene_.GetSystem<Input>();
    if (shown_ > 0) {
        if (input.GetKeyDown(Key::Up) || input.GetKeyDown(Key::Left)) Focus(focus_ - 1);
        if (input.GetKeyDown(Key::Down) || input.GetKeyDown(Key::Right)) Focus(focus_ + 1);
        // A pointer click in the same frame wins over the keys. The arrow keys were applied just
        // above, so Down and Enter together press the newly focused button.
        if (clicked_ < 0 && (input.GetKeyDown(Key::Enter) || input.GetKeyDown(Key::KeypadEnter) ||
                             input.GetKeyDown(Key::Space)))
            clicked_ = focus_;
    }
    pressed_ = clicked_;
}

bool PumpScreen(Window& window, WindowScreen& screen, SdlInput& events) {
    Scene& scene = screen.GetScene();
    Input& input = scene.GetSystem<Input>();
    bool open = true;
    SDL_Event event;
    // A quit event does not cut the loop short: the remaining events are handled and one last
    // frame is drawn before false is returned.
    while (SDL_PollEvent(&event)) {
        if (event.type == SDL_QUIT) open = false;
        events.Handle(event, input, window.WindowSize(), window.DrawableSize());
    }
    // Read after the events, so a resize among them already counts for this frame's layout and
    // render target.
    glm::ivec2 drawable = window.DrawableSize();
    scene.SetScreenSize(drawable);
    scene.GetSystem<RenderSystem>().SetTargetSize(drawable);
    screen.Frame(1.0f / 60);
    window.Swap();
    SDL_Delay(12);  // a still screen: no need for every refresh (and some vsyncs do not wait)
    return open;
}

// Needs a choice with at least one button on show, otherwise only closing the window ends the
// loop. If a press and the close fall in the same frame, the close wins and -1 is returned.
int AskOnScreen(Window& window, WindowScreen& screen, SdlInput& events) {
    while (PumpScreen(window, screen, events))
        if (screen.Pressed() >= 0) return screen.Pressed();
    return -1;
}

}  // namespace th
