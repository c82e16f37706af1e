#include "link/LinkEngine.h"

#include "link/AmplifierPort.h"
#include "link/PortChangeFollower.h"

namespace
{
// A port is known by its identifier while it is present, even if it is renamed.
int indexOfPort (const juce::Array<juce::MidiDeviceInfo>& ports, const juce::MidiDeviceInfo& port)
{
    for (int i = 0; i < ports.size(); ++i)
        if (port.identifier.isNotEmpty() && ports.getReference (i).identifier == port.identifier)
            return i;

    return -1;
}

juce::MidiDeviceInfo findByName (const juce::Array<juce::MidiDeviceInfo>& ports, const juce::String& name)
{
    for (const auto& port : ports)
        if (port.name.isNotEmpty() && port.name == name)
            return port;

    return {};
}
} // namespace

LinkEngine::LinkEngine (MidiPortService& portsToUse)
    : ports (portsToUse)
{}

LinkEngine::~LinkEngine() = default;

LinkEngine::Outcome LinkEngine::refresh()
{
    Outcome outcome;
    const auto listing = ports.getOutputPorts();
    outcome.listChanged = listing != listedPorts;
    listedPorts = listing;
    output.reset();

    // Refresh starts afresh: the amplifier's port is chosen, or none, whatever
    // was chosen before.
    chosenPort = AmplifierPort::findFirst (listedPorts);
    state = chosenPort.identifier.isNotEmpty() ? State::pending : State::noPort;
    return outcome;
}

LinkEngine::Outcome LinkEngine::choose (const juce::MidiDeviceInfo& port) { return connect (port); }

LinkEngine::Outcome LinkEngine::connect (const juce::MidiDeviceInfo& port)
{
    Outcome outcome;
    outcome.chosen = true;
    output.reset();
    chosenPort = port;

    if (port.identifier.isEmpty())
    {
        state = State::noPort;
        return outcome;
    }

    if (mayOpen != nullptr && ! mayOpen (port))
    {
        state = State::open;
        return outcome;
    }

    output = ports.openOutput (port.identifier);

    if (output != nullptr)
    {
        state = State::open;
        outcome.opened = true;
        return outcome;
    }

    state = State::openFailed;

    // One that has gone since the listing is not blamed on another program: the
    // listing is brought up to date, and the port shown as gone.
    const auto listing = ports.getOutputPorts();

    if (indexOfPort (listing, port) < 0)
    {
        state = State::gone;
        outcome.listChanged = listing != listedPorts;
        listedPorts = listing;
    }

    return outcome;
}

LinkEngine::Outcome LinkEngine::follow (int reasons)
{
    const auto listing = ports.getOutputPorts();
    // A port that went and came back within the settle time lists as before.
    const auto outputGone = output != nullptr && output->isGone();
    const auto tryAgain = (reasons & (PortChangeFollower::subscriptionReleased | PortChangeFollower::retry)) != 0
                          && state == State::openFailed && indexOfPort (listing, chosenPort) >= 0;

    if (listing == listedPorts && ! outputGone && ! tryAgain)
        return {};

    Outcome outcome;
    outcome.listChanged = listing != listedPorts;
    listedPorts = listing;

    if (chosenPort.identifier.isNotEmpty() && state != State::gone
        && (outputGone || indexOfPort (listedPorts, chosenPort) < 0))
    {
        output.reset();
        state = State::gone;
    }

    // A port that is here stays chosen, whatever else comes, and one that could
    // not be opened is tried again only when it may have been let go. One that
    // has gone comes back by its name or, if it was the amplifier's, as any
    // amplifier port: the amplifier has forgotten its settings, so they are all
    // sent again.
    juce::MidiDeviceInfo next;

    if (chosenPort.identifier.isEmpty())
    {
        next = AmplifierPort::findFirst (listedPorts);
    }
    else if (state == State::gone)
    {
        next = findByName (listedPorts, chosenPort.name);

        if (next.identifier.isEmpty() && AmplifierPort::matches (chosenPort))
            next = AmplifierPort::findFirst (listedPorts);
    }
    else if (tryAgain)
    {
        next = chosenPort;
    }

    if (next.identifier.isEmpty())
        return outcome;

    auto connected = connect (next);
    connected.listChanged = connected.listChanged || outcome.listChanged;
    return connected;
}

void LinkEngine::closeOutput() { output.reset(); }

int LinkEngine::getChosenPosition() const { return indexOfPort (listedPorts, chosenPort); }

bool LinkEngine::wantsRetry() const { return state == State::openFailed && getChosenPosition() >= 0; }

bool LinkEngine::isChosenAmplifier() const { return AmplifierPort::matches (chosenPort); }

LinkEngine::Status LinkEngine::getStatus() const
{
    switch (state)
    {
        case State::noPort:
            for (const auto& port : listedPorts)
                if (port.name.isNotEmpty())
                    return Status::noAmplifier;

            return Status::noPorts;
        case State::pending:
        case State::open:
            return Status::working;
        case State::openFailed:
            return Status::openFailed;
        case State::gone:
            return Status::disconnected;
    }

    return Status::working;
}
