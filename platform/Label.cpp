/*
 * Holds a label's look and position and tells its container which area to redraw. The setters
 * first compare with the present value, so setting the same value again costs no repaint, and they
 * refuse a bad value before changing anything. Stacking is left to the container, which knows the
 * other labels.
 */
#include "Label.h"

#include "Error.h"

namespace platform {

Label::Label(LabelContainer& owner, std::string name) : owner_(owner), name_(std::move(name)) {}

// A hidden label can be laid out and styled without asking for any painting.
void Label::repaint() {
    if (visible_) owner_.repaint(rect_);
}

void Label::Caption(std::string_view caption) {
    if (look_.Caption == caption) return;
    look_.Caption = caption;
    repaint();
}

void Label::ForeColor(Color color) {
    if (look_.ForeColor == color) return;
    look_.ForeColor = color;
    if (!look_.Caption.empty()) repaint(); // without text the colour shows nowhere
}

void Label::BackColor(Color color) {
    if (look_.BackColor == color) return;
    look_.BackColor = color;
    repaint();
}

// Repaints twice, before and after the change: the old area must show what the label covered, and
// the new one the label itself.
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
    // Zero is allowed; a negative size throws and leaves the rectangle as it was.
    if (twips < 0) throw Error("invalid property value");
    setRect({rect_.Left, rect_.Top, twips, rect_.Height});
}
void Label::Height(int twips) {
    if (twips < 0) throw Error("invalid property value");
    setRect({rect_.Left, rect_.Top, rect_.Width, twips});
}

// Calls the owner directly, because repaint() would drop the request once visible_ is false.
void Label::Visible(bool visible) {
    if (visible_ == visible) return;
    visible_ = visible;
    owner_.repaint(rect_); // shown, it paints itself; hidden, what it covered shows again
}

void Label::Alignment(int alignment) {
    // The range check keeps the stored value within 0 to 2.
    if (alignment < 0 || alignment > 2) throw Error("invalid property value");
    if (look_.Alignment == alignment) return;
    look_.Alignment = alignment;
    repaint();
}

void Label::FontName(std::string_view name) {
    if (look_.FontName == name) return;
    look_.FontName = name;
    repaint();
}

void Label::ZOrder() {
    owner_.bringToFront(*this);
}

} // namespace platform
