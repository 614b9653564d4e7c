#include "Scenes.h"

#include "ColumnProbe.h"

#include "platform/GlyphCache.h"
#include "platform/Surface.h"
#include "platform/Twips.h"

#include <QApplication>
#include <QBackingStore>
#include <QEvent>
#include <QFont>
#include <QPainter>
#include <QWidget>

#include <stdexcept>
#include <string>

namespace bench {

// Counts the paint events of the widgets it watches, to show that a frame really painted.
class PaintCounter : public QObject {
public:
    void Watch(QWidget& widget) { widget.installEventFilter(this); }
    long Paints() const { return paints_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints_;
        return QObject::eventFilter(watched, event);
    }

private:
    long paints_ = 0;
};

namespace {

// Runs the event loop until the posted updates have been painted.
void paintPending() {
    QApplication::processEvents();
}

void stopOwnTimer(ctlGlyfon& column) {
    column.SetProperty("TimerInterval", 0);
}

// Gives every label of a freshly shaded column the caption a long run leaves there: one glyph
// per run of five labels, a run starting at each black label. Without it the text would need
// as many ticks as the column has labels to reach the bottom.
void fillCaptions(ctlGlyfon& column) {
    for (int i = 0; i <= ctlGlyfonProbe::LastIndex(column); ++i)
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
    ctlGlyfon column;
    stopOwnTimer(column);
    SizeColumn(column, static_cast<float>(HeightForLabels(5)));
    column.NativeSurface().show();
    for (int tick = 0; tick < Ticks; ++tick) {
        ctlGlyfonProbe::Tick(column);
        paintPending();
    }
}

ShippedWindow::ShippedWindow() : counter_(std::make_unique<PaintCounter>()) {
    for (platform::UserControl* control : window_.Controls()) {
        auto& column = dynamic_cast<ctlGlyfon&>(*control);
        stopOwnTimer(column);
        fillCaptions(column);
        counter_->Watch(column.NativeSurface());
    }
    window_.Show();
    top_ = window_.Controls().front()->NativeSurface().window();
    top_->showNormal();
    top_->setGeometry(QRect(QPoint(0, 0), WindowSize));
    paintPending();
    if (top_->size() != WindowSize) throw std::runtime_error("the window did not take its size");
}

ShippedWindow::~ShippedWindow() = default;

void ShippedWindow::Frame() {
    for (platform::UserControl* control : window_.Controls())
        ctlGlyfonProbe::Tick(static_cast<ctlGlyfon&>(*control));
    paintPending();
}

long ShippedWindow::Paints() const {
    return counter_->Paints();
}

std::vector<QRect> ShippedWindow::Cells() const {
    const double twips = platform::twipsPerPixel();
    std::vector<QRect> cells;
    for (const platform::UserControl* control : window_.Controls()) {
        const QWidget& surface = control->NativeSurface();
        for (const platform::Label* label : control->Controls().PaintOrder()) {
            const QRect rect = platform::toPixels(label->Rect(), twips);
            // What the column's surface clips a label to.
            cells.push_back(rect.translated(surface.pos()) & surface.geometry());
        }
    }
    return cells;
}

QImage::Format ShippedWindow::BackingFormat() const {
    const auto* image = dynamic_cast<const QImage*>(top_->backingStore()->paintDevice());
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

SingleColumn::SingleColumn(int labels) : counter_(std::make_unique<PaintCounter>()) {
    stopOwnTimer(column_);
    SizeColumn(column_, static_cast<float>(HeightForLabels(labels)));
    if (Labels() != labels) throw std::runtime_error("the column did not get its label count");
    fillCaptions(column_);
    QWidget& surface = column_.NativeSurface();
    counter_->Watch(surface);
    surface.show();
    paintPending();
}

SingleColumn::~SingleColumn() = default;

void SingleColumn::Frame() {
    ctlGlyfonProbe::Tick(column_);
    paintPending();
}

int SingleColumn::Labels() const {
    return ctlGlyfonProbe::LastIndex(column_) + 1;
}
long SingleColumn::Paints() const {
    return counter_->Paints();
}

} // namespace bench
