// The comparison for the whole-process benchmark: glyfon's picture built the obvious way, one
// toolkit label widget per label, each label's palette set on every tick. The column placements
// are those of the shipped design (app/frmGlyfon.cpp); nothing here is used by glyfon itself.
#include <QApplication>
#include <QFont>
#include <QLabel>
#include <QPalette>
#include <QTimer>
#include <QWidget>

#include <array>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

// Left, top, width, height in twips, as the design places the columns.
struct Placement {
    int left, top, width, height;
};
constexpr Placement Columns[] = {
    {10200, 5160, 255, 3135}, {5640, 4680, 375, 3375},  {3480, 3120, 255, 4335},
    {1320, 3840, 375, 3015},  {10680, 3000, 255, 2535}, {9600, 480, 255, 5655},
    {8400, 3240, 375, 4815},  {2160, 6360, 255, 2055},  {6360, 600, 375, 5295},
    {4800, 2280, 255, 3375},  {2400, 960, 495, 4815},   {600, 360, 375, 4575},
};
constexpr int TwipsPerPixel = 15;
constexpr int TickPeriod = 250;

// Dark at the top of a run to the bright head at its bottom; a tick moves each label one back.
const std::array<QColor, 5> Trail = {QColor(0, 0, 0), QColor(0, 128, 0), QColor(0, 192, 0),
                                     QColor(0, 255, 0), QColor(192, 255, 192)};

QPalette shade(const QColor& text) {
    QPalette palette;
    palette.setColor(QPalette::Window, Qt::black);
    palette.setColor(QPalette::WindowText, text);
    return palette;
}

class Column : public QWidget {
public:
    Column(QWidget& parent, const Placement& place, std::mt19937& random)
        : QWidget(&parent), random_(random) {
        setGeometry(place.left / TwipsPerPixel, place.top / TwipsPerPixel,
                    place.width / TwipsPerPixel, place.height / TwipsPerPixel);
        setPalette(shade(Qt::black));
        setAutoFillBackground(true);
        QFont font(QStringLiteral("Times New Roman"));
        font.setPointSizeF(10.0);
        const int labels = static_cast<int>(std::lround(place.height * 8.0 / 2010.0 - 1)) + 1;
        for (int i = 0; i < labels; ++i) {
            auto* label = new QLabel(this);
            label->setGeometry(0, 240 * i / TwipsPerPixel, 255 / TwipsPerPixel,
                               375 / TwipsPerPixel);
            label->setFont(font);
            label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
            label->setAutoFillBackground(true);
            labels_.push_back(label);
            positions_.push_back(i % 5);
            label->setPalette(shade(Trail[static_cast<std::size_t>(positions_.back())]));
        }
        timer_.callOnTimeout([this] { tick(); });
        timer_.start(TickPeriod);
    }

private:
    void tick() {
        for (std::size_t i = labels_.size(); i-- > 1;)
            labels_[i]->setText(labels_[i - 1]->text());
        if (positions_.front() == 0) {
            std::uniform_int_distribution<int> glyph(48, 126);
            labels_.front()->setText(QString(QChar(glyph(random_))));
        }
        for (std::size_t i = 0; i < labels_.size(); ++i) {
            positions_[i] = (positions_[i] + 4) % 5;
            labels_[i]->setPalette(shade(Trail[static_cast<std::size_t>(positions_[i])]));
        }
    }

    std::mt19937& random_;
    std::vector<QLabel*> labels_;
    std::vector<int> positions_;
    QTimer timer_;
};

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Glyfon widget labels"));
    window.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    window.setPalette(shade(Qt::black));
    window.setAutoFillBackground(true);
    std::mt19937 random(std::random_device{}());
    std::vector<std::unique_ptr<Column>> columns;
    for (const Placement& place : Columns)
        columns.push_back(std::make_unique<Column>(window, place, random));
    window.showMaximized();
    return QApplication::exec();
}
