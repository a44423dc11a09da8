/*
 * Turns plain or HTML source text into styled runs and paints them into an RGBA buffer. A DrawText
 * keeps only its source, and Runs cuts it into runs afresh on each call. Rasterize splits the runs
 * into words, asks the FontProvider for a font file, opens it through the shared font cache,
 * gathers the words into lines and blends them into place. The setters raise the version, so that
 * pixels cached under an older one are recognised as stale. DrawTextManager creates texts with its
 * default style and forwards display passes, where Display belongs between BeginDisplay and
 * EndDisplay.
 */
#include "frontend/kit/DrawText.h"

#include <SDL2/SDL_ttf.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <map>
#include <tuple>

#include "frontend/kit/KitRenderer.h"

namespace ZORVA {

namespace {

// The DrawText constructor takes the incremented value, so serials start at 1. Atomic because
// texts may be constructed on several threads.
std::atomic<uint64_t> g_serial{0};

// --- Fonts -------------------------------------------------------------------------

std::mutex g_fontMutex;
// Style is part of the key because TTF_SetFontStyle changes the font object itself: bold and
// regular text sharing one entry would restyle each other.
std::map<std::tuple<std::string, int, int>, TTF_Font*> g_fonts;  // kept for the process

// The map keeps ownership of the returned font, so callers must not close it.
TTF_Font* OpenFont(const std::string& file, int pixels, int style) {
    std::lock_guard<std::mutex> lock(g_fontMutex);
    // SDL_ttf is started by the first request. A failed start is not cached, so the next call
    // tries again.
    if (!TTF_WasInit() && TTF_Init() != 0) return nullptr;
    const auto key = std::make_tuple(file, pixels, style);
    auto it = g_fonts.find(key);
    if (it != g_fonts.end()) return it->second;
    TTF_Font* font = TTF_OpenFont(file.c_str(), pixels);
    if (font) TTF_SetFontStyle(font, style);
    // A null from a failed open is stored too, so a bad file is tried once for each size and
    // style, not for every word.
    g_fonts[key] = font;
    return font;
}

// --- HTML ----------------------------------------------------------------------------

uint32_t ParseColor(const std::string& text, uint32_t fallback) {
    // Only the low 24 bits come from the text; the alpha is the fallback's. "#FF8000" over
    // 0x80FFFFFF gives 0x80FF8000. A wrong length or leftover characters return the fallback
    // whole.
    std::string hex = text;
    if (!hex.empty() && hex[0] == '#') hex.erase(0, 1);
    if (hex.size() != 6) return fallback;
    char* end = nullptr;
    const unsigned long rgb = std::strtoul(hex.c_str(), &end, 16);
    if (*end) return fallback;
    return (fallback & 0xFF000000u) | static_cast<uint32_t>(rgb);
}

// The search runs on a lowered copy, but the value is cut from the original, so its case survives
// (file and family names may need it). Both strings have the same length, so positions carry over.
// `name` must be passed in lower case. A missing attribute and an empty one both give "".
std::string AttributeOf(const std::string& tag, const std::string& name) {
    std::string lower = tag;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    size_t at = lower.find(name + "=");
    if (at == std::string::npos) return "";
    at += name.size() + 1;
    if (at >= tag.size()) return "";
    const char quote = tag[at];
    if (quote == '"' || quote == '\'') {
        const size_t end = tag.find(quote, at + 1);
        // Without a closing quote the value runs to the end of the tag.
        return tag.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
    }
    // Unquoted values end at white space: color=#FF0000 size=12 gives "#FF0000" for color.
    size_t end = at;
    while (end < tag.size() && !std::isspace(static_cast<unsigned char>(tag[end]))) ++end;
    return tag.substr(at, end - at);
}

// The lead byte tells the length, and each following byte carries six bits: 0xE9 becomes C3 A9,
// 0x20AC becomes E2 82 AC. Values of 0x110000 and above append nothing.
void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x110000) {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// One pass over the source, never over its own output: "&amp;lt;" becomes the text "&lt;", not
// "<". Unknown entities are copied through as written.
std::string DecodeEntities(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '&') {
            out += text[i];
            continue;
        }
        const size_t semi = text.find(';', i);
        // With no semicolon within ten characters this is an ordinary ampersand, kept as it is;
        // scanning then goes on with the next character.
        if (semi == std::string::npos || semi - i > 10) {
            out += '&';
            continue;
        }
        const std::string entity = text.substr(i + 1, semi - i - 1);
        if (entity == "amp") {
            out += '&';
        } else if (entity == "lt") {
            out += '<';
        } else if (entity == "gt") {
            out += '>';
        } else if (entity == "quot") {
            out += '"';
        } else if (entity.size() > 1 && entity[0] == '#') {
            char* end = nullptr;
            // "&#x41;" and "&#65;" both give "A": the x selects base 16 and moves the start of the
            // digits by one.
            const unsigned long cp = entity[1] == 'x' || entity[1] == 'X' ? std::strtoul(entity.c_str() + 2, &end, 16)
                                                                          : std::strtoul(entity.c_str() + 1, &end, 10);
            // Zero is refused because it would end the C string that Rasterize later hands to
            // SDL_ttf. "&#x;" also parses as zero and so stays as written.
            if (*end || cp == 0 || cp > 0x10FFFF) {
                out += text.substr(i, semi - i + 1);
            } else {
                AppendUtf8(out, static_cast<uint32_t>(cp));
            }
        } else {
            out += text.substr(i, semi - i + 1);
        }
        // Continues behind the semicolon, since the loop adds one more.
        i = semi;
    }
    return out;
}

}  // namespace

// --- Font provider -------------------------------------------------------------------

std::string SystemFontProvider::FindFontFile(const std::string& family, bool bold, bool italic) {
    // The key joins family and style, as in "Arial:b:i". The lock is held through the fontconfig
    // query, so two threads never run the same lookup side by side.
    const std::string key = family + (bold ? ":b" : "") + (italic ? ":i" : "");
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& entry : cache_) {
        if (entry.first == key) return entry.second;
    }
    std::string file;
    if (FcInit()) {
        FcPattern* pattern = FcPatternCreate();
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
        FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
        FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
        FcPatternAddString(pattern, FC_FONTFORMAT, reinterpret_cast<const FcChar8*>("TrueType"));
        // Both substitutions must come before FcFontMatch: they apply the configured aliases and
        // fill in the properties the pattern leaves open.
        FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        FcPattern* match = FcFontMatch(nullptr, pattern, &result);
        FcChar8* path = nullptr;
        if (match && FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path) {
            // The path points into the match, so it is copied before the match is destroyed.
            file = reinterpret_cast<const char*>(path);
        }
        if (match) FcPatternDestroy(match);
        FcPatternDestroy(pattern);
    }
    // Failures are remembered as "" as well, so a family without a file is not searched for again.
    cache_.emplace_back(key, file);
    return file;
}

std::shared_ptr<SystemFontProvider> SystemFontProvider::Create() {
    auto provider = std::make_shared<SystemFontProvider>();
    // The probe's answer stays in the provider's cache, so the first regular Arial text costs no
    // second query.
    if (provider->FindFontFile("Arial", false, false).empty()) return nullptr;
    return provider;
}

// --- HTML runs ----------------------------------------------------------------------

std::vector<TextRun> ParseHtmlText(const std::string& html, const DrawTextParams& defaults) {
    TextRun base;
    base.color = defaults.color;
    base.size = defaults.size;
    base.font = defaults.font;
    base.bold = defaults.fontStyle == 1 || defaults.fontStyle == 3;
    base.italic = defaults.fontStyle == 2 || defaults.fontStyle == 3;
    base.underline = defaults.underline;
    // stack holds the style in force at each depth and open the tag names. stack is always one
    // longer, as its first entry is the base style, which no closing tag can remove.
    std::vector<TextRun> stack{base};
    std::vector<std::string> open;
    std::vector<TextRun> runs;
    auto emit = [&](const std::string& text) {
        if (text.empty()) return;
        TextRun run = stack.back();
        // Entities are decoded only after the tags were cut out, so "&lt;b&gt;" shows as text and
        // never acts as a tag.
        run.text = DecodeEntities(text);
        runs.push_back(run);
    };
    auto lineBreak = [&] {
        TextRun run = stack.back();
        // A break is a run of its own, because Rasterize recognises it by comparing the whole text
        // with "\n".
        run.text = "\n";
        runs.push_back(run);
    };
    size_t i = 0;
    while (i < html.size()) {
        const size_t lt = html.find('<', i);
        emit(html.substr(i, lt == std::string::npos ? std::string::npos : lt - i));
        if (lt == std::string::npos) break;
        const size_t gt = html.find('>', lt);
        if (gt == std::string::npos) {
            // A '<' that no '>' follows is plain text: "a < b" gives the runs "a " and "< b".
            emit(html.substr(lt));
            break;
        }
        std::string tag = html.substr(lt + 1, gt - lt - 1);
        i = gt + 1;
        const bool closing = !tag.empty() && tag[0] == '/';
        std::string name = closing ? tag.substr(1) : tag;
        // Stopping at a slash as well makes "<br>", "<br/>" and "<br />" the same tag.
        const size_t space = name.find_first_of(" \t\r\n/");
        const std::string attributes = space == std::string::npos ? "" : name.substr(space);
        name = name.substr(0, space);
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        if (name == "br") {
            lineBreak();
            continue;
        }
        // Only the tag itself is dropped; the text inside it still comes out in the surrounding
        // style.
        if (name != "p" && name != "font" && name != "b" && name != "i" && name != "u") continue;
        if (closing) {
            // Closes the innermost tag of that name together with all opened inside it. With p, b,
            // i open, "</b>" finds depth 2: open shrinks to p, stack to the base and p styles. A
            // closing tag that was never opened is ignored.
            auto it = std::find(open.rbegin(), open.rend(), name);
            if (it == open.rend()) continue;
            const size_t depth = static_cast<size_t>(open.rend() - it);  // index + 1
            open.resize(depth - 1);
            stack.resize(depth);
            // Paragraphs break where they end, not where they start.
            if (name == "p") lineBreak();
            continue;
        }
        // Starting from the enclosing style lets nested tags add up.
        TextRun next = stack.back();
        if (name == "b") next.bold = true;
        if (name == "i") next.italic = true;
        if (name == "u") next.underline = true;
        if (name == "font") {
            const std::string color = AttributeOf(attributes, "color");
            if (!color.empty()) next.color = ParseColor(color, next.color);
            const std::string size = AttributeOf(attributes, "size");
            if (!size.empty()) {
                const float points = std::strtof(size.c_str(), nullptr);
                // Unreadable sizes parse as 0 and, like those out of range, leave the enclosing
                // size in force.
                if (points > 0 && points < 1000) next.size = points;
            }
            const std::string face = AttributeOf(attributes, "face");
            if (!face.empty()) next.font = face;
        }
        stack.push_back(next);
        open.push_back(name);
    }
    return runs;
}

// --- DrawText ------------------------------------------------------------------------

DrawText::DrawText(const std::string& text, const TextRect& rect, const DrawTextParams& params, bool html)
    : text_(text), rect_(rect), params_(params), html_(html), serial_(++g_serial) {}

// Also switches back to plain text, so tags in the new text are shown literally.
void DrawText::SetText(const std::string& text) {
    text_ = text;
    html_ = false;
    Changed();
}

// Keeps the current mode: markup appended to an HTML text is still parsed.
void DrawText::AppendText(const std::string& text) {
    text_ += text;
    Changed();
}

void DrawText::SetHtmlText(const std::string& html) {
    text_ = html;
    html_ = true;
    Changed();
}

// Turns the whole text into HTML, including any part that was set as plain text before.
void DrawText::AppendHtml(const std::string& html) {
    text_ += html;
    html_ = true;
    Changed();
}

void DrawText::SetRect(const TextRect& rect) {
    rect_ = rect;
    Changed();
}

void DrawText::SetParams(const DrawTextParams& params) {
    params_ = params;
    Changed();
}

// In HTML texts a font tag's own colour wins, but the alpha given here reaches those runs too, as
// ParseColor keeps it.
void DrawText::SetColor(uint32_t argb) {
    params_.color = argb;
    Changed();
}

std::vector<TextRun> DrawText::Runs() const {
    // The multiline setting does not reach the parser, so <br> and </p> break lines either way.
    if (html_) return ParseHtmlText(text_, params_);
    TextRun run;
    run.text = text_;
    run.color = params_.color;
    run.size = params_.size;
    run.font = params_.font;
    run.bold = params_.fontStyle == 1 || params_.fontStyle == 3;
    run.italic = params_.fontStyle == 2 || params_.fontStyle == 3;
    run.underline = params_.underline;
    // Line ends break lines only in multiline texts.
    std::vector<TextRun> runs;
    size_t start = 0;
    while (start <= text_.size()) {
        const size_t end = text_.find('\n', start);
        TextRun piece = run;
        piece.text = text_.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // Empty pieces are dropped but their breaks stay, so "a\n\nb" keeps its blank line. When
        // not multiline, "a\nb" comes out as "a", " ", "b".
        if (!piece.text.empty()) runs.push_back(piece);
        if (end == std::string::npos) break;
        TextRun brk = run;
        brk.text = params_.multiline ? "\n" : " ";
        runs.push_back(brk);
        start = end + 1;
    }
    return runs;
}

namespace {

struct Piece {
    SDL_Surface* surface = nullptr;
    int width = 0;
    int lineSkip = 0;
};

// Source-over blending into straight-alpha RGBA. The surface must be ARGB8888; only its alpha is
// read, as glyph coverage, and the colour comes from argb. Pixels outside the buffer are skipped,
// which clips text that overflows its box.
void Blend(std::vector<uint8_t>& rgba, int width, int height, const SDL_Surface* surface, int x0, int y0,
           uint32_t argb) {
    const float alphaScale = static_cast<float>((argb >> 24) & 0xFF) / 255.0f;
    const uint8_t r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
    for (int y = 0; y < surface->h; ++y) {
        const int ty = y0 + y;
        if (ty < 0 || ty >= height) continue;
        // Rows are stepped by pitch because SDL may pad them.
        const uint32_t* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(surface->pixels) +
                                                                static_cast<size_t>(y) * surface->pitch);
        for (int x = 0; x < surface->w; ++x) {
            const int tx = x0 + x;
            if (tx < 0 || tx >= width) continue;
            const uint8_t coverage = static_cast<uint8_t>((row[x] >> 24) & 0xFF);
            if (!coverage) continue;
            const float a = coverage / 255.0f * alphaScale;
            uint8_t* p = &rgba[(static_cast<size_t>(ty) * width + tx) * 4];
            const float da = p[3] / 255.0f;
            const float outA = a + da * (1 - a);
            // Only a fully transparent colour over an empty pixel gets here with 0; the divisions
            // below need more than that.
            if (outA <= 0) continue;
            // Dividing by the resulting alpha returns to straight colour. Over an empty pixel the
            // text colour stays as it is and only alpha carries the coverage; white at coverage
            // 128 over opaque black gives about 128.
            p[0] = static_cast<uint8_t>((r * a + p[0] * da * (1 - a)) / outA);
            p[1] = static_cast<uint8_t>((g * a + p[1] * da * (1 - a)) / outA);
            p[2] = static_cast<uint8_t>((b * a + p[2] * da * (1 - a)) / outA);
            p[3] = static_cast<uint8_t>(outA * 255.0f + 0.5f);
        }
    }
}

}  // namespace

bool DrawText::Rasterize(FontProvider& fonts, std::vector<uint8_t>& rgba, int& width, int& height) const {
    // Rounded up so that a fractional edge keeps its pixels: 100.2 gives 101. An empty or inverted
    // rectangle still gives one pixel.
    width = std::max(1, static_cast<int>(std::ceil(rect_.right - rect_.left)));
    height = std::max(1, static_cast<int>(std::ceil(rect_.bottom - rect_.top)));
    rgba.assign(static_cast<size_t>(width) * height * 4, 0);

    struct Word {
        TextRun run;
        bool lineBreak = false;
    };
    // Words (each with its trailing space) so that multiline texts wrap.
    std::vector<Word> words;
    for (const TextRun& run : Runs()) {
        if (run.text == "\n") {
            words.push_back(Word{run, true});
            continue;
        }
        size_t start = 0;
        while (start < run.text.size()) {
            size_t end = run.text.find(' ', start);
            // Cuts behind the space: "Hello big world" becomes "Hello ", "big ", "world".
            end = end == std::string::npos ? run.text.size() : end + 1;
            TextRun piece = run;
            piece.text = run.text.substr(start, end - start);
            words.push_back(Word{piece, false});
            start = end;
        }
    }

    struct Placed {
        SDL_Surface* surface;
        int x;
        uint32_t color;
    };
    struct Line {
        std::vector<Placed> pieces;
        int width = 0;
        int height = 0;
    };
    // Starts with one line so that lines.back() is valid for the first word.
    std::vector<Line> lines(1);
    bool anyFont = false;
    for (const Word& word : words) {
        if (word.lineBreak) {
            lines.emplace_back();
            continue;
        }
        // Asks for the regular face because the style flags below make SDL_ttf embolden and slant
        // it; a bold file would be thickened twice.
        const std::string file = fonts.FindFontFile(word.run.font.empty() ? "Arial" : word.run.font, false, false);
        const int style = (word.run.bold ? TTF_STYLE_BOLD : 0) | (word.run.italic ? TTF_STYLE_ITALIC : 0) |
                          (word.run.underline ? TTF_STYLE_UNDERLINE : 0);
        TTF_Font* font = file.empty() ? nullptr : OpenFont(file, std::max(1, static_cast<int>(word.run.size)), style);
        if (!font) continue;
        anyFont = true;
        // Rendered white, as Blend brings in the run's colour.
        SDL_Color white{255, 255, 255, 255};
        SDL_Surface* rendered = TTF_RenderUTF8_Blended(font, word.run.text.c_str(), white);
        if (!rendered) continue;
        SDL_Surface* surface = SDL_ConvertSurfaceFormat(rendered, SDL_PIXELFORMAT_ARGB8888, 0);
        SDL_FreeSurface(rendered);
        if (!surface) continue;
        // Wraps before the word that would overflow: at width 100, a line of 80 and a word of 30
        // start a new line. The check for pieces lets a word wider than the box stay on its own
        // line, without an empty one before it.
        if (params_.multiline && !lines.back().pieces.empty() && lines.back().width + surface->w > width) {
            lines.emplace_back();
        }
        Line& line = lines.back();
        // The line now owns the surface until the drawing loop frees it. x is the line's width
        // before this word is added.
        line.pieces.push_back(Placed{surface, line.width, word.run.color});
        line.width += surface->w;
        line.height = std::max(line.height, TTF_FontLineSkip(font));
    }
    int total = 0;
    for (Line& line : lines) {
        // Lines without words, such as those from doubled breaks, still need a height.
        if (line.height == 0) line.height = static_cast<int>(params_.size);
        total += line.height;
    }
    int y = 0;
    // y turns negative when the lines are taller than the box: at height 40 and total 60, bottom
    // alignment starts at -20, so the first lines are clipped and the last stay visible.
    if (params_.vAlign == 1) y = height - total;
    if (params_.vAlign == 2) y = (height - total) / 2;
    for (Line& line : lines) {
        int x = 0;
        if (params_.hAlign == 1) x = width - line.width;
        if (params_.hAlign == 2) x = (width - line.width) / 2;
        for (Placed& placed : line.pieces) {
            Blend(rgba, width, height, placed.surface, x + placed.x, y, placed.color);
            SDL_FreeSurface(placed.surface);
        }
        y += line.height;
    }
    // An empty text succeeds with a transparent buffer.
    return anyFont || words.empty();
}

// --- DrawTextManager ------------------------------------------------------------------

DrawTextManager::DrawTextManager(std::shared_ptr<FontProvider> fonts, std::shared_ptr<KitRenderer> renderer)
    : fonts_(std::move(fonts)), renderer_(std::move(renderer)) {}

std::unique_ptr<DrawText> DrawTextManager::CreateText(const std::string& text, const TextRect& rect,
                                                      const DrawTextParams* params) {
    // The style is copied into the text, so later changes of the defaults do not reach texts
    // already made.
    return std::make_unique<DrawText>(text, rect, params ? *params : defaults_, false);
}

std::unique_ptr<DrawText> DrawTextManager::CreateHtmlText(const std::string& html, const TextRect& rect,
                                                          const DrawTextParams* params) {
    return std::make_unique<DrawText>(html, rect, params ? *params : defaults_, true);
}

void DrawTextManager::BeginDisplay(int width, int height) {
    // Stage and viewport have the same size, so text rectangles are in window pixels. Background 0
    // keeps the picture beneath.
    if (renderer_) renderer_->BeginDisplay(0, 0, width, height, static_cast<float>(width), static_cast<float>(height), 0);
}

void DrawTextManager::Display(DrawText& text) {
    if (renderer_) renderer_->DrawTextItem(text);
}

void DrawTextManager::EndDisplay() {
    if (renderer_) renderer_->EndDisplay();
}

}  // namespace ZORVA
