#pragma once
// Numbered, timed texts drawn over the UI movie (the on-screen debug text
// and other short notices).
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "frontend/kit/DrawText.h"

namespace ZORVA {

class UserInterface;
class DrawTextManager;

struct TextFormat {
    bool html = false;
    int red = 255, green = 255, blue = 255, alpha = 255;
    float size = 16;
    std::string font = "Arial";
    int hAlign = 0;
    int vAlign = 0;
    bool multiline = false;
    int fontStyle = 0;
    bool underline = false;
};

struct TextRectangle {
    float left = 0, top = 0, right = 0, bottom = 0;
};

class TextManager {
public:
    virtual ~TextManager() = default;
    virtual bool Init(UserInterface* ui) = 0;
    virtual bool IsInitialized() = 0;
    virtual void Shutdown() = 0;
    virtual void Render(uint64_t now, uint64_t delta, int width, int height) = 0;
    virtual bool AddTimedText(const std::string& text, const TextRectangle& rect, uint64_t duration, uint64_t start,
                              const TextFormat* format) = 0;
    virtual int CreateText(const std::string& text, const TextRectangle& rect, const TextFormat* format) = 0;
    virtual void ReleaseText(int id) = 0;
    virtual bool SetTiming(int id, uint64_t duration, uint64_t start) = 0;
    virtual bool HideText(int id) = 0;
    virtual bool SetText(int id, const std::string& text) = 0;
    virtual bool AppendText(int id, const std::string& text) = 0;
    virtual bool GetText(int id, std::string& text) = 0;
    virtual int GetTextLength(int id) = 0;
    virtual uint64_t GetEndTime(int id) = 0;
};

class TextManagerSF : public TextManager {
public:
    static constexpr int kMaxTexts = 100;
    static TextManagerSF& Instance();

    bool Init(UserInterface* ui) override;
    bool IsInitialized() override { return initialized_; }
    void Shutdown() override;
    void Render(uint64_t now, uint64_t delta, int width, int height) override;
    bool AddTimedText(const std::string& text, const TextRectangle& rect, uint64_t duration, uint64_t start,
                      const TextFormat* format) override;
    int CreateText(const std::string& text, const TextRectangle& rect, const TextFormat* format) override;
    void ReleaseText(int id) override;
    bool SetTiming(int id, uint64_t duration, uint64_t start) override;
    bool HideText(int id) override;
    bool SetText(int id, const std::string& text) override;
    bool AppendText(int id, const std::string& text) override;
    bool GetText(int id, std::string& text) override;
    int GetTextLength(int id) override;
    uint64_t GetEndTime(int id) override;

    // Whether the texts drawn at `now` differ from those of the last Render:
    // one was made, changed, shown, hidden or released, or its time to
    // appear or go has come.
    bool NeedsRender(uint64_t now) const;

    // Whether a text is drawn at the next Render (tests).
    bool IsActive(int id) const;
    // Texts drawn by the last Render.
    int DrawnLastFrame() const { return drawn_; }

private:
    struct Text {
        std::unique_ptr<DrawText> text;
        bool active = false;
        bool html = false;
        uint64_t start = 0;
        uint64_t end = 0;
        bool autoDiscard = false;
    };

    bool initialized_ = false;
    std::unique_ptr<DrawTextManager> manager_;
    std::map<int, Text> texts_;
    int drawn_ = 0;
    bool changed_ = false;
};

}  // namespace ZORVA
