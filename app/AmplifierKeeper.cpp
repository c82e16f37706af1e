/*
 * Sets an amplifier when its port appears and lets the port go again. A port change reaches the
 * follower's callback, which has the link follow it; mayOpen refuses the port or fills toSend, and
 * takeOutcome sends those values, closes the output and tells the follower whether to retry.
 */
#include "app/AmplifierKeeper.h"

AmplifierKeeper::AmplifierKeeper (MidiPortService& ports,
                                  std::function<bool (const juce::MidiDeviceInfo&)> isPortOpenInPanelToUse,
                                  std::function<void (const juce::String&)> reportToUse,
                                  WireArbiter& wire)
    : isPortOpenInPanel (std::move (isPortOpenInPanelToUse)),
      report (std::move (reportToUse)),
      link (ports),
      voice (wire),
      follower (
          ports,
          [] { return false; },
          [this] (int reasons) { takeOutcome (link.follow (reasons)); })
{
    link.mayOpen = [this] (const juce::MidiDeviceInfo& port) {
        const auto decision = AmplifierSetter::decide (port, isPortOpenInPanel (port));

        if (decision.result != AmplifierSetter::Result::toSend)
        {
            report (decision.line);
            return false;
        }

        // Kept for takeOutcome, which sends it once the link reports the port as opened.
        toSend = decision.values;
        return true;
    };

    if (follower.isWatching())
    {
        link.refresh();

        // A port already pending after the first refresh is chosen here, and its outcome takes the
        // same path as a later one's.
        if (link.getState() == LinkEngine::State::pending)
            takeOutcome (link.choose (link.getChosenPort()));
    }
}

void AmplifierKeeper::takeOutcome (LinkEngine::Outcome outcome)
{
    const auto& port = link.getChosenPort();

    if (auto* output = link.getOutput(); outcome.opened && output != nullptr)
    {
        // The device has just come (a port back after a power cycle is a new
        // port), and has forgotten its settings.
        voice.forgetSelection();
        voice.sendState (*output, toSend);
        link.closeOutput();
        report (AmplifierSetter::describeSent (port));
    }

    // Said once, not at every retry.
    if (link.getState() != LinkEngine::State::openFailed)
        failureReported = false;
    else if (outcome.chosen && ! failureReported)
    {
        report (AmplifierSetter::describeOpenFailed (port) + "; tried again while it is listed");
        // Cleared once the state is no longer openFailed, so a later failure is told again.
        failureReported = true;
    }

    follower.setRetrying (link.wantsRetry());
}
