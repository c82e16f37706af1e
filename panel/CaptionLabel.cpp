/*
 * Gives screen readers a static-text handler whose callbacks fetch the label's text and tooltip at
 * each call, not once.
 */
#include "panel/CaptionLabel.h"

#include "panel/StaticTextHandler.h"

std::unique_ptr<juce::AccessibilityHandler> CaptionLabel::createAccessibilityHandler()
{
    return std::make_unique<StaticTextHandler> (
        *this,
        juce::AccessibilityRole::label,
        StaticTextHandler::Texts {
            [this] { return getText(); }, [this] { return getText(); }, [this] { return getTooltip(); }, {} });
}
