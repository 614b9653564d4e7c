#include "GlyphCache.h"

#include "QtColor.h"

#include "Twips.h"

#include <QColor>
#include <QGlyphRun>
#include <QHashFunctions>
#include <QPainter>
#include <QRawFont>
#include <QString>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

namespace platform {
namespace {

// A table's first size, in slots (4 KiB): the shipped window's looks need a few hundred.
constexpr std::size_t FirstSlots = 64;
// Captions of up to this many bytes are held in the key itself, with their length.
constexpr std::size_t PackedCaptionBytes = 7;
constexpr unsigned LengthShift = 56;
// In place of a packed caption's length: the key holds the number of a longer one.
constexpr std::uint64_t LongCaption = std::uint64_t{0x80} << LengthShift;
constexpr qreal LabelPointSize = 10.0;

Qt::Alignment toQtAlignment(int alignment) {
    switch (static_cast<Alignment>(alignment)) {
    case Alignment::RightJustify:
        return Qt::AlignRight | Qt::AlignTop;
    case Alignment::Center:
        return Qt::AlignHCenter | Qt::AlignTop;
    case Alignment::LeftJustify:
        break;
    }
    return Qt::AlignLeft | Qt::AlignTop;
}

} // namespace

GlyphCache& SharedGlyphCache() {
    static GlyphCache glyphs;
    return glyphs;
}

GlyphCache::StyleView::StyleView(const Label& label, QSize size, qreal ratio)
    : fontName(label.FontName()), backColor(label.BackColor()), alignment(label.Alignment()),
      width(size.width()), height(size.height()), pixelRatio(ratio) {}

GlyphCache::StyleView::StyleView(const Style& style)
    : fontName(style.fontName), backColor(style.backColor), alignment(style.alignment),
      width(style.width), height(style.height), pixelRatio(style.pixelRatio) {}

std::size_t GlyphCache::StyleHash::operator()(const StyleView& style) const {
    // FNV-1a over the font name's bytes, then each number mixed in.
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char c : style.fontName)
        hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
    const auto mix = [&hash](std::uint64_t value) {
        hash ^= value + 0x9e3779b97f4a7c15ULL + (hash << 6U) + (hash >> 2U);
    };
    mix(style.backColor);
    mix(static_cast<std::uint64_t>(style.width) << 32U ^ static_cast<std::uint32_t>(style.height));
    mix(static_cast<std::uint64_t>(style.alignment));
    // Equal ratios must hash alike, so 0 and -0 are one value.
    mix(style.pixelRatio == 0 ? 0 : std::bit_cast<std::uint64_t>(style.pixelRatio));
    return static_cast<std::size_t>(hash);
}

const QFont& GlyphCache::Font(const std::string& name) {
    auto found = fonts_.find(name);
    if (found == fonts_.end()) {
        QFont font = name.empty() ? QFont() : QFont(QString::fromStdString(name));
        font.setPointSizeF(LabelPointSize);
        font.setWeight(QFont::Normal);
        font.setStyle(QFont::StyleNormal);
        found = fonts_.emplace(name, font).first;
    }
    return found->second;
}

// The hit path, for every label of every paint: inline, so that a hit makes no call but the
// font name's comparison.
inline std::uint64_t GlyphCache::packed(std::string_view caption) {
    std::uint64_t packed = std::uint64_t{caption.size()} << LengthShift;
    for (std::size_t i = 0; i < caption.size(); ++i)
        packed |= std::uint64_t{static_cast<unsigned char>(caption[i])} << (8U * i);
    return packed;
}

inline GlyphCache::Key GlyphCache::keyOf(const Label& label, QSize size, qreal pixelRatio) {
    const StyleView style(label, size, pixelRatio);
    const std::string& caption = label.Caption();
    const std::uint64_t number =
        lastStyleNumber_ != 0 && lastStyle_ == style ? lastStyleNumber_ : styleNumber(style);
    return {caption.size() <= PackedCaptionBytes ? packed(caption) : longCaptionNumber(caption),
            number << 32U | label.ForeColor()};
}

inline GlyphCache::Slot& GlyphCache::slotOf(const Key& key) {
    // Two multiplies spread every bit of the key into the product's top bits, which pick the
    // slot: cheap next to hashing texts, and the keys of a paint differ in a byte or two.
    const std::uint64_t hash =
        (key.caption ^ (key.styleAndColor * 0x9e3779b97f4a7c15ULL)) * 0xd6e8feb86659fd93ULL;
    const std::size_t mask = slots_.size() - 1;
    for (auto index = static_cast<std::size_t>(hash >> static_cast<unsigned>(indexShift_));;
         index = (index + 1) & mask) {
        Slot& slot = slots_[index];
        if (slot.key == key || slot.key.empty()) return slot;
    }
}

const GlyphPicture& GlyphCache::Find(const Label& label, QSize size, qreal pixelRatio) {
    const Key key = keyOf(label, size, pixelRatio);
    if (!slots_.empty()) {
        Slot& found = slotOf(key);
        if (found.key == key) return found.picture;
    }
    return added(label, size, pixelRatio, key);
}

const GlyphPicture& GlyphCache::added(const Label& label, QSize size, qreal pixelRatio, Key key) {
    if (pictureCount_ >= MaxPictures) {
        startOver();
        key = keyOf(label, size, pixelRatio); // its numbers went with the rest
    }
    if ((pictureCount_ + 1) * 2 > slots_.size()) grow();
    QImage picture = share(render(label, size, pixelRatio));
    Slot& slot = slotOf(key);
    slot.key = key;
    slot.picture = GlyphPicture{std::move(picture)};
    ++pictureCount_;
    return slot.picture;
}

std::uint32_t GlyphCache::styleNumber(const StyleView& style) {
    auto found = styles_.find(style);
    if (found == styles_.end()) {
        const auto number = static_cast<std::uint32_t>(styles_.size() + 1);
        found = styles_
                    .emplace(Style{std::string(style.fontName), style.backColor, style.alignment,
                                   style.width, style.height, style.pixelRatio},
                             number)
                    .first;
    }
    lastStyle_ = found->first; // its name stays put in the map
    lastStyleNumber_ = found->second;
    return found->second;
}

std::uint64_t GlyphCache::longCaptionNumber(std::string_view caption) {
    auto found = longCaptions_.find(caption);
    if (found == longCaptions_.end())
        found = longCaptions_
                    .emplace(std::string(caption), static_cast<std::uint32_t>(longCaptions_.size()))
                    .first;
    return LongCaption | found->second;
}

void GlyphCache::grow() {
    const std::size_t size = slots_.empty() ? FirstSlots : slots_.size() * 2;
    std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(size));
    indexShift_ = 64 - std::countr_zero(size);
    for (Slot& slot : old)
        if (!slot.key.empty()) {
            Slot& moved = slotOf(slot.key);
            moved.key = slot.key;
            moved.picture = std::move(slot.picture);
        }
}

void GlyphCache::startOver() {
    for (Slot& slot : slots_)
        slot = Slot{};
    pictureCount_ = 0;
    styles_.clear();
    lastStyleNumber_ = 0;
    longCaptions_.clear();
    byContent_.clear();
}

// Draws a caption of one printable ASCII character as the font's glyph for it, placed where
// drawText places one line at the top of `rect`, and says whether it did. A lone such character
// gives the text shaper nothing to do (no neighbour to kern or join with), so the picture is the
// same pixel for pixel (tests compare them), and the shaper's code and tables never load: that
// is some 0.8 MiB of the process. Anything else is left to drawText.
bool GlyphCache::drawnAsOneGlyph(QPainter& painter, RawFont& raw, std::string_view caption,
                                 const QRect& rect, Qt::Alignment alignment) {
    if (caption.size() != 1 || caption.front() < '!' || caption.front() > '~') return false;
    if (!raw.font.isValid()) return false;
    CharacterGlyph& glyph = raw.characters[static_cast<std::size_t>(caption.front() - '!')];
    if (!glyph.known) {
        const QList<quint32> glyphs =
            raw.font.glyphIndexesForString(QString(QChar(caption.front())));
        if (glyphs.size() == 1 && glyphs.front() != 0) {
            glyph.index = glyphs.front();
            glyph.advance = raw.font.advancesForGlyphIndexes(glyphs).front().x();
        }
        glyph.known = true;
    }
    if (glyph.index == 0) return false;
    qreal x = 0;
    if (alignment.testFlag(Qt::AlignRight))
        x = rect.width() - glyph.advance;
    else if (alignment.testFlag(Qt::AlignHCenter))
        x = (rect.width() - glyph.advance) / 2;
    QGlyphRun run;
    run.setRawFont(raw.font);
    run.setGlyphIndexes({glyph.index});
    run.setPositions({QPointF(0, 0)});
    // Text layout positions are 64ths of a pixel, cut towards zero, taken before any scaling.
    x = std::trunc((rect.x() + x) * 64) / 64;
    painter.drawGlyphRun(QPointF(x, rect.y() + raw.font.ascent()), run);
    return true;
}

GlyphCache::RawFont& GlyphCache::rawFont(std::string_view name, const QPainter& painter) {
    // Made from the painter's font, which is resolved for the canvas: held for the canvas's
    // resolution and pixel ratio, and made again when either changes.
    const std::pair resolution(canvas_.dotsPerMeterY(), canvas_.devicePixelRatio());
    if (resolution != rawFontsResolution_) {
        rawFonts_.clear();
        rawFontsResolution_ = resolution;
    }
    auto found = rawFonts_.find(name);
    if (found == rawFonts_.end())
        found =
            rawFonts_.emplace(std::string(name), RawFont{QRawFont::fromFont(painter.font())}).first;
    return found->second;
}

QImage GlyphCache::render(const Label& label, QSize size, qreal pixelRatio) {
    // Point sizes follow the screen's logical dpi, as the label geometry does, times the device
    // pixels to a logical one: the text is laid out in the picture's own pixels.
    const int dotsPerMeter = qRound(1440.0 / twipsPerPixel() * pixelRatio / 0.0254);
    if (canvas_.size() != size || canvas_.dotsPerMeterX() != dotsPerMeter) {
        canvas_ = QImage(size, QImage::Format_RGB32);
        canvas_.setDotsPerMeterX(dotsPerMeter);
        canvas_.setDotsPerMeterY(dotsPerMeter);
    }
    canvas_.fill(toQColor(label.BackColor()));
    const std::string& caption = label.Caption();
    // Text in its background's colour shows nothing (a colour blended with itself is that
    // colour): the picture is the background alone, a fifth of the pictures of the trails.
    if (!caption.empty() && label.ForeColor() != label.BackColor()) {
        QPainter painter(&canvas_);
        painter.setFont(Font(label.FontName()));
        painter.setPen(toQColor(label.ForeColor()));
        const QRect rect(QPoint(0, 0), size);
        const Qt::Alignment alignment = toQtAlignment(label.Alignment());
        if (!drawnAsOneGlyph(painter, rawFont(label.FontName(), painter), caption, rect, alignment))
            painter.drawText(
                rect, static_cast<int>(alignment),
                QString::fromUtf8(caption.data(), static_cast<qsizetype>(caption.size())));
    }
    return canvas_.copy();
}

QImage GlyphCache::share(QImage picture) {
    const auto bytesPerRow =
        static_cast<std::size_t>(picture.width()) * static_cast<std::size_t>(picture.depth()) / 8U;
    const auto samePixels = [&](const QImage& held) {
        if (held.size() != picture.size() || held.format() != picture.format() ||
            held.devicePixelRatio() != picture.devicePixelRatio() ||
            held.dotsPerMeterX() != picture.dotsPerMeterX() ||
            held.dotsPerMeterY() != picture.dotsPerMeterY())
            return false;
        for (int y = 0; y < picture.height(); ++y)
            if (std::memcmp(held.constScanLine(y), picture.constScanLine(y), bytesPerRow) != 0)
                return false;
        return true;
    };
    std::size_t hash = qHash(picture.size());
    for (int y = 0; y < picture.height(); ++y)
        hash = qHashBits(picture.constScanLine(y), bytesPerRow, hash);
    const auto [first, last] = byContent_.equal_range(hash);
    for (auto held = first; held != last; ++held)
        if (samePixels(held->second)) return held->second;
    byContent_.emplace(hash, picture);
    return picture;
}

} // namespace platform
