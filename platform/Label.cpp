#include "Label.h"

#include "Error.h"

namespace platform {

Label::Label(LabelContainer& owner, std::string name) : owner_(owner), name_(std::move(name)) {}

void Label::repaint() {
    if (visible_) owner_.repaint(rect_);
}

void Label::Caption(std::string_view caption) {
    if (caption_ == caption) return;
    caption_ = caption;
    repaint();
}

void Label::ForeColor(Color color) {
    if (foreColor_ == color) return;
    foreColor_ = color;
    if (!caption_.empty()) repaint(); // without text the colour shows nowhere
}

void Label::BackColor(Color color) {
    if (backColor_ == color) return;
    backColor_ = color;
    repaint();
}

void Label::setRect(const TwipsRect& rect) {
    if (rect_ == rect) return;
    repaint();
    rect_ = rect;
    repaint();
}

void Label::Left(int twips) {
    setRect({twips, rect_.Top, rect_.Width, rect_.Height});
}
void Label::Top(int twips) {
    setRect({rect_.Left, twips, rect_.Width, rect_.Height});
}
void Label::Width(int twips) {
    if (twips < 0) throw Error("invalid property value");
    setRect({rect_.Left, rect_.Top, twips, rect_.Height});
}
void Label::Height(int twips) {
    if (twips < 0) throw Error("invalid property value");
    setRect({rect_.Left, rect_.Top, rect_.Width, twips});
}

void Label::Visible(bool visible) {
    if (visible_ == visible) return;
    visible_ = visible;
    owner_.repaint(rect_); // shown, it paints itself; hidden, what it covered shows again
}

void Label::Alignment(int alignment) {
    if (alignment < 0 || alignment > 2) throw Error("invalid property value");
    const auto value = static_cast<platform::Alignment>(alignment);
    if (alignment_ == value) return;
    alignment_ = value;
    repaint();
}

void Label::FontName(std::string_view name) {
    if (fontName_ == name) return;
    fontName_ = name;
    repaint();
}

void Label::ZOrder() {
    owner_.bringToFront(*this);
}

} // namespace platform
