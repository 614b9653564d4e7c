// Labels' pictures, made once per caption, colours, font, alignment and size and then only
// copied to the screen: text layout and font resolution stay off the paint path. Images that
// come out pixel for pixel alike are held once (every glyph drawn in its background colour).
#pragma once

#include "platform/Color.h"
#include "platform/LabelLook.h"

#include <QFont>
#include <QImage>
#include <QRawFont>
#include <QRect>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

class QPainter;

namespace platform {

// How much of each pixel of a picture a lone glyph covers, as the toolkit's font engine draws
// it in one style (font, size, alignment, pixel ratio), a byte a pixel, row after row: the
// glyph's pictures in every colour are blended from it. Empty where it covers nothing.
struct GlyphCoverage {
    QSize size;
    std::vector<std::uint8_t> alpha;
    QRect ink; // bounding what it covers; empty where it covers nothing
};

// The pixel of each coverage, 0 to 255, of a glyph in one colour over another.
using GlyphShades = std::array<std::uint32_t, 256>;

// A label's picture. Most are a glyph's coverage and two colours, whose pixels are made where
// they are needed: written straight into a display's buffer or the request that sends them
// (see WaylandCanvas, ServerCanvas), or as an image for a painter, made once. The rest (text
// of several characters, or of characters beyond ASCII) are the toolkit's drawn text, held as
// an image.
class GlyphPicture {
public:
    GlyphPicture() = default;
    GlyphPicture(const GlyphCoverage& coverage, const GlyphShades& shades);
    explicit GlyphPicture(QImage drawn);

    QSize size() const { return coverage_ != nullptr ? coverage_->size : image_->size(); }
    // Writes the part `source` of the picture (in its own pixels) as 32-bit pixels 0xffRRGGBB
    // (RGB32) to `pixels`, its rows `stride` pixels apart.
    void writePart(std::uint32_t* pixels, std::size_t stride, const QRect& source) const;

    // Where the picture may differ from its background (in its own pixels), and that
    // background's pixel: outside the ink, every pixel is the background. Drawn text is all ink,
    // over a background of 0, which no pixel of a picture is.
    QRect ink() const;
    std::uint32_t background() const { return coverage_ != nullptr ? (*shades_)[0] : 0; }

    // Room for the handle of a copy of the picture that the display keeps: found with the
    // picture, the copy costs no look-up of its own on the paint path.
    mutable std::uint64_t displayCopy = 0;

private:
    friend class GlyphCache;
    const GlyphCoverage* coverage_ = nullptr; // null for drawn text
    const GlyphShades* shades_ = nullptr;
    // Drawn text, or the pixels made for a painter.
    mutable std::unique_ptr<QImage> image_;
};

class GlyphCache {
public:
    // What the cache may hold, all it draws counted: the glyphs' coverage, the images, the table.
    // A screen of labels in every glyph and colour takes a small part of it at any pixel ratio;
    // a program that shows ever new looks starts over rather than grow without bound.
    static constexpr std::size_t MaxBytes = std::size_t{16} << 20U;

    // The label's picture at `size` device pixels, for a device pixel ratio of `pixelRatio`: its
    // font is as many times larger in pixels. The reference holds until the next find, which
    // may move the pictures (the table grows) or drop them (it starts over): callers draw with
    // it at once and keep nothing of it but what they write into `displayCopy`, which moves with
    // the picture.
    const GlyphPicture& find(const LabelLook& look, QSize size, qreal pixelRatio);
    // Starts loading where find will look for the label's picture, for a paint that finds many.
    void prefetch(const LabelLook& look, QSize size, qreal pixelRatio);
    // A picture as an image, for a painter: made the first time, then held with the picture.
    const QImage& image(const GlyphPicture& picture);
    const QImage& picture(const LabelLook& look, QSize size, qreal pixelRatio) {
        return image(find(look, size, pixelRatio));
    }

    // Looks met so far, the distinct pixel buffers of the images held for them, and the bytes
    // of all the cache holds.
    std::size_t size() const { return pictureCount_; }
    std::size_t distinctPictures() const { return byContent_.size(); }
    std::size_t bytes() const { return bytes_; }

    // The font a label with that font name is drawn in: the name at 10 pt regular, whatever the
    // desktop's font settings.
    const QFont& font(const std::string& name);

private:
    // What a picture depends on that the labels of a stack share: the stack's labels are found
    // under one small number, so that a look fits in a few bytes. The screen's logical dpi sets
    // the font's size in pixels, with or without the label's.
    struct Style {
        std::string fontName;
        Color backColor;
        int alignment;
        int width;
        int height;
        qreal pixelRatio;
        double twipsPerPixel;
    };
    // A lookup borrows the label's font name, so that finding a style builds no string.
    struct StyleView {
        std::string_view fontName;
        Color backColor = 0;
        int alignment = 0;
        int width = 0;
        int height = 0;
        qreal pixelRatio = 0;
        double twipsPerPixel = 0;
        StyleView() = default;
        StyleView(const LabelLook& look, QSize size, qreal ratio);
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
    Key keyOf(const LabelLook& look, QSize size, qreal pixelRatio);
    // The style's entry, with its number: added when new.
    const Styles::value_type& styleOf(const StyleView& style);
    // A caption of up to 7 bytes as its bytes and, in the top byte, its length; a longer one as
    // a number of its own, with a mark where a length goes.
    static std::uint64_t packed(std::string_view caption);
    std::uint64_t longCaptionNumber(std::string_view caption);
    // A look not in the table: made and put in.
    const GlyphPicture& added(const LabelLook& look, QSize size, qreal pixelRatio, Key key);
    // Where the search for `key` starts, and the slot that holds it or the empty one where it
    // goes.
    std::size_t firstSlot(const Key& key) const;
    Slot& slotOf(const Key& key);
    void grow();
    void startOver();

    // A look's picture: blended from its glyph's coverage, or drawn by the toolkit.
    GlyphPicture made(const LabelLook& look, QSize size, qreal pixelRatio);
    QImage drawn(const LabelLook& look, QSize size, qreal pixelRatio);
    // The canvas sized and at the resolution for a picture of `size` device pixels.
    void prepareCanvas(QSize size, qreal pixelRatio);
    // A held picture with the same pixels as `picture`, or `picture` itself, now held.
    QImage share(QImage picture);

    // Open addressing with linear probing over a power-of-two table kept at most half full.
    std::vector<Slot> slots_;
    std::size_t pictureCount_ = 0;
    std::size_t bytes_ = 0;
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
    // The distinct images held, by a hash of their pixels.
    std::unordered_multimap<std::size_t, QImage> byContent_;
    // Every glyph and drawn text is drawn here and copied out. An image keeps the paint engine of
    // its first painter for as long as it lives, so the images held have none.
    QImage canvas_;
    std::unordered_map<std::string, QFont> fonts_;

    // The coverage of the printable ASCII characters ('!' to '~') in a style whatever its back
    // colour, each none where the font has no glyph for it, and of no text at all.
    static constexpr char FirstCharacter = '!';
    static constexpr char LastCharacter = '~';
    static constexpr std::size_t characterIndex(char character) {
        return static_cast<std::size_t>(character - FirstCharacter);
    }
    struct StyleCoverage {
        GlyphCoverage blank;
        std::array<std::optional<GlyphCoverage>, LastCharacter - FirstCharacter + 1> characters;
    };
    // By the number of the style with a black back colour; pointers to them stay valid until
    // the start-over.
    std::unordered_map<std::uint32_t, StyleCoverage> coverages_;
    // The shades of a text colour (high 32 bits) over a back colour; references to them stay
    // valid until the start-over.
    std::unordered_map<std::uint64_t, GlyphShades> shades_;
    const GlyphShades& shadesOf(Color fore, Color back);
    StyleCoverage& coverageOf(const LabelLook& look, QSize size, qreal pixelRatio);
    void drawCoverage(StyleCoverage& coverage, const LabelLook& look, QSize size, qreal pixelRatio);

    // A font's raw form, from which its glyphs are drawn one by one with no text layout: the
    // shaper's code and tables never load into the process. One per font name, for
    // the canvas as it is. The glyph of each printable ASCII character, and its advance, are
    // asked of it once: measuring one loads the glyph from the font.
    struct CharacterGlyph {
        bool known = false;
        quint32 index = 0; // 0 where the font has none
        qreal advance = 0;
    };
    struct RawFont {
        QRawFont font;
        std::array<CharacterGlyph, LastCharacter - FirstCharacter + 1> characters{};
        const CharacterGlyph& glyph(char character);
    };
    RawFont& rawFont(std::string_view name, const QPainter& painter);
    std::unordered_map<std::string, RawFont, NameHash, std::equal_to<>> rawFonts_;
    std::pair<int, qreal> rawFontsResolution_{0, 0};
};

// The runtime's one cache, shared by all controls (the columns draw the same glyphs).
GlyphCache& sharedGlyphCache();

} // namespace platform
