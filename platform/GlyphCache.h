// Labels' pictures, rendered once per caption, colours, font, alignment and size and then only
// copied to the screen: text layout and font resolution stay off the paint path.
#pragma once

#include "Label.h"

#include <QColor>
#include <QFont>
#include <QImage>

#include <cstddef>
#include <string>
#include <unordered_map>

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
    struct Key {
        std::string caption;
        std::string fontName;
        Color foreColor;
        Color backColor;
        int alignment;
        int width;
        int height;
        qreal pixelRatio;
        friend bool operator==(const Key&, const Key&) = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& key) const;
    };

    QImage render(const Key& key);

    std::unordered_map<Key, QImage, KeyHash> pictures_;
    std::unordered_map<std::string, QFont> fonts_;
};

} // namespace platform

namespace platform {

// A colour value (0x00BBGGRR) as the toolkit's colour.
QColor toQColor(Color color);

// The runtime's one cache, shared by all controls (the columns draw the same glyphs).
GlyphCache& SharedGlyphCache();

} // namespace platform
