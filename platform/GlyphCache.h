// Labels' pictures, rendered once per caption, colours, font, alignment and size and then only
// copied to the screen: text layout and font resolution stay off the paint path.
#pragma once

#include "Label.h"

#include <QColor>
#include <QFont>
#include <QImage>

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace platform {

class GlyphCache {
  public:
    // The label's picture at `size` logical pixels for a device pixel ratio of `pixelRatio`.
    const QImage& Picture(const Label& label, QSize size, qreal pixelRatio);

    std::size_t Size() const { return pictures_.size(); }

    // The font a label with that font name is drawn in: the name at 10 pt regular, whatever the
    // desktop's font settings.
    const QFont& Font(const std::string& name);

  private:
    // A picture's key; the font stands as the index of its name in fontNames_, so that a lookup
    // hashes and compares the one-character caption and a few numbers only.
    struct Key {
        std::string caption;
        std::size_t font;
        Color foreColor;
        Color backColor;
        int alignment;
        int width;
        int height;
        qreal pixelRatio;
    };
    // The same fields with the caption borrowed from the label: looking up builds no string.
    struct KeyView {
        std::string_view caption;
        std::size_t font;
        Color foreColor;
        Color backColor;
        int alignment;
        int width;
        int height;
        qreal pixelRatio;
    };
    struct KeyHash {
        using is_transparent = void;
        std::size_t operator()(const KeyView& key) const;
        std::size_t operator()(const Key& key) const;
    };
    struct KeyEqual {
        using is_transparent = void;
        bool operator()(const KeyView& a, const KeyView& b) const;
        bool operator()(const Key& a, const KeyView& b) const;
        bool operator()(const KeyView& a, const Key& b) const;
        bool operator()(const Key& a, const Key& b) const;
    };
    static KeyView view(const Key& key);

    std::size_t fontIndex(const std::string& name);
    QImage render(const KeyView& key);

    std::unordered_map<Key, QImage, KeyHash, KeyEqual> pictures_;
    std::unordered_map<std::string, QFont> fonts_;
    std::vector<std::string> fontNames_;
    std::unordered_map<std::string, std::size_t> fontIndices_;
    // Labels of one program share a font name or two: the last one found is tried first.
    std::size_t lastFont_ = 0;
};

} // namespace platform

namespace platform {

// A colour value (0x00BBGGRR) as the toolkit's colour.
QColor toQColor(Color color);

// The runtime's one cache, shared by all controls (the columns draw the same glyphs).
GlyphCache& SharedGlyphCache();

} // namespace platform
