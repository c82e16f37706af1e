/*
 * Supplies the accessibility handler that presents the text box as named static text, through
 * callbacks that fetch the current text and tooltip when asked.
 */
#include "panel/InformationText.h"

#include "panel/StaticTextHandler.h"

std::unique_ptr<juce::AccessibilityHandler> InformationText::createAccessibilityHandler()
{
    return std::make_unique<StaticTextHandler> (
        *this,
        juce::AccessibilityRole::staticText,
        StaticTextHandler::Texts { [] { return TRANS ("About the routing modes"); },
                                   [this] { return getText(); },
                                   [this] { return getTooltip(); },
                                   [this] (juce::Range<int> range) {
                                       // The text bounds are relative to this component; adding
                                       // its screen position turns them into screen coordinates.
                                       auto bounds = getTextBounds (range);
                                       bounds.offsetAll (getScreenPosition());
                                       return bounds;
                                   } });
}
