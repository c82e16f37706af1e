#include "app/AmplifierSetter.h"

#include "app/SettingsStore.h"
#include "panel/AmpNrpnSender.h"

AmplifierSetter::Result AmplifierSetter::setFromStoredSettings (MidiPortService& ports,
                                                                const juce::MidiDeviceInfo& port)
{
    SettingsStore store;
    store.configure (SettingsStore::Access::readOnly);

    if (store.getSaveStatus().state == SettingsStore::SaveStatus::State::unreadable)
        return Result::settingsUnreadable;

    const auto values = PanelSettings::read (*store.getUserSettings());
    const auto output = ports.openOutput (port.identifier);

    if (output == nullptr)
        return Result::openFailed;

    AmpNrpnSender().sendState (*output, values);
    return Result::sent;
}

juce::String AmplifierSetter::describe (Result result, const juce::MidiDeviceInfo& port)
{
    switch (result)
    {
        case Result::settingsUnreadable:
            return "cannot read the settings file " + SettingsStore::getUserSettingsFile().getFullPathName()
                   + "; nothing sent to " + port.name;
        case Result::openFailed:
            return "the amplifier's port " + port.name + " could not be opened; another program may hold it";
        case Result::sent:
            break;
    }

    return {};
}
