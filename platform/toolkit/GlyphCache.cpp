#include "GlyphCache.h"

#include "QtColor.h"

#include "Twips.h"

#include <QColor>
#include <QGlyphRun>
#include <QHashFunctions>
#include <QPainter>
#include <QRawFont>
#include <QString>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

namespace platform {
namespace {

// A table's first size, in slots: the shipped window's looks need a few hundred.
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

// The design's colour (0x00BBGGRR) as an opaque RGB32 pixel.
std::uint32_t toRgb32(Color color) {
    return 0xFF000000U | (color & 0xFFU) << 16U | (color & 0xFF00U) | (color >> 16U & 0xFFU);
}

// Each byte of `pixel` times `alpha` / 255, rounded as the toolkit rounds it.
std::uint32_t byteMul(std::uint32_t pixel, std::uint32_t alpha) {
    std::uint32_t redBlue = (pixel & 0xFF00FFU) * alpha;
    redBlue = ((redBlue + ((redBlue >> 8U) & 0xFF00FFU) + 0x800080U) >> 8U) & 0xFF00FFU;
    std::uint32_t alphaGreen = ((pixel >> 8U) & 0xFF00FFU) * alpha;
    alphaGreen = (alphaGreen + ((alphaGreen >> 8U) & 0xFF00FFU) + 0x800080U) & 0xFF00FF00U;
    return alphaGreen | redBlue;
}

// An opaque `text` pixel over `back` where the glyph covers `coverage` / 255 of it, computed
// as the toolkit's raster engine blends a glyph's coverage into an RGB32 image (with no gamma
// correction, as for its FreeType fonts): a picture blended from a coverage is the text drawn
// directly, pixel for pixel, in any colours. White text over black gives the coverage itself.
std::uint32_t blended(std::uint32_t back, std::uint32_t text, std::uint32_t coverage) {
    if (coverage == 0) return back;
    if (coverage == 255) return text;
    const std::uint32_t source = byteMul(text, coverage);
    return source + byteMul(back, 255U - (source >> 24U));
}

} // namespace

GlyphCache& sharedGlyphCache() {
    static GlyphCache glyphs;
    return glyphs;
}

GlyphCache::StyleView::StyleView(const LabelLook& look, QSize size, qreal ratio)
    : fontName(look.FontName), backColor(look.BackColor), alignment(look.Alignment),
      width(size.width()), height(size.height()), pixelRatio(ratio),
      twipsPerPixel(platform::twipsPerPixel()) {}

GlyphCache::StyleView::StyleView(const Style& style)
    : fontName(style.fontName), backColor(style.backColor), alignment(style.alignment),
      width(style.width), height(style.height), pixelRatio(style.pixelRatio),
      twipsPerPixel(style.twipsPerPixel) {}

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
    mix(std::bit_cast<std::uint64_t>(style.twipsPerPixel)); // positive: no -0 to take for 0
    return static_cast<std::size_t>(hash);
}

const QFont& GlyphCache::font(const std::string& name) {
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

inline GlyphCache::Key GlyphCache::keyOf(const LabelLook& look, QSize size, qreal pixelRatio) {
    const StyleView style(look, size, pixelRatio);
    const std::string& caption = look.Caption;
    if (lastStyleNumber_ == 0 || !(lastStyle_ == style)) {
        const auto& [held, number] = styleOf(style);
        lastStyle_ = held; // its name stays put in the map
        lastStyleNumber_ = number;
    }
    const std::uint64_t number = lastStyleNumber_;
    return {caption.size() <= PackedCaptionBytes ? packed(caption) : longCaptionNumber(caption),
            number << 32U | look.ForeColor};
}

inline std::size_t GlyphCache::firstSlot(const Key& key) const {
    // Two multiplies spread every bit of the key into the product's top bits, which pick the
    // slot: cheap next to hashing texts, and the keys of a paint differ in a byte or two.
    const std::uint64_t hash =
        (key.caption ^ (key.styleAndColor * 0x9e3779b97f4a7c15ULL)) * 0xd6e8feb86659fd93ULL;
    return static_cast<std::size_t>(hash >> static_cast<unsigned>(indexShift_));
}

inline GlyphCache::Slot& GlyphCache::slotOf(const Key& key) {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t index = firstSlot(key);; index = (index + 1) & mask) {
        Slot& slot = slots_[index];
        if (slot.key == key || slot.key.empty()) return slot;
    }
}

void GlyphCache::prefetch(const LabelLook& look, QSize size, qreal pixelRatio) {
    // find makes the key again rather than take this one: a look-up that adds a picture may
    // start the table over, which numbers the styles anew.
    if (!slots_.empty()) __builtin_prefetch(&slots_[firstSlot(keyOf(look, size, pixelRatio))]);
}

const GlyphPicture& GlyphCache::find(const LabelLook& look, QSize size, qreal pixelRatio) {
    const Key key = keyOf(look, size, pixelRatio);
    if (!slots_.empty()) {
        Slot& found = slotOf(key);
        if (found.key == key) return found.picture;
    }
    return added(look, size, pixelRatio, key);
}

const GlyphPicture& GlyphCache::added(const LabelLook& look, QSize size, qreal pixelRatio,
                                      Key key) {
    if (bytes_ >= MaxBytes) {
        startOver();
        key = keyOf(look, size, pixelRatio); // its numbers went with the rest
    }
    if ((pictureCount_ + 1) * 2 > slots_.size()) grow();
    GlyphPicture picture = made(look, size, pixelRatio);
    Slot& slot = slotOf(key);
    slot.key = key;
    slot.picture = std::move(picture);
    ++pictureCount_;
    return slot.picture;
}

const QImage& GlyphCache::image(const GlyphPicture& picture) {
    if (picture.image_ == nullptr) {
        const QSize size = picture.size();
        QImage image(size, QImage::Format_RGB32);
        picture.writePart(reinterpret_cast<std::uint32_t*>(image.bits()),
                          static_cast<std::size_t>(image.bytesPerLine()) / sizeof(std::uint32_t),
                          QRect(QPoint(0, 0), size));
        picture.image_ = std::make_unique<QImage>(share(std::move(image)));
    }
    return *picture.image_;
}

const GlyphCache::Styles::value_type& GlyphCache::styleOf(const StyleView& style) {
    auto found = styles_.find(style);
    if (found == styles_.end()) {
        const auto number = static_cast<std::uint32_t>(styles_.size() + 1);
        found =
            styles_
                .emplace(Style{std::string(style.fontName), style.backColor, style.alignment,
                               style.width, style.height, style.pixelRatio, style.twipsPerPixel},
                         number)
                .first;
    }
    return *found;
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
    bytes_ += (size - old.size()) * sizeof(Slot);
    indexShift_ = 64 - std::countr_zero(size);
    for (Slot& slot : old)
        if (!slot.key.empty()) {
            Slot& moved = slotOf(slot.key);
            moved.key = slot.key;
            moved.picture = std::move(slot.picture);
        }
}

void GlyphCache::startOver() {
    slots_ = std::vector<Slot>();
    indexShift_ = 64;
    pictureCount_ = 0;
    bytes_ = 0;
    styles_.clear();
    lastStyleNumber_ = 0;
    longCaptions_.clear();
    byContent_.clear();
    coverages_.clear();
    shades_.clear();
}

const GlyphShades& GlyphCache::shadesOf(Color fore, Color back) {
    const auto [found, added] = shades_.try_emplace(std::uint64_t{fore} << 32U | back);
    GlyphShades& shades = found->second;
    if (added) {
        for (std::uint32_t coverage = 0; coverage < shades.size(); ++coverage)
            shades[coverage] = blended(toRgb32(back), toRgb32(fore), coverage);
        bytes_ += sizeof(GlyphShades);
    }
    return shades;
}

GlyphPicture::GlyphPicture(const GlyphCoverage& coverage, const GlyphShades& shades)
    : coverage_(&coverage), shades_(&shades) {}

GlyphPicture::GlyphPicture(QImage drawn) : image_(std::make_unique<QImage>(std::move(drawn))) {}

QRect GlyphPicture::ink() const {
    return coverage_ != nullptr ? coverage_->ink : QRect(QPoint(0, 0), image_->size());
}

void GlyphPicture::writePart(std::uint32_t* pixels, std::size_t stride, const QRect& source) const {
    const auto width = static_cast<std::size_t>(source.width());
    const auto left = static_cast<std::size_t>(source.x());
    for (int row = source.top(); row <= source.bottom(); ++row, pixels += stride) {
        if (coverage_ == nullptr) {
            std::memcpy(pixels, image_->constScanLine(row) + left * sizeof(std::uint32_t),
                        width * sizeof(std::uint32_t));
        } else if (coverage_->alpha.empty()) {
            std::fill_n(pixels, width, (*shades_)[0]);
        } else {
            const std::uint8_t* alpha = coverage_->alpha.data() +
                                        static_cast<std::size_t>(row) * coverage_->size.width() +
                                        left;
            for (std::size_t i = 0; i < width; ++i)
                pixels[i] = (*shades_)[alpha[i]];
        }
    }
}

const GlyphCache::CharacterGlyph& GlyphCache::RawFont::glyph(char character) {
    CharacterGlyph& glyph = characters[characterIndex(character)];
    if (!glyph.known) {
        const QList<quint32> glyphs = font.glyphIndexesForString(QString(QChar(character)));
        if (glyphs.size() == 1 && glyphs.front() != 0) {
            glyph.index = glyphs.front();
            glyph.advance = font.advancesForGlyphIndexes(glyphs).front().x();
        }
        glyph.known = true;
    }
    return glyph;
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

GlyphPicture GlyphCache::made(const LabelLook& look, QSize size, qreal pixelRatio) {
    const std::string& caption = look.Caption;
    // Text in its background's colour shows nothing (a colour blended with itself is that
    // colour): the picture is the background alone, a fifth of the pictures of the trails.
    if (caption.empty() || look.ForeColor == look.BackColor)
        return {coverageOf(look, size, pixelRatio).blank, shadesOf(look.ForeColor, look.BackColor)};
    if (caption.size() == 1 && caption.front() >= FirstCharacter &&
        caption.front() <= LastCharacter) {
        const std::optional<GlyphCoverage>& coverage =
            coverageOf(look, size, pixelRatio).characters[characterIndex(caption.front())];
        if (coverage) return {*coverage, shadesOf(look.ForeColor, look.BackColor)};
    }
    return GlyphPicture(share(drawn(look, size, pixelRatio)));
}

GlyphCache::StyleCoverage& GlyphCache::coverageOf(const LabelLook& look, QSize size,
                                                  qreal pixelRatio) {
    // The coverage does not depend on the back colour: styles that differ in it alone share it.
    StyleView style(look, size, pixelRatio);
    style.backColor = 0;
    const auto [found, added] = coverages_.try_emplace(styleOf(style).second);
    if (added) {
        bytes_ += sizeof(StyleCoverage);
        drawCoverage(found->second, look, size, pixelRatio);
    }
    return found->second;
}

void GlyphCache::drawCoverage(StyleCoverage& coverage, const LabelLook& look, QSize size,
                              qreal pixelRatio) {
    // All the characters at once, the first time any is wanted: one after another while the
    // font engine and the painter are warm, each costs a fraction of what one alone costs with
    // the caches cold (the program sleeps between ticks), and a screen of single-character
    // labels soon shows most of them.
    coverage.blank.size = size;
    prepareCanvas(size, pixelRatio);
    QPainter painter(&canvas_);
    painter.setFont(font(look.FontName));
    painter.setPen(Qt::white);
    RawFont& raw = rawFont(look.FontName, painter);
    if (!raw.font.isValid()) return;
    const QRect rect(QPoint(0, 0), size);
    const Qt::Alignment alignment = toQtAlignment(look.Alignment);
    const auto pixels =
        static_cast<std::size_t>(size.width()) * static_cast<std::size_t>(size.height());
    for (char character = FirstCharacter; character <= LastCharacter; ++character) {
        const CharacterGlyph& glyph = raw.glyph(character);
        if (glyph.index == 0) continue; // drawText finds it in another font
        // Placed where drawText places one line at the top of the rectangle: with no neighbour
        // to kern or join with, a lone character gives the text shaper nothing to do, so the
        // coverage is drawText's pixel for pixel (tests compare them).
        qreal x = 0;
        if (alignment.testFlag(Qt::AlignRight))
            x = rect.width() - glyph.advance;
        else if (alignment.testFlag(Qt::AlignHCenter))
            x = (rect.width() - glyph.advance) / 2;
        // Text layout positions are 64ths of a pixel, cut towards zero, taken before any scaling.
        x = std::trunc(x * 64) / 64;
        QGlyphRun run;
        run.setRawFont(raw.font);
        run.setGlyphIndexes({glyph.index});
        run.setPositions({QPointF(0, 0)});
        painter.fillRect(rect, Qt::black);
        painter.drawGlyphRun(QPointF(x, raw.font.ascent()), run);
        // White over black: each channel is the glyph's coverage (see blended).
        GlyphCoverage& drawn = coverage.characters[characterIndex(character)].emplace();
        drawn.size = size;
        int left = size.width();
        int right = -1;
        int top = size.height();
        int bottom = -1;
        drawn.alpha.reserve(pixels);
        for (int y = 0; y < size.height(); ++y) {
            const auto* row = reinterpret_cast<const QRgb*>(canvas_.constScanLine(y));
            for (int column = 0; column < size.width(); ++column) {
                const auto alpha = static_cast<std::uint8_t>(qBlue(row[column]));
                drawn.alpha.push_back(alpha);
                if (alpha != 0) {
                    left = std::min(left, column);
                    right = std::max(right, column);
                    top = std::min(top, y);
                    bottom = y;
                }
            }
        }
        if (top > bottom)
            drawn.alpha = {};
        else
            drawn.ink = QRect(QPoint(left, top), QPoint(right, bottom));
        bytes_ += drawn.alpha.capacity();
    }
}

void GlyphCache::prepareCanvas(QSize size, qreal pixelRatio) {
    // Point sizes follow the screen's logical dpi, as the label geometry does, times the device
    // pixels to a logical one: the text is laid out in the picture's own pixels.
    const int dotsPerMeter = qRound(1440.0 / twipsPerPixel() * pixelRatio / 0.0254);
    if (canvas_.size() != size || canvas_.dotsPerMeterX() != dotsPerMeter) {
        canvas_ = QImage(size, QImage::Format_RGB32);
        canvas_.setDotsPerMeterX(dotsPerMeter);
        canvas_.setDotsPerMeterY(dotsPerMeter);
    }
}

QImage GlyphCache::drawn(const LabelLook& look, QSize size, qreal pixelRatio) {
    prepareCanvas(size, pixelRatio);
    canvas_.fill(toQColor(look.BackColor));
    QPainter painter(&canvas_);
    painter.setFont(font(look.FontName));
    painter.setPen(toQColor(look.ForeColor));
    const std::string& caption = look.Caption;
    painter.drawText(QRect(QPoint(0, 0), size), static_cast<int>(toQtAlignment(look.Alignment)),
                     QString::fromUtf8(caption.data(), static_cast<qsizetype>(caption.size())));
    painter.end();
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
    bytes_ += static_cast<std::size_t>(picture.sizeInBytes());
    return picture;
}

} // namespace platform
