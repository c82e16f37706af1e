/*
 * Overwrites a label's font, alignment, editability and text colour, so a caller makes its own
 * deviations afterwards.
 */
#include "panel/CaptionStyle.h"

void applyCaptionStyle (juce::Label& label)
{
    label.setFont (juce::Font (15.0f, juce::Font::plain));
    label.setJustificationType (juce::Justification::centredLeft);
    label.setEditable (false, false, false);
    label.setColour (juce::Label::textColourId, juce::Colour (0xffffffff));
}
