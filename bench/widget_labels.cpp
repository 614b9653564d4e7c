// The comparison for the whole-process benchmark: glyfon's picture built the obvious way, one
// toolkit label widget per label, each label's palette set on every tick. Nothing here is used
// by glyfon itself.
#include "Picture.h"

#include <QApplication>
#include <QFont>
#include <QLabel>
#include <QPalette>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <random>
#include <vector>

namespace {

QPalette shade(const QColor& text) {
    QPalette palette;
    palette.setColor(QPalette::Window, Qt::black);
    palette.setColor(QPalette::WindowText, text);
    return palette;
}

class Column : public QWidget {
public:
    Column(QWidget& parent, const picture::Placement& place, std::mt19937& random)
        : QWidget(&parent), random_(random), trail_(place) {
        setGeometry(picture::columnRect(place));
        setPalette(shade(Qt::black));
        setAutoFillBackground(true);
        QFont font(QStringLiteral("Times New Roman"));
        font.setPointSizeF(picture::FontPointSize);
        for (std::size_t i = 0; i < trail_.glyphs.size(); ++i) {
            // The column owns the label as its Qt parent; labels_ only points to it. Later
            // siblings stack on top, so each label covers the lowest 9 pixels of the one before
            // it.
            auto* label = new QLabel(this);
            label->setGeometry(picture::labelRect(i));
            label->setFont(font);
            label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
            label->setAutoFillBackground(true);
            labels_.push_back(label);
        }
        show();
        timer_.callOnTimeout([this] { tick(); });
        timer_.start(picture::TickPeriod);
    }

private:
    // Hides QWidget::show(): this copies the trail into the labels and makes nothing visible. The
    // columns appear because they are already children of the window when it is shown.
    void show() {
        for (std::size_t i = 0; i < labels_.size(); ++i) {
            const QChar glyph = trail_.glyphs[i];
            labels_[i]->setText(glyph.isNull() ? QString() : QString(glyph));
            labels_[i]->setPalette(
                shade(picture::Trail[static_cast<std::size_t>(trail_.shades[i])]));
        }
    }
    void tick() {
        // The first tick finds the top label at shade 0, gives it a glyph and moves it to shade 4,
        // the bright head. The next four ticks keep that glyph there through shades 3, 2, 1 and 0.
        trail_.tick(random_);
        show();
    }

    std::mt19937& random_;
    picture::TrailColumn trail_;
    std::vector<QLabel*> labels_;
    QTimer timer_;
};

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QWidget window;
    window.setPalette(shade(Qt::black));
    window.setAutoFillBackground(true);
    std::mt19937 random(std::random_device{}());
    // Each column is also a child of window. Declared after window and random, the vector is
    // destroyed first, so the columns leave their parent before it could delete them, and random
    // outlives their references.
    std::vector<std::unique_ptr<Column>> columns;
    for (const picture::Placement& place : picture::Columns)
        columns.push_back(std::make_unique<Column>(window, place, random));
    picture::showLikeGlyfon(window, QStringLiteral("Glyfon widget labels"));
    return QApplication::exec();
}
