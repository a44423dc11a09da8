#pragma once
// What the debug console shows: rows of 16 pixels in a monospace font over
// a translucent dark background at the top of the main window, the full
// window width, one row per visible line and a 20-pixel input row with the
// ">" prompt below them. A row's text that does not fit ends in an ellipsis.
// Drawn by the renderer after the UI and the on-screen texts.
#include <memory>
#include <string>
#include <vector>

#include "frontend/render/Renderer.h"

namespace ZORVA {

class DrawText;
class DrawTextManager;
class FontProvider;
class KitRenderer;
class WindowInterface;

class ConsoleStrip : public RenderObject {
public:
    static constexpr int kRowHeight = 16;
    static constexpr int kInputHeight = 20;
    static constexpr int kPromptWidth = 11;
    static constexpr int kInputLeft = 12;
    static constexpr uint32_t kBackground = 0xC0101418;  // translucent dark
    static constexpr uint32_t kTextColor = 0xFFE0E0E0;

    ConsoleStrip();
    ~ConsoleStrip() override;

    // Needs the installed renderer with a window and a monospace font;
    // false when the strip cannot be drawn. Rows start as "Line i: ", the
    // prompt ">" and the input "<enter command>".
    bool Create(int visibleLines);
    // Font and kit renderer as given (tests, other backends).
    bool Create(int visibleLines, int width, std::shared_ptr<FontProvider> fonts,
                std::shared_ptr<KitRenderer> renderer);

    void SetRowText(int row, const std::string& text);
    void SetPromptText(const std::string& text);
    void SetInputText(const std::string& text);
    const std::vector<std::string>& GetRowTexts() const { return rows_; }
    const std::string& GetPromptText() const { return prompt_; }
    const std::string& GetInputText() const { return input_; }
    int GetHeight() const;

    // The renderer's overlay step.
    void Render(uint64_t now, uint64_t delta, UserData* payload) override;

    // `text` cut to fit `width` pixels with "..." at its end.
    std::string Fit(const std::string& text, int width) const;

private:
    void Layout();

    std::shared_ptr<FontProvider> fonts_;
    std::shared_ptr<KitRenderer> renderer_;
    void* font_ = nullptr;               // the measuring font (TTF_Font)
    WindowInterface* window_ = nullptr;  // followed for its width; null when given
    std::vector<std::string> rows_;
    std::string prompt_;
    std::string input_;
    int width_ = 0;
    std::vector<std::unique_ptr<DrawText>> texts_;  // rows, prompt, input
    std::vector<std::string> shown_;                // their sources as last fitted
    int shownWidth_ = 0;
};

}  // namespace ZORVA
