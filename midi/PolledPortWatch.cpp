/*
 * The constructor takes a first look, and each timer tick compares a fresh one with it, reporting
 * portsChanged when they differ.
 */
#include "midi/PolledPortWatch.h"

// lastSeen calls the member look, which must stay declared before it.
PolledPortWatch::PolledPortWatch (int intervalMilliseconds,
                                  std::function<juce::String()> lookToUse,
                                  std::function<void (MidiPortService::Change)> onChangeToUse)
    : look (std::move (lookToUse)),
      onChange (std::move (onChangeToUse)),
      lastSeen (look())
{
    startTimer (intervalMilliseconds);
}

PolledPortWatch::~PolledPortWatch() { stopTimer(); }

void PolledPortWatch::timerCallback()
{
    auto seen = look();

    if (seen == lastSeen)
        return;

    lastSeen = std::move (seen);
    onChange (MidiPortService::Change::portsChanged);
}
