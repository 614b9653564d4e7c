/*
 * Turns a label's look into an opaque image and keeps it for reuse. Picture builds a key that
 * borrows the caption, looks it up, and on a miss renders the image and stores it under a key with
 * its own copy of the caption. Fonts are numbered by name, and these numbers outlive a clearing of
 * the pictures, so keys can rely on them.
 */
#include "GlyphCache.h"

#include "Twips.h"

#include <QColor>
#include <QPainter>
#include <QString>

#include <bit>
#include <cstdint>

namespace platform {
namespace {

// Enough for every glyph of a screen in every colour many times over; a program that shows
// ever new captions starts over rather than grow without bound.
constexpr std::size_t MaxPictures = 8192;
constexpr qreal LabelPointSize = 10.0;

// Text is set at the top in every case; a value that matches no case is treated as left-justified.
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

// Red is in the low byte: 0x102030 gives red 48, green 32 and blue 16.
QColor toQColor(Color color) {
    return {static_cast<int>(color & 0xFFU), static_cast<int>((color >> 8U) & 0xFFU),
            static_cast<int>((color >> 16U) & 0xFFU)};
}

// Hash and equality must cover the same fields: a field compared but not hashed only costs
// collisions, but one left out of the equality would return another label's picture.
std::size_t GlyphCache::KeyHash::operator()(const KeyView& key) const {
    // FNV-1a over the caption's bytes, then each number mixed in.
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char c : key.caption)
        hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
    const auto mix = [&hash](std::uint64_t value) {
        hash ^= value + 0x9e3779b97f4a7c15ULL + (hash << 6U) + (hash >> 2U);
    };
    mix(key.foreColor);
    mix(key.backColor);
    // Width fills the upper 32 bits and height the lower; the unsigned cast keeps a negative
    // height from spreading its sign over the width.
    mix(static_cast<std::uint64_t>(key.width) << 32U ^ static_cast<std::uint32_t>(key.height));
    mix(static_cast<std::uint64_t>(key.alignment) << 32U ^ key.font);
    // Equal ratios must hash alike, so 0 and -0 are one value.
    mix(key.pixelRatio == 0 ? 0 : std::bit_cast<std::uint64_t>(key.pixelRatio));
    return static_cast<std::size_t>(hash);
}

// Goes through the view, so a stored key and a borrowed one with equal fields hash alike; lookup
// without building a string depends on it.
std::size_t GlyphCache::KeyHash::operator()(const Key& key) const {
    return (*this)(view(key));
}

bool GlyphCache::KeyEqual::operator()(const KeyView& a, const KeyView& b) const {
    return a.foreColor == b.foreColor && a.backColor == b.backColor && a.width == b.width &&
           a.height == b.height && a.font == b.font && a.alignment == b.alignment &&
           a.pixelRatio == b.pixelRatio && a.caption == b.caption;
}
bool GlyphCache::KeyEqual::operator()(const Key& a, const KeyView& b) const {
    return (*this)(view(a), b);
}
bool GlyphCache::KeyEqual::operator()(const KeyView& a, const Key& b) const {
    return (*this)(a, view(b));
}
bool GlyphCache::KeyEqual::operator()(const Key& a, const Key& b) const {
    return (*this)(view(a), view(b));
}

GlyphCache::KeyView GlyphCache::view(const Key& key) {
    return {key.caption,   key.font,  key.foreColor, key.backColor,
            key.alignment, key.width, key.height,    key.pixelRatio};
}

const QFont& GlyphCache::Font(const std::string& name) {
    auto found = fonts_.find(name);
    if (found == fonts_.end()) {
        // An empty name takes the application's default font family, with the size, weight and
        // style still fixed below.
        QFont font = name.empty() ? QFont() : QFont(QString::fromStdString(name));
        font.setPointSizeF(LabelPointSize);
        font.setWeight(QFont::Normal);
        font.setStyle(QFont::StyleNormal);
        found = fonts_.emplace(name, font).first;
    }
    return found->second;
}

// Numbers are handed out in order of first use and never reassigned, since fontNames_ only grows;
// a stored key keeps meaning the same font.
std::size_t GlyphCache::fontIndex(const std::string& name) {
    // The bounds test covers the first call, when lastFont_ is 0 and there is no name yet.
    if (lastFont_ < fontNames_.size() && fontNames_[lastFont_] == name) return lastFont_;
    auto found = fontIndices_.find(name);
    if (found == fontIndices_.end()) {
        found = fontIndices_.emplace(name, fontNames_.size()).first;
        fontNames_.push_back(name);
    }
    lastFont_ = found->second;
    return lastFont_;
}

// The reference stays good while other pictures are added, because map nodes don't move on a
// rehash, but a miss on a full cache destroys it. Use it before asking for another picture.
const QImage& GlyphCache::Picture(const Label& label, QSize size, qreal pixelRatio) {
    const KeyView key{label.Caption(),   fontIndex(label.FontName()),
                      label.ForeColor(), label.BackColor(),
                      label.Alignment(), size.width(),
                      size.height(),     pixelRatio};
    const auto found = pictures_.find(key);
    if (found != pictures_.end()) return found->second;
    // Clearing is done before the insertion, so the new picture survives it and the count never
    // exceeds the limit.
    if (pictures_.size() >= MaxPictures) pictures_.clear();
    QImage picture = render(key);
    // The caption is copied here because the view would dangle once the label's text changes.
    Key stored{std::string(key.caption),
               key.font,
               key.foreColor,
               key.backColor,
               key.alignment,
               key.width,
               key.height,
               key.pixelRatio};
    return pictures_.emplace(std::move(stored), std::move(picture)).first->second;
}

QImage GlyphCache::render(const KeyView& key) {
    const QSize logical(key.width, key.height);
    // The image is allocated in device pixels: 17 by 25 logical pixels at a ratio of 2 make 34 by
    // 50. The ratio set next lets the painter go on working in logical coordinates.
    QImage picture(logical * key.pixelRatio, QImage::Format_RGB32);
    picture.setDevicePixelRatio(key.pixelRatio);
    // Point sizes follow the screen's logical dpi, as the label geometry does.
    const int dotsPerMeter = qRound(1440.0 / twipsPerPixel() / 0.0254);
    picture.setDotsPerMeterX(dotsPerMeter);
    picture.setDotsPerMeterY(dotsPerMeter);
    picture.fill(toQColor(key.backColor));
    // An empty caption leaves a plain rectangle in the back colour.
    if (!key.caption.empty()) {
        QPainter painter(&picture);
        painter.setFont(Font(fontNames_[key.font]));
        painter.setPen(toQColor(key.foreColor));
        painter.drawText(
            QRect(QPoint(0, 0), logical), static_cast<int>(toQtAlignment(key.alignment)),
            QString::fromUtf8(key.caption.data(), static_cast<qsizetype>(key.caption.size())));
    }
    return picture;
}

} // namespace platform
