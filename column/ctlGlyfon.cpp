#include "ctlGlyfon.h"

#include "TrailColor.h"

#include "platform/Error.h"
#include "platform/Library.h"
#include "platform/Variant.h"

#include <string>

using platform::skipOnError;

namespace {

constexpr platform::Color BackColor = 0x000000;
constexpr float DesignWidth = 255;
constexpr float DesignHeight = 2010;
constexpr int DesignTimerInterval = 120;
constexpr std::int16_t DefaultTimerInterval = 250;

// Label geometry in twips: a pitch of 240 and 135 more of height, so each label reaches under
// the next one down.
constexpr int LabelPitch = 240;
constexpr int LabelHeight = 375;
constexpr int LabelWidth = 255;

constexpr int FirstGlyph = 48; // "0"
constexpr int GlyphRange = 78; // up to 126, "~"

} // namespace

ctlGlyfon::ctlGlyfon()
    : UserControl(BackColor, DesignWidth, DesignHeight),
      tmr(DesignTimerInterval, [this] { tmr_Timer(); }) {
    registerProperty(
        "TimerInterval", [this] { return platform::Variant(TimerInterval()); },
        [this](const platform::Variant& value) { TimerInterval(platform::CLng(value)); });
}

std::int32_t ctlGlyfon::TimerInterval() const {
    return m_TimerInterval;
}

void ctlGlyfon::TimerInterval(std::int32_t New_TimerInterval) {
    m_TimerInterval = New_TimerInterval;
    tmr.Interval(m_TimerInterval);
    PropertyChanged("TimerInterval");
}

void ctlGlyfon::tmr_Timer() {
    // Shift the text down one label, from the bottom up; the top label takes a new glyph when
    // it is at the black start of a run.
    for (int i = m_LastIndex; i >= 0; --i) {
        if (i != 0) {
            m_Labels(i).Caption(m_Labels(i - 1).Caption());
        } else if (m_Labels(0).ForeColor() == TrailBlack) {
            platform::Randomize(platform::Now());
            const float r = platform::Rnd();
            const float x = r * GlyphRange;
            const int code = static_cast<int>(platform::roundHalfEven(x)) + FirstGlyph;
            m_Labels(0).Caption(platform::Chr(code));
        }
    }
    // Step every colour one place along the trail.
    for (int i = 0; i <= m_LastIndex; ++i)
        m_Labels(i).ForeColor(Successor(m_Labels(i).ForeColor()));
}

void ctlGlyfon::SetColors() {
    for (int i = 0; i <= m_LastIndex; i += 5) {
        skipOnError([&] { m_Labels(i + 4).ForeColor(TrailHead); });
        skipOnError([&] { m_Labels(i + 3).ForeColor(TrailBright); });
        skipOnError([&] { m_Labels(i + 2).ForeColor(TrailMid); });
        skipOnError([&] { m_Labels(i + 1).ForeColor(TrailDark); });
        skipOnError([&] { m_Labels(i).ForeColor(TrailBlack); });
    }
}

void ctlGlyfon::UserControl_Resize() {
    const float H = Height();
    skipOnError([&] { m_LastIndex = platform::CInt(static_cast<double>(H) * 8 / 2010 - 1); });
    skipOnError([&] { m_Labels.RedimPreserve(m_LastIndex); });
    for (int i = 0; i <= m_LastIndex; ++i) {
        skipOnError([&] {
            platform::Label*& slot = m_Labels.slot(i); // bounds first: no label beyond them
            const std::string name = "lbl" + std::to_string(i);
            if (!Controls().contains(name)) {
                slot = &Controls().Add(platform::ControlClass::Label, name);
            } else if (slot == nullptr) {
                // The name stayed taken when an earlier shrink dropped this slot: take the
                // label back, or the regrown stack would keep a hole that fails the next tick.
                slot = &Controls()(name);
            }
        });
        skipOnError([&] { m_Labels(i).BackColor(0x000000); });
        skipOnError([&] { m_Labels(i).Caption(""); });
        skipOnError([&] { m_Labels(i).Height(LabelHeight); });
        skipOnError([&] { m_Labels(i).Width(LabelWidth); });
        skipOnError([&] { m_Labels(i).FontName("Times New Roman"); });
        skipOnError([&] { m_Labels(i).Left(0); });
        skipOnError([&] { m_Labels(i).Top(LabelPitch * i); });
        skipOnError([&] { m_Labels(i).Alignment(2); });
        skipOnError([&] { m_Labels(i).Visible(true); });
        skipOnError([&] { m_Labels(i).ZOrder(); });
    }
    SetColors();
}

void ctlGlyfon::UserControl_InitProperties() {
    m_TimerInterval = DefaultTimerInterval;
}

void ctlGlyfon::UserControl_ReadProperties(const platform::PropertyBag& PropBag) {
    m_TimerInterval = platform::CLng(PropBag.ReadProperty("TimerInterval", DefaultTimerInterval));
}

void ctlGlyfon::UserControl_WriteProperties(platform::PropertyBag& PropBag) {
    PropBag.WriteProperty("TimerInterval", m_TimerInterval, DefaultTimerInterval);
}
