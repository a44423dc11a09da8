#pragma once
// Texts of the kit: plain or a small HTML subset in a rectangle, with colour,
// font, size, alignments, multiline, style and underline; rasterised with
// SDL2_ttf over the fonts the system font provider finds (fontconfig).
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ZORVA {

class KitRenderer;

// Finds font files for family names.
class FontProvider {
public:
    virtual ~FontProvider() = default;
    // The file of the closest font; "" when there is none.
    virtual std::string FindFontFile(const std::string& family, bool bold, bool italic) = 0;
};

// The system's fonts through fontconfig ("Arial" resolves to the closest
// installed family).
class SystemFontProvider : public FontProvider {
public:
    std::string FindFontFile(const std::string& family, bool bold, bool italic) override;
    // A provider when fontconfig finds at least one font, else null.
    static std::shared_ptr<SystemFontProvider> Create();

private:
    std::mutex mutex_;
    std::vector<std::pair<std::string, std::string>> cache_;
};

struct DrawTextParams {
    uint32_t color = 0xFFFFFFFF;  // alpha << 24 | red << 16 | green << 8 | blue
    std::string font = "Arial";
    float size = 12;
    int hAlign = 0;  // 0 left, 1 right, 2 centre, 3 justify
    int vAlign = 0;  // 0 top, 1 bottom, 2 centre
    bool multiline = false;
    int fontStyle = 0;  // 0 normal, 1 bold, 2 italic, 3 bold italic
    bool underline = false;
};

struct TextRect {
    float left = 0, top = 0, right = 0, bottom = 0;
};

// One styled piece of text; "\n" pieces break lines.
struct TextRun {
    std::string text;
    uint32_t color = 0xFFFFFFFF;
    float size = 12;
    std::string font;
    bool bold = false;
    bool italic = false;
    bool underline = false;
};

// The runs of an HTML text: <br>, <p>, <font color size face>, <b>, <i>,
// <u>; other tags dropped; &amp; &lt; &gt; &quot; &#N; decoded.
std::vector<TextRun> ParseHtmlText(const std::string& html, const DrawTextParams& defaults);

class DrawText {
public:
    DrawText(const std::string& text, const TextRect& rect, const DrawTextParams& params, bool html);

    void SetText(const std::string& text);
    void AppendText(const std::string& text);
    void SetHtmlText(const std::string& html);
    void AppendHtml(const std::string& html);
    // The source as set (HTML stays HTML).
    const std::string& GetText() const { return text_; }
    bool IsHtml() const { return html_; }

    void SetRect(const TextRect& rect);
    const TextRect& GetRect() const { return rect_; }
    void SetParams(const DrawTextParams& params);
    const DrawTextParams& GetParams() const { return params_; }
    void SetColor(uint32_t argb);

    std::vector<TextRun> Runs() const;

    // Changes with every change of text, rectangle or style: renderers cache
    // the rasterised text under (Serial, Version).
    uint64_t Serial() const { return serial_; }
    uint64_t Version() const { return version_; }

    // RGBA pixels of the text laid out in a box of its rectangle's size;
    // false when no font can be had.
    bool Rasterize(FontProvider& fonts, std::vector<uint8_t>& rgba, int& width, int& height) const;

private:
    void Changed() { ++version_; }

    std::string text_;
    TextRect rect_;
    DrawTextParams params_;
    bool html_;
    uint64_t serial_;
    uint64_t version_ = 1;
};

// Makes and draws texts outside a movie (the on-screen texts).
class DrawTextManager {
public:
    DrawTextManager(std::shared_ptr<FontProvider> fonts, std::shared_ptr<KitRenderer> renderer);

    void SetDefaultParams(const DrawTextParams& params) { defaults_ = params; }
    const DrawTextParams& GetDefaultParams() const { return defaults_; }

    std::unique_ptr<DrawText> CreateText(const std::string& text, const TextRect& rect,
                                         const DrawTextParams* params = nullptr);
    std::unique_ptr<DrawText> CreateHtmlText(const std::string& html, const TextRect& rect,
                                             const DrawTextParams* params = nullptr);

    void BeginDisplay(int width, int height);
    void Display(DrawText& text);
    void EndDisplay();

    FontProvider* GetFontProvider() const { return fonts_.get(); }

private:
    std::shared_ptr<FontProvider> fonts_;
    std::shared_ptr<KitRenderer> renderer_;
    DrawTextParams defaults_;
};

}  // namespace ZORVA
