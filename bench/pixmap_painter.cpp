// A comparison for the whole-process benchmark: glyfon's picture drawn directly by one widget,
// from one cached pixmap per glyph and shade, ticked by one timer. The simple program a paint
// path has to beat; nothing here is used by glyfon itself.
#include "Picture.h"

#include <QApplication>
#include <QFont>
#include <QHash>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

#include <vector>

namespace {

class Painter : public QWidget {
public:
    Painter() : random_(std::random_device{}()) {
        font_.setPointSizeF(picture::FontPointSize);
        for (const picture::Placement& place : picture::Columns)
            columns_.emplace_back(place);
        // One timer advances all the columns. update() only marks an area as dirty, so Qt can
        // merge the marks of a tick into one paint event once control is back in the event loop.
        timer_.callOnTimeout([this] {
            for (std::size_t c = 0; c < columns_.size(); ++c) {
                columns_[c].tick(random_);
                update(picture::columnRect(picture::Columns[c]));
            }
        });
        timer_.start(picture::TickPeriod);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        painter.fillRect(event->rect(), Qt::black);
        for (std::size_t c = 0; c < columns_.size(); ++c) {
            const QRect area = picture::columnRect(picture::Columns[c]);
            if (!event->region().intersects(area)) continue;
            painter.setClipRect(area);
            const picture::TrailColumn& column = columns_[c];
            // Labels are 25 pixels high but start 16 apart, so ascending order matters: each
            // pixmap covers the lowest 9 pixels of the one above it.
            for (std::size_t i = 0; i < column.glyphs.size(); ++i)
                painter.drawPixmap(picture::labelRect(i).translated(area.topLeft()).topLeft(),
                                   pixmap(column.glyphs[i], column.shades[i]));
        }
    }

private:
    const QPixmap& pixmap(QChar glyph, int shade) {
        // Shades run from 0 to 4, so a factor of 8 keeps the keys distinct: 'A' in shade 3 has key
        // 65 * 8 + 3 = 523. A first lookup inserts a null pixmap, which is drawn below. Use the
        // returned reference before the next lookup, as an insertion can move the entries.
        QPixmap& cached = cache_[glyph.unicode() * 8U + static_cast<unsigned>(shade)];
        if (cached.isNull()) {
            cached = QPixmap(picture::labelRect(0).size());
            cached.fill(Qt::black);
            QPainter painter(&cached);
            painter.setFont(font_);
            painter.setPen(picture::Trail[static_cast<std::size_t>(shade)]);
            if (!glyph.isNull())
                painter.drawText(cached.rect(), Qt::AlignHCenter | Qt::AlignTop, QString(glyph));
        }
        return cached;
    }

    QFont font_{QStringLiteral("Times New Roman")};
    std::mt19937 random_;
    std::vector<picture::TrailColumn> columns_;
    QHash<unsigned, QPixmap> cache_;
    QTimer timer_;
};

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    Painter window;
    // Qt then skips erasing the background, so paintEvent has to fill the exposed rectangle
    // itself.
    window.setAttribute(Qt::WA_OpaquePaintEvent);
    picture::showLikeGlyfon(window, QStringLiteral("Glyfon pixmap painter"));
    return QApplication::exec();
}
