#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The look of the panel's captions, which its status line shares: 15 px plain
    text in white on the left, not editable.
*/
void applyCaptionStyle (juce::Label& label);
