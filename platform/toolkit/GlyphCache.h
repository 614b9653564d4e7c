// Labels' pictures, rendered once per caption, colours, font, alignment and size and then only
// copied to the screen: text layout and font resolution stay off the paint path. Pictures that
// come out pixel for pixel alike are held once (every glyph drawn in its background colour).
#pragma once

#include "platform/Label.h"

#include <QFont>
#include <QImage>
#include <QRawFont>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

class QPainter;

namespace platform {

// A rendered picture, with room for the handle of a copy of it that the display keeps (see
// ServerCanvas): found with the picture, the copy costs no look-up of its own on the paint path.
struct GlyphPicture {
    QImage image;
    mutable std::uint64_t displayCopy = 0;
};

class GlyphCache {
public:
    // The label's picture at `size` device pixels, for a device pixel ratio of `pixelRatio`: its
    // font is as many times larger in pixels.
    const QImage& Picture(const Label& label, QSize size, qreal pixelRatio) {
        return Find(label, size, pixelRatio).image;
    }
    // The same, with the room for the display's copy.
    const GlyphPicture& Find(const Label& label, QSize size, qreal pixelRatio);

    // Looks rendered so far, and the distinct pixel buffers that hold them.
    std::size_t Size() const { return pictures_.size(); }
    std::size_t DistinctPictures() const { return byContent_.size(); }

    // The font a label with that font name is drawn in: the name at 10 pt regular, whatever the
    // desktop's font settings.
    const QFont& Font(const std::string& name);

private:
    // What a picture depends on besides its texts.
    struct Look {
        Color foreColor;
        Color backColor;
        int alignment;
        int width;
        int height;
        qreal pixelRatio;
        friend bool operator==(const Look&, const Look&) = default;
    };
    // A lookup borrows the label's texts, so that finding a picture builds no string.
    struct KeyView {
        std::string_view caption;
        std::string_view fontName;
        Look look;
        friend bool operator==(const KeyView&, const KeyView&) = default;
    };
    struct Key {
        std::string caption;
        std::string fontName;
        Look look;
        operator KeyView() const { return {caption, fontName, look}; }
    };
    struct KeyHash {
        using is_transparent = void;
        std::size_t operator()(const KeyView& key) const;
    };
    struct KeyEqual {
        using is_transparent = void;
        bool operator()(const KeyView& a, const KeyView& b) const { return a == b; }
    };

    QImage render(const KeyView& key);
    // A held picture with the same pixels as `picture`, or `picture` itself, now held.
    QImage share(QImage picture);

    std::unordered_map<Key, GlyphPicture, KeyHash, KeyEqual> pictures_;
    // The distinct pictures of pictures_, by a hash of their pixels.
    std::unordered_multimap<std::size_t, QImage> byContent_;
    // Every picture is drawn here and copied out. An image keeps the paint engine of its first
    // painter for as long as it lives (some 2 KiB), so the pictures held have none.
    QImage canvas_;
    std::unordered_map<std::string, QFont> fonts_;
    // A lone character's glyph comes from the font's raw form, which is dear to make (a tenth of
    // the program's time while the cache fills): one per font name, for the canvas as it is.
    const QRawFont& rawFont(std::string_view name, const QPainter& painter);
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const {
            return std::hash<std::string_view>()(name);
        }
    };
    std::unordered_map<std::string, QRawFont, NameHash, std::equal_to<>> rawFonts_;
    std::pair<int, qreal> rawFontsResolution_{0, 0};
};

// The runtime's one cache, shared by all controls (the columns draw the same glyphs).
GlyphCache& SharedGlyphCache();

} // namespace platform
