/*
 * Supplies the program's entry point, which default-constructs the application, hence with the
 * platform's MIDI ports.
 */
#include "app/Dunmorvel_TavrinApplication.h"

START_JUCE_APPLICATION (Dunmorvel_TavrinApplication)
