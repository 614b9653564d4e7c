#include "GlyphCache.h"

#include "Twips.h"

#include <QColor>
#include <QPainter>
#include <QString>

#include <functional>

namespace platform {
namespace {

// Enough for every glyph of a screen in every colour many times over; a program that shows
// ever new captions starts over rather than grow without bound.
constexpr std::size_t MaxPictures = 8192;
constexpr qreal LabelPointSize = 10.0;

Qt::Alignment toQtAlignment(int alignment) {
    switch (static_cast<Alignment>(alignment)) {
    case Alignment::RightJustify: return Qt::AlignRight | Qt::AlignTop;
    case Alignment::Center: return Qt::AlignHCenter | Qt::AlignTop;
    case Alignment::LeftJustify: break;
    }
    return Qt::AlignLeft | Qt::AlignTop;
}

} // namespace

QColor toQColor(Color color) {
    return {static_cast<int>(color & 0xFFU), static_cast<int>((color >> 8U) & 0xFFU),
            static_cast<int>((color >> 16U) & 0xFFU)};
}

std::size_t GlyphCache::KeyHash::operator()(const Key& key) const {
    std::size_t hash = std::hash<std::string>{}(key.caption);
    const auto mix = [&hash](std::size_t value) {
        hash ^= value + 0x9e3779b97f4a7c15ULL + (hash << 6U) + (hash >> 2U);
    };
    mix(key.foreColor);
    mix(key.backColor);
    mix(static_cast<std::size_t>(key.width) << 16U ^ static_cast<std::size_t>(key.height));
    mix(static_cast<std::size_t>(key.alignment));
    mix(std::hash<std::string>{}(key.fontName));
    mix(std::hash<qreal>{}(key.pixelRatio));
    return hash;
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

const QImage& GlyphCache::Picture(const Label& label, QSize size, qreal pixelRatio) {
    Key key{label.Caption(),  label.FontName(), label.ForeColor(),
            label.BackColor(), label.Alignment(), size.width(),
            size.height(),    pixelRatio};
    auto found = pictures_.find(key);
    if (found != pictures_.end()) return found->second;
    if (pictures_.size() >= MaxPictures) pictures_.clear();
    QImage picture = render(key);
    return pictures_.emplace(std::move(key), std::move(picture)).first->second;
}

QImage GlyphCache::render(const Key& key) {
    const QSize logical(key.width, key.height);
    QImage picture(logical * key.pixelRatio, QImage::Format_RGB32);
    picture.setDevicePixelRatio(key.pixelRatio);
    // Point sizes follow the screen's logical dpi, as the label geometry does.
    const int dotsPerMeter = qRound(1440.0 / twipsPerPixel() / 0.0254);
    picture.setDotsPerMeterX(dotsPerMeter);
    picture.setDotsPerMeterY(dotsPerMeter);
    picture.fill(toQColor(key.backColor));
    if (!key.caption.empty()) {
        QPainter painter(&picture);
        painter.setFont(Font(key.fontName));
        painter.setPen(toQColor(key.foreColor));
        painter.drawText(QRect(QPoint(0, 0), logical), static_cast<int>(toQtAlignment(key.alignment)),
                         QString::fromStdString(key.caption));
    }
    return picture;
}

} // namespace platform
