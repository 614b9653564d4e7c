// Labels' pictures, rendered once per caption, colours, font, alignment and size and then only
// copied to the screen: text layout and font resolution stay off the paint path. Pictures that
// come out pixel for pixel alike are held once (every glyph drawn in its background colour).
#pragma once

#include "platform/Label.h"

#include <QFont>
#include <QImage>
#include <QRawFont>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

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
    // Enough for every glyph of a screen in every colour many times over; a program that shows
    // ever new captions starts over rather than grow without bound.
    static constexpr std::size_t MaxPictures = 8192;

    // The label's picture at `size` device pixels, for a device pixel ratio of `pixelRatio`: its
    // font is as many times larger in pixels.
    const QImage& Picture(const Label& label, QSize size, qreal pixelRatio) {
        return Find(label, size, pixelRatio).image;
    }
    // The same, with the room for the display's copy. The reference holds until the next Find,
    // which may move the pictures (the table grows) or drop them (it starts over): callers draw
    // with it at once and keep nothing of it but what they write into `displayCopy`, which moves
    // with the picture.
    const GlyphPicture& Find(const Label& label, QSize size, qreal pixelRatio);

    // Looks rendered so far, and the distinct pixel buffers that hold them.
    std::size_t Size() const { return pictureCount_; }
    std::size_t DistinctPictures() const { return byContent_.size(); }

    // The font a label with that font name is drawn in: the name at 10 pt regular, whatever the
    // desktop's font settings.
    const QFont& Font(const std::string& name);

private:
    // What a picture depends on that the labels of a stack share: the stack's labels are found
    // under one small number, so that a look fits in a few bytes.
    struct Style {
        std::string fontName;
        Color backColor;
        int alignment;
        int width;
        int height;
        qreal pixelRatio;
    };
    // A lookup borrows the label's font name, so that finding a style builds no string.
    struct StyleView {
        std::string_view fontName;
        Color backColor = 0;
        int alignment = 0;
        int width = 0;
        int height = 0;
        qreal pixelRatio = 0;
        StyleView() = default;
        StyleView(const Label& label, QSize size, qreal ratio);
        StyleView(const Style& style);
        friend bool operator==(const StyleView&, const StyleView&) = default;
    };
    struct StyleHash {
        using is_transparent = void;
        std::size_t operator()(const StyleView& style) const;
    };
    struct StyleEqual {
        using is_transparent = void;
        bool operator()(const StyleView& a, const StyleView& b) const { return a == b; }
    };
    using Styles = std::unordered_map<Style, std::uint32_t, StyleHash, StyleEqual>;

    // A whole look in two words, compared in two steps: the caption packed (see packed), then
    // its style's number (from 1: 0 marks an empty slot) over the text's colour.
    struct Key {
        std::uint64_t caption = 0;
        std::uint64_t styleAndColor = 0;
        bool empty() const { return styleAndColor == 0; }
        friend bool operator==(const Key&, const Key&) = default;
    };
    // A look and its picture in one cache line: the paint finds each label's picture with the
    // caches cold (it runs a few times a second), and a hit then costs one line from memory.
    struct alignas(64) Slot {
        Key key;
        GlyphPicture picture;
    };
    static_assert(sizeof(Slot) == 64);

    // The look's key: the last style and short captions cost no look-up of their own.
    Key keyOf(const Label& label, QSize size, qreal pixelRatio);
    std::uint32_t styleNumber(const StyleView& style);
    // A caption of up to 7 bytes as its bytes and, in the top byte, its length; a longer one as
    // a number of its own, with a mark where a length goes.
    static std::uint64_t packed(std::string_view caption);
    std::uint64_t longCaptionNumber(std::string_view caption);
    // A look not in the table: rendered and put in.
    const GlyphPicture& added(const Label& label, QSize size, qreal pixelRatio, Key key);
    // The slot that holds `key`, or the empty one where it goes.
    Slot& slotOf(const Key& key);
    void grow();
    void startOver();

    QImage render(const Label& label, QSize size, qreal pixelRatio);
    // A held picture with the same pixels as `picture`, or `picture` itself, now held.
    QImage share(QImage picture);

    // Open addressing with linear probing over a power-of-two table kept at most half full.
    std::vector<Slot> slots_;
    std::size_t pictureCount_ = 0;
    // The index of a key is its hash's top bits: 64 less this many.
    int indexShift_ = 64;
    Styles styles_;
    // The style found last, and its number (0 for none): the labels of one paint share it.
    StyleView lastStyle_;
    std::uint32_t lastStyleNumber_ = 0;
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const {
            return std::hash<std::string_view>()(name);
        }
    };
    // The numbers of captions too long to pack.
    std::unordered_map<std::string, std::uint32_t, NameHash, std::equal_to<>> longCaptions_;
    // The distinct pictures of the table, by a hash of their pixels.
    std::unordered_multimap<std::size_t, QImage> byContent_;
    // Every picture is drawn here and copied out. An image keeps the paint engine of its first
    // painter for as long as it lives (some 2 KiB), so the pictures held have none.
    QImage canvas_;
    std::unordered_map<std::string, QFont> fonts_;
    // A lone character's glyph comes from the font's raw form, which is dear to make (a tenth of
    // the program's time while the cache fills): one per font name, for the canvas as it is. The
    // glyph of each printable ASCII character, and its advance, are asked of it once: measuring
    // one loads the glyph from the font, a sixth of the rendering of a picture.
    struct CharacterGlyph {
        bool known = false;
        quint32 index = 0; // 0 where the font has none
        qreal advance = 0;
    };
    struct RawFont {
        QRawFont font;
        std::array<CharacterGlyph, '~' - '!' + 1> characters{};
    };
    RawFont& rawFont(std::string_view name, const QPainter& painter);
    static bool drawnAsOneGlyph(QPainter& painter, RawFont& raw, std::string_view caption,
                                const QRect& rect, Qt::Alignment alignment);
    std::unordered_map<std::string, RawFont, NameHash, std::equal_to<>> rawFonts_;
    std::pair<int, qreal> rawFontsResolution_{0, 0};
};

// The runtime's one cache, shared by all controls (the columns draw the same glyphs).
GlyphCache& SharedGlyphCache();

} // namespace platform
