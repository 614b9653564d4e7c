// The glyph column: a black strip holding a stack of one-character labels that its own timer
// scrolls down and shades through the trail palette, so that streaks of glyphs run down it.
#pragma once

#include "platform/LabelArray.h"
#include "platform/PropertyBag.h"
#include "platform/Timer.h"
#include "platform/UserControl.h"

#include <cstdint>

class ctlGlyfon : public platform::UserControl {
public:
    ctlGlyfon();

    // The tick period in milliseconds, persisted with each instance.
    std::int32_t TimerInterval() const;
    void TimerInterval(std::int32_t New_TimerInterval);

private:
    void tmr_Timer();
    void SetColors();
    void UserControl_Resize() override;
    void UserControl_InitProperties() override;
    void UserControl_ReadProperties(const platform::PropertyBag& PropBag) override;
    void UserControl_WriteProperties(platform::PropertyBag& PropBag) override;

    std::int16_t m_LastIndex = 0;
    platform::LabelArray m_Labels;
    std::int32_t m_TimerInterval = 0;
    platform::Timer tmr;
};
