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

namespace platform {
namespace {

// Enough for every glyph of a screen in every colour many times over; a program that shows
// ever new captions starts over rather than grow without bound.
constexpr std::size_t MaxPictures = 8192;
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

// Draws a caption of one printable ASCII character as the font's glyph for it, placed where
// drawText places one line at the top of `rect`, and says whether it did. A lone such character
// gives the text shaper nothing to do (no neighbour to kern or join with), so the picture is the
// same pixel for pixel (tests compare them), and the shaper's code and tables never load: that
// is some 0.8 MiB of the process. Anything else is left to drawText.
bool drawnAsOneGlyph(QPainter& painter, const QRawFont& raw, const QString& text, const QRect& rect,
                     Qt::Alignment alignment) {
    if (text.size() != 1 || text.front() < u'!' || text.front() > u'~') return false;
    if (!raw.isValid()) return false;
    const QList<quint32> glyphs = raw.glyphIndexesForString(text);
    if (glyphs.size() != 1 || glyphs.front() == 0) return false;
    const qreal advance = raw.advancesForGlyphIndexes(glyphs).front().x();
    qreal x = 0;
    if (alignment.testFlag(Qt::AlignRight))
        x = rect.width() - advance;
    else if (alignment.testFlag(Qt::AlignHCenter))
        x = (rect.width() - advance) / 2;
    QGlyphRun run;
    run.setRawFont(raw);
    run.setGlyphIndexes(glyphs);
    run.setPositions({QPointF(0, 0)});
    // Text layout positions are 64ths of a pixel, cut towards zero, taken before any scaling.
    x = std::trunc((rect.x() + x) * 64) / 64;
    painter.drawGlyphRun(QPointF(x, rect.y() + raw.ascent()), run);
    return true;
}

} // namespace

GlyphCache& SharedGlyphCache() {
    static GlyphCache glyphs;
    return glyphs;
}

std::size_t GlyphCache::KeyHash::operator()(const KeyView& key) const {
    // FNV-1a over the texts' bytes, then each number mixed in.
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const std::string_view text : {key.caption, key.fontName})
        for (const char c : text)
            hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
    const auto mix = [&hash](std::uint64_t value) {
        hash ^= value + 0x9e3779b97f4a7c15ULL + (hash << 6U) + (hash >> 2U);
    };
    const Look& look = key.look;
    mix(static_cast<std::uint64_t>(look.foreColor) << 32U ^ look.backColor);
    mix(static_cast<std::uint64_t>(look.width) << 32U ^ static_cast<std::uint32_t>(look.height));
    mix(static_cast<std::uint64_t>(look.alignment));
    // Equal ratios must hash alike, so 0 and -0 are one value.
    mix(look.pixelRatio == 0 ? 0 : std::bit_cast<std::uint64_t>(look.pixelRatio));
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

const GlyphPicture& GlyphCache::Find(const Label& label, QSize size, qreal pixelRatio) {
    const KeyView key{label.Caption(), label.FontName(),
                      Look{label.ForeColor(), label.BackColor(), label.Alignment(), size.width(),
                           size.height(), pixelRatio}};
    const auto found = pictures_.find(key);
    if (found != pictures_.end()) return found->second;
    if (pictures_.size() >= MaxPictures) {
        pictures_.clear();
        byContent_.clear();
    }
    QImage picture = share(render(key));
    Key stored{std::string(key.caption), std::string(key.fontName), key.look};
    return pictures_.emplace(std::move(stored), GlyphPicture{std::move(picture)}).first->second;
}

const QRawFont& GlyphCache::rawFont(std::string_view name, const QPainter& painter) {
    // Made from the painter's font, which is resolved for the canvas: held for the canvas's
    // resolution and pixel ratio, and made again when either changes.
    const std::pair resolution(canvas_.dotsPerMeterY(), canvas_.devicePixelRatio());
    if (resolution != rawFontsResolution_) {
        rawFonts_.clear();
        rawFontsResolution_ = resolution;
    }
    auto found = rawFonts_.find(name);
    if (found == rawFonts_.end())
        found = rawFonts_.emplace(std::string(name), QRawFont::fromFont(painter.font())).first;
    return found->second;
}

QImage GlyphCache::render(const KeyView& key) {
    const Look& look = key.look;
    const QSize size(look.width, look.height);
    // Point sizes follow the screen's logical dpi, as the label geometry does, times the device
    // pixels to a logical one: the text is laid out in the picture's own pixels.
    const int dotsPerMeter = qRound(1440.0 / twipsPerPixel() * look.pixelRatio / 0.0254);
    if (canvas_.size() != size || canvas_.dotsPerMeterX() != dotsPerMeter) {
        canvas_ = QImage(size, QImage::Format_RGB32);
        canvas_.setDotsPerMeterX(dotsPerMeter);
        canvas_.setDotsPerMeterY(dotsPerMeter);
    }
    canvas_.fill(toQColor(look.backColor));
    if (!key.caption.empty()) {
        QPainter painter(&canvas_);
        painter.setFont(Font(std::string(key.fontName)));
        painter.setPen(toQColor(look.foreColor));
        const QString text =
            QString::fromUtf8(key.caption.data(), static_cast<qsizetype>(key.caption.size()));
        const QRect rect(QPoint(0, 0), size);
        const Qt::Alignment alignment = toQtAlignment(look.alignment);
        if (!drawnAsOneGlyph(painter, rawFont(key.fontName, painter), text, rect, alignment))
            painter.drawText(rect, static_cast<int>(alignment), text);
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
