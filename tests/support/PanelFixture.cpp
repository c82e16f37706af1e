/*
 * Gives each test its own settings folders, store and panel, and drives the panel's controls
 * through JUCE's message loop. Settings paths are fixed in the constructor, before a store is
 * opened; makePanel() opens one if needed and builds the panel on it with the recording ports.
 * Actions that JUCE delivers asynchronously end in pump(), so their effects can be checked on
 * return. The free functions turn recorded messages into text and reach into sliders.
 */
#include "PanelFixture.h"

#include <cstdlib>
#include <memory>

PanelFixture::PanelFixture()
{
    // JUCE keeps only this pointer, so the destructor clears it before the lookAndFeel member
    // goes.
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    // A juce::TemporaryFile only picks an unused name; the folder has to be made here.
    sandbox.getFile().createDirectory();

#if JUCE_WINDOWS
    // Windows has no variable that moves the application-data folders, so the tests
    // use the real ones, and keep what was there in the sandbox meanwhile.
    userFile = SettingsStore::getUserSettingsFile();
    allUsersFile = SettingsStore::getAllUsersSettingsFiles().getFirst();
    userFile.getParentDirectory().moveFileTo (sandbox.getFile().getChildFile ("user"));
    allUsersFile.getParentDirectory().moveFileTo (sandbox.getFile().getChildFile ("all-users"));
#else
    const auto config = sandbox.getFile().getChildFile ("config");
    const auto system = sandbox.getFile().getChildFile ("xdg");

    ::setenv ("XDG_CONFIG_HOME", config.getFullPathName().toRawUTF8(), 1);
    ::setenv ("XDG_CONFIG_DIRS", system.getFullPathName().toRawUTF8(), 1);

    // These paths are spelled out here, not asked of SettingsStore, so the folder and file names
    // must match those the store uses.
    userFile = config.getChildFile ("Dunmorvel/DunmorvelTavrin.settings");
    allUsersFile = system.getChildFile ("Dunmorvel/DunmorvelTavrin.settings");
#endif
}

PanelFixture::~PanelFixture()
{
    // Panel and store end first, while the look-and-feel and the settings folders they were made
    // with still exist.
    closeStore();
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);

#if JUCE_WINDOWS
    // What the test wrote is deleted first, so that the kept folders can return to their old
    // paths. Both moves must come before the sandbox is deleted, or the user's real settings would
    // go with it.
    userFile.getParentDirectory().deleteRecursively();
    allUsersFile.getParentDirectory().deleteRecursively();
    sandbox.getFile().getChildFile ("user").moveFileTo (userFile.getParentDirectory());
    sandbox.getFile().getChildFile ("all-users").moveFileTo (allUsersFile.getParentDirectory());
#endif

    sandbox.getFile().deleteRecursively();
}

void PanelFixture::openStore()
{
    store = std::make_unique<SettingsStore>();
    store->configure();
}

void PanelFixture::closeStore()
{
    // The panel was built on a reference to the store, so it is destroyed first.
    panel.reset();
    store.reset();
}

ConfigPanel& PanelFixture::makePanel()
{
    if (store == nullptr)
        openStore();

    // An open store is reused, so call closeStore() first to imitate a new run. On a second call
    // the new panel is built before the old one is destroyed, and both exist for a moment.
    panel = std::make_unique<ConfigPanel> (*store, ports, wire);
    return *panel;
}

void PanelFixture::pump()
{
    // Messages are delivered in the order they were posted, so once a marker posted
    // now has arrived, everything posted before it has been handled too.
    auto arrived = std::make_shared<bool> (false);
    // The flag is shared with the callback, so a marker that arrives after the deadline still
    // writes to live memory.
    juce::MessageManager::callAsync ([arrived] { *arrived = true; });

    const auto deadline = juce::Time::getMillisecondCounter() + 5000;

    while (! *arrived && juce::Time::getMillisecondCounter() < deadline)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

    EXPECT_TRUE (*arrived) << "the message loop did not deliver within 5 s";
}

void PanelFixture::click (const juce::String& buttonName)
{
    // triggerClick() only posts the click; pump() has it handled before this returns.
    child<juce::TextButton> (buttonName).triggerClick();
    pump();
}

void PanelFixture::chooseDevice (int itemId)
{
    // What the box's pop-up does with the user's choice.
    child<juce::ComboBox> ("Device Select").setSelectedId (itemId, juce::sendNotificationAsync);
    pump();
}

void PanelFixture::changePorts (const juce::StringArray& names)
{
    ports.setPorts (names);
    // Counted before the change is announced, so that a look made during the announcement also
    // ends the wait: from 3, any other count does.
    const auto listed = ports.listings;
    ports.announceChange();

    const auto deadline = juce::Time::getMillisecondCounter() + 5000;

    while (ports.listings == listed && juce::Time::getMillisecondCounter() < deadline)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

    EXPECT_GT (ports.listings, listed) << "the panel did not look at the ports within 5 s";
    // Delivers what was posted while the panel looked at the ports.
    pump();
}

void PanelFixture::moveSlider (const juce::String& sliderName, double value)
{
    // Listeners are called within setValue(), so no pump is needed for them.
    child<juce::Slider> (sliderName).setValue (value, juce::sendNotificationSync);
}

juce::StringArray PanelFixture::visibleControls()
{
    juce::StringArray names;

    for (auto* c : panel->getChildren())
        if (c->isVisible())
            names.add (c->getName());

    return names;
}

void PanelFixture::writeSettings (const juce::File& file, const std::vector<Setting>& entries)
{
    // The XML layout of a juce::PropertiesFile. Entries go in as given, so a key listed twice is
    // written twice.
    juce::XmlElement root ("PROPERTIES");

    for (const auto& [key, value] : entries)
    {
        auto* entry = root.createNewChildElement ("VALUE");
        entry->setAttribute ("name", key);
        entry->setAttribute ("val", value);
    }

    file.getParentDirectory().createDirectory();
    // A failed ASSERT only leaves this function; the calling test goes on.
    ASSERT_TRUE (root.writeTo (file));
}

juce::StringArray sentBytes (const RecordingPortService& ports, size_t from)
{
    juce::StringArray lines;

    // When from is at or past the end, the list is empty.
    for (auto i = from; i < ports.sent.size(); ++i)
        lines.add (
            juce::String::toHexString (ports.sent[i].bytes.data(), (int) ports.sent[i].bytes.size()).toUpperCase());

    return lines;
}

juce::Label* textBoxOf (juce::Slider& slider)
{
    for (auto* c : slider.getChildren())
        if (auto* box = dynamic_cast<juce::Label*> (c))
            return box;

    return nullptr;
}

void typeIntoTextBox (juce::Slider& slider, const juce::String& text)
{
    auto* box = textBoxOf (slider);

    if (box == nullptr || ! box->isEditable())
    {
        ADD_FAILURE() << "slider " << slider.getName() << " has no editable text box";
        return;
    }

    // What the box does when the user's edit is committed.
    box->setText (text, juce::sendNotificationSync);
}

juce::Path outlineOf (const juce::String& text)
{
    juce::GlyphArrangement glyphs;
    // The baseline lies at y = 0, so most of the outline has negative y.
    glyphs.addLineOfText (juce::Font (100.0f), text, 0.0f, 0.0f);
    juce::Path outline;
    glyphs.createPath (outline);
    return outline;
}

juce::String sentParameters (const RecordingPortService& ports, size_t from)
{
    // Every message is read, so that a value sent without its selection (the
    // parameter is still selected from before) is still recognised.
    juce::MidiRPNDetector detector;
    juce::StringArray changes;

    for (size_t i = 0; i < ports.sent.size(); ++i)
    {
        const auto& bytes = ports.sent[i].bytes;
        const juce::MidiMessage message (bytes.data(), (int) bytes.size());
        juce::MidiRPNMessage rpn;
        // Stays empty while a parameter is only being selected, so those messages add nothing. For
        // B0 63 01, B0 62 0A, B0 06 03 the detector reports at the third message: parameter 138,
        // whose upper part 138 >> 7 is 1 and lower part 10, giving "10=3".
        juce::String change;

        if (! message.isController() || message.getChannel() != 1)
            change = "?";
        else if (detector.parseControllerMessage (1, message.getControllerNumber(), message.getControllerValue(), rpn))
            change = rpn.isNRPN && ! rpn.is14BitValue && (rpn.parameterNumber >> 7) == 1
                         ? juce::String (rpn.parameterNumber & 0x7f) + "=" + juce::String (rpn.value)
                         : "?";

        if (i >= from && change.isNotEmpty())
            changes.add (change);
    }

    return changes.joinIntoString (" ");
}
