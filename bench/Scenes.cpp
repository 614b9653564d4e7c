#include "Scenes.h"

#include "ColumnProbe.h"
#include "ColumnWindow.h"

#include "platform/toolkit/ControlSurface.h"
#include "platform/toolkit/GlyphCache.h"
#include "platform/toolkit/QtColor.h"
#include "platform/toolkit/Twips.h"
#include "platform/toolkit/WindowSurface.h"

#include <QApplication>
#include <QFont>
#include <QPainter>

#include <chrono>
#include <stdexcept>
#include <string>

namespace bench {

namespace {

// Runs the event loop until the posted updates have been painted.
void paintPending() {
    QApplication::processEvents();
}

// Gives every label of a freshly shaded column the caption a long run leaves there: one glyph
// per run of five labels, a run starting at each black label. Without it the text would need
// as many ticks as the column has labels to reach the bottom.
void fillCaptions(ctlGlyfon& column) {
    for (int i = 0; i <= LastIndex(column); ++i)
        LabelOf(column, i).Caption(std::string(1, static_cast<char>(48 + (i / 5 * 31) % 79)));
}

} // namespace

double HeightForLabels(int labels) {
    return labels * 2010.0 / 8.0;
}

void FillGlyphCache() {
    // One glyph enters every fifth tick; 800 draws leave each of the 79 codes (the two end
    // codes at half weight) unseen with a chance below one in a hundred.
    constexpr int Ticks = 4000;
    ColumnWindow window(static_cast<float>(HeightForLabels(5)));
    ctlGlyfon& column = window.Column();
    for (int tick = 0; tick < Ticks; ++tick) {
        Tick(column);
        paintPending();
    }
}

ShippedWindow::ShippedWindow() {
    for (platform::UserControl* control : window_.Controls())
        fillCaptions(dynamic_cast<ctlGlyfon&>(*control));
    window_.Load(); // every column's timer at 250 ms, due together
    platform::WindowSurface& top = window_.nativeSurface();
    top.observePaints([this](const platform::RectSet& /*painted*/) { ++paints_; });
    window_.Show();
    top.showNormal();
    top.setGeometry(QRect(QPoint(0, 0), WindowSize));
    paintPending();
    if (top.size() != WindowSize) throw std::runtime_error("the window did not take its size");
}

ShippedWindow::~ShippedWindow() = default;

void ShippedWindow::Frame() {
    TestClock::Advance(std::chrono::milliseconds(250)); // each column ticks once
    paintPending();
}

long ShippedWindow::Paints() const {
    return paints_;
}

std::vector<QRect> ShippedWindow::Cells() const {
    const platform::TwipsScale& scale = platform::screenScale();
    std::vector<QRect> cells;
    for (const platform::UserControl* control : window_.Controls()) {
        const QRect area = control->nativeSurface().geometry();
        for (const platform::Label* label : control->Controls().paintOrder()) {
            const QRect rect = scale.toPixels(label->rect());
            // A label is cut to its column's area.
            cells.push_back(rect.translated(area.topLeft()) & area);
        }
    }
    return cells;
}

QImage::Format ShippedWindow::BackingFormat() const {
    const QImage* image = window_.nativeSurface().shownImage();
    if (image == nullptr) throw std::runtime_error("the backing store is not an image");
    return image->format();
}

CacheLimit::CacheLimit(std::vector<QRect> cells, QImage::Format format)
    : cells_(std::move(cells)), target_(WindowSize, format) {
    target_.fill(Qt::black);
    // Five shades by sixteen glyphs, at the one size every label has.
    const QSize size = cells_.empty() ? QSize(17, 25) : cells_.front().size();
    QFont font(QStringLiteral("Times New Roman"));
    font.setPointSizeF(10.0);
    for (const TrailColor shade : TrailPalette) {
        for (int code = 48; code < 48 + 16; ++code) {
            QImage glyph(size, QImage::Format_RGB32);
            glyph.fill(Qt::black);
            QPainter painter(&glyph);
            painter.setFont(font);
            painter.setPen(platform::toQColor(shade));
            painter.drawText(glyph.rect(), Qt::AlignHCenter | Qt::AlignTop, QString(QChar(code)));
            glyphs_.push_back(std::move(glyph));
        }
    }
}

void CacheLimit::Frame() {
    QPainter painter(&target_);
    std::size_t next = frame_++;
    for (const QRect& cell : cells_) {
        painter.drawImage(cell.topLeft(), glyphs_[next % glyphs_.size()],
                          QRect(QPoint(0, 0), cell.size()));
        next += 7;
    }
}

SingleColumn::SingleColumn(int labels)
    : window_(std::make_unique<ColumnWindow>(static_cast<float>(HeightForLabels(labels)))) {
    window_->Window().observePaints([this](const platform::RectSet& /*painted*/) { ++paints_; });
    if (Labels() != labels) throw std::runtime_error("the column did not get its label count");
    fillCaptions(window_->Column());
    paintPending();
}

SingleColumn::~SingleColumn() = default;

void SingleColumn::Frame() {
    Tick(window_->Column());
    paintPending();
}

int SingleColumn::Labels() const {
    return LastIndex(window_->Column()) + 1;
}
long SingleColumn::Paints() const {
    return paints_;
}

} // namespace bench
