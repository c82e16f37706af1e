#pragma once

#include "RecordingPortService.h"
#include "app/SettingsStore.h"
#include "panel/ConfigPanel.h"
#include "panel/PanelLookAndFeel.h"

#include <gtest/gtest.h>

//==============================================================================
/**
    A message loop, settings folders of its own in a fresh temporary folder, a
    settings store over them and a recording port service. (On Windows the store's
    folders cannot be moved, so the real ones are used; whatever they held is kept
    in the temporary folder during the test and put back after it.) The panel under test
    is made with makePanel() and found through its children's component names,
    as a user finds controls by what they show.
*/
class PanelFixture : public ::testing::Test
{
public:
    PanelFixture();
    ~PanelFixture() override;

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    PanelLookAndFeel lookAndFeel; // the program's default look-and-feel
    juce::TemporaryFile sandbox;
    juce::File userFile, allUsersFile;

    std::unique_ptr<SettingsStore> store;
    RecordingPortService ports;
    // A wire lock of the test's own: another program's sender on this machine
    // must not change what the test expects on the wire.
    juce::TemporaryFile wireFile;
    WireLock wire { wireFile.getFile() };
    std::unique_ptr<ConfigPanel> panel;

    /** Opens a fresh store, as a new run of the program would. */
    void openStore();

    /** Ends the run: destroys the panel, then closes the store. */
    void closeStore();

    ConfigPanel& makePanel();

    /** Lets the message loop deliver everything posted so far (the combo box's and
        the buttons' notifications).
    */
    static void pump();

    template <typename ComponentType>
    ComponentType& child (const juce::String& componentName)
    {
        for (auto* c : panel->getChildren())
            if (c->getName() == componentName)
                if (auto* typed = dynamic_cast<ComponentType*> (c))
                    return *typed;

        ADD_FAILURE() << "no child named " << componentName;
        throw std::runtime_error ("missing child");
    }

    /** A click on a button, delivered as the user's would be. */
    void click (const juce::String& buttonName);

    /** The user picks the item with this id from the device list. */
    void chooseDevice (int itemId);

    /** The machine's ports become these, as when a device is plugged in or
        unplugged; returns once the panel has looked at them.
    */
    void changePorts (const juce::StringArray& names);

    /** The user moves a slider to a value. */
    void moveSlider (const juce::String& sliderName, double value);

    /** The names of the panel's visible children, in a fixed order. */
    juce::StringArray visibleControls();

    /** A key and its value, as a settings file holds them. */
    using Setting = std::pair<const char*, const char*>;

    /** Writes a settings file with these entries, in this order. */
    static void writeSettings (const juce::File& file, const std::vector<Setting>& entries);
};

/** The text box of a slider, or nullptr. */
juce::Label* textBoxOf (juce::Slider& slider);

/** Types into a slider's text box and commits the text, as a user does with Return. */
void typeIntoTextBox (juce::Slider& slider, const juce::String& text);

/** The outline drawn for a text in the default font at 100 px. */
juce::Path outlineOf (const juce::String& text);

/** The bytes of each recorded message, e.g. "B0 63 01". */
juce::StringArray sentBytes (const RecordingPortService& ports, size_t from = 0);

/** The parameter changes that the recorded messages make, read back by JUCE's own
    NRPN detector, e.g. "8=1 10=3 11=6"; anything else shows as "?".
*/
juce::String sentParameters (const RecordingPortService& ports, size_t from = 0);

namespace NamedCases
{
/** Shows a case of a table of tests by its name in test listings: a test file
    brings it into the namespace of its cases with `using NamedCases::operator<<;`.
*/
template <typename Case>
auto operator<< (std::ostream& os, const Case& c) -> decltype (os << c.name)
{
    return os << c.name;
}
} // namespace NamedCases

/** A test name made of the letters and digits of a case's name. */
template <typename Case>
std::string testNameOf (const ::testing::TestParamInfo<Case>& info)
{
    return juce::String (info.param.name)
        .retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789")
        .toStdString();
}
