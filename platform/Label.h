// The intrinsic label: a windowless one-line caption, owned by its container's Controls and
// painted by the container in z-order. A setter that does not change the value does nothing;
// one that changes what is seen repaints this label's rectangle only.
#pragma once

#include "Color.h"
#include "LabelLook.h"
#include "TwipsRect.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

class Label;

// What a label asks of the container that owns it, and all it knows of it.
class LabelContainer {
public:
    virtual ~LabelContainer() = default;

    // Something seen inside `rect` changed.
    virtual void repaint(const TwipsRect& rect) = 0;
    // `label` goes in front of its siblings.
    virtual void bringToFront(Label& label) = 0;
};

class Label {
public:
    Label(const Label&) = delete;
    Label& operator=(const Label&) = delete;

    const std::string& Name() const { return name_; }

    const std::string& Caption() const { return look_.Caption; }
    void Caption(std::string_view caption);

    // Reads return exactly what was last written.
    Color ForeColor() const { return look_.ForeColor; }
    void ForeColor(Color color);

    // The background is always opaque: only the colour's 24 bits count.
    Color BackColor() const { return look_.BackColor; }
    void BackColor(Color color);

    int Left() const { return rect_.Left; }
    void Left(int twips);
    int Top() const { return rect_.Top; }
    void Top(int twips);
    int Width() const { return rect_.Width; }
    void Width(int twips);
    int Height() const { return rect_.Height; }
    void Height(int twips);
    const TwipsRect& rect() const { return rect_; }

    // Labels added at run time start hidden, so none is seen half laid out.
    bool Visible() const { return visible_; }
    void Visible(bool visible);

    // 0 left, 1 right, 2 centred; any other value raises an error.
    int Alignment() const { return look_.Alignment; }
    void Alignment(int alignment);

    // The font's name; its size and style stay the runtime's default.
    const std::string& FontName() const { return look_.FontName; }
    void FontName(std::string_view name);

    // Brings the label in front of its siblings.
    void ZOrder();

    // What its picture shows, as one value.
    const LabelLook& look() const { return look_; }

private:
    friend class Controls;
    Label(LabelContainer& owner, std::string name);

    void setRect(const TwipsRect& rect);
    void repaint();

    LabelContainer& owner_;
    std::string name_;
    LabelLook look_;
    TwipsRect rect_;
    bool visible_ = false;
    std::uint64_t frontStamp_ = 0; // its container's count of moves to the front, at its last
};

} // namespace platform
