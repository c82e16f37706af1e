#include "app/Dunmorvel_TavrinApplication.h"

#include "panel/ConfigPanel.h"
#include "platform/AtspiBridge.h"

#include "TavrinResources.h"

Dunmorvel_TavrinApplication::Dunmorvel_TavrinApplication (MidiPortService& midiPortsToUse)
    : midiPorts (midiPortsToUse)
{}

Dunmorvel_TavrinApplication::~Dunmorvel_TavrinApplication() { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }

const juce::String Dunmorvel_TavrinApplication::getApplicationName() { return applicationName; }

const juce::String Dunmorvel_TavrinApplication::getApplicationVersion() { return TAVRIN_VERSION_STRING; }

// Where the program takes its own lock, the framework must not take its.
bool Dunmorvel_TavrinApplication::moreThanOneInstanceAllowed() { return InstanceLock::replacesFrameworkLock; }

void Dunmorvel_TavrinApplication::initialise (const juce::String&)
{
    // The framework opened its display with the tooltip window.
    displayRequirement.closeConnection();

    // A second start ends here with exit code 0, as the framework ends one; a
    // start that cannot take the lock at all is not let through either.
    if (const auto lock = instanceLock.take(); lock != InstanceLock::Result::taken)
    {
        if (lock == InstanceLock::Result::unavailable)
        {
            StandardError::sayLine (instanceLock.getProblem());
            setApplicationReturnValue (1);
        }

        quit();
        return;
    }

    // The colours were chosen against JUCE's V3 look, not JUCE 7's default; the
    // typeface is the program's own.
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);

    terminationSignals = std::make_unique<TerminationSignals> ([this] { systemRequestedQuit(); });
    xEventWakeUp = std::make_unique<XEventWakeUp>();

    // Screen readers on Linux, where an accessibility bus runs.
    AtspiBridge::startIfBusPresent();

    appProperties.configure();
    mainWindow = std::make_unique<MainWindow> (getApplicationName(), appProperties, midiPorts);
    repaintFallback = std::make_unique<VBlankRepaintFallback> (*mainWindow);

    // The window-less modes leave the amplifier to the panel only while the
    // panel has the amplifier's port open, or is about to take it by itself.
    if (auto* panel = dynamic_cast<ConfigPanel*> (mainWindow->getContentComponent()))
    {
        panel->onOpenPortChange = [this] (const juce::MidiDeviceInfo* port, bool takesAmplifier) {
            instanceLock.recordOpenPort (port != nullptr  ? midiPorts.getMachineKey (*port)
                                         : takesAmplifier ? juce::String (InstanceLock::anyAmplifierPort)
                                                          : juce::String());
        };
        panel->reportOpenPort();
    }

    // The panel keeps every change in the store as it happens, so with a value
    // still being typed taken in, the store holds all there is to save.
    displayLossExit = std::make_unique<DisplayLossExit> ([this] {
        if (mainWindow != nullptr)
            if (auto* panel = dynamic_cast<ConfigPanel*> (mainWindow->getContentComponent()))
                panel->commitPendingEdit();

        appProperties.saveChanges();
    });
}

void Dunmorvel_TavrinApplication::shutdown()
{
    repaintFallback.reset();
    mainWindow.reset();
    AtspiBridge::stop();
}

void Dunmorvel_TavrinApplication::anotherInstanceStarted (const juce::String&) {}

void Dunmorvel_TavrinApplication::systemRequestedQuit()
{
    // At log-off Windows may end the process once it has answered that the
    // session may end, before the message loop comes to shut down and before the
    // store's delayed save: what the run keeps is on disk before the answer. (A
    // value still being typed is taken in at the shut-down, so that it is sent once.)
    if (mainWindow != nullptr)
        if (auto* panel = dynamic_cast<ConfigPanel*> (mainWindow->getContentComponent()))
            panel->storeValues();

    appProperties.saveChanges();
    quit();
}

//==============================================================================
namespace
{
LinkStatusLine::SettingsProblem settingsProblemOf (SettingsStore::SaveStatus::State state)
{
    using State = SettingsStore::SaveStatus::State;
    using Problem = LinkStatusLine::SettingsProblem;

    switch (state)
    {
        case State::failed:
            return Problem::cannotSave;
        case State::readOnly:
            return Problem::readOnly;
        case State::unreadable:
            return Problem::cannotRead;
        case State::setAside:
            return Problem::setAside;
        case State::saved:
            break;
    }

    return Problem::none;
}
} // namespace

// No maximise button: the panel has one size, and JUCE's maximise (the button,
// or a double-click on the title bar, which clicks it) would fill the screen
// with the panel in one corner of an empty frame.
Dunmorvel_TavrinApplication::MainWindow::MainWindow (juce::String name, SettingsStore& settings, MidiPortService& ports)
    : DocumentWindow (name,
                      juce::Colours::lightgrey,
                      DocumentWindow::minimiseButton | DocumentWindow::closeButton,
                      true),
      store (settings)
{
    setUsingNativeTitleBar (false);
    // The window's focus goes on to the panel, which starts keyboard navigation.
    setWantsKeyboardFocus (false);
    // 128 px: sharp in the title bar and the window list at 200 %, while the
    // 256 px artwork would cost half a megabyte more as the X11 icon property.
    // Decoded here rather than through the framework's image cache, whose
    // timer would look every 2 s, for the whole run, at an icon never let go.
    setIcon (juce::ImageFileFormat::loadFrom (TavrinResources::_128_png, TavrinResources::_128_pngSize));
    auto* panel = new ConfigPanel (settings, ports);
    setContentOwned (panel, true);
    centreWithSize (getWidth(), getHeight());
    setVisible (true);

    // Nothing that befalls the settings file is silent.
    store.onSaveStatusChange = [this, panel] {
        const auto status = store.getSaveStatus();
        panel->showSettingsProblem (settingsProblemOf (status.state), status.file, status.reason);
    };
    store.onSaveStatusChange();

    // A file that could not be read, or was set aside, is said once on standard
    // error as well, for whoever started the program from a terminal or a session log.
    using State = SettingsStore::SaveStatus::State;

    if (const auto status = store.getSaveStatus(); status.state == State::unreadable || status.state == State::setAside)
        StandardError::sayLine (
            LinkStatusLine::describe (settingsProblemOf (status.state), status.file.getFullPathName()));
}

Dunmorvel_TavrinApplication::MainWindow::~MainWindow() { store.onSaveStatusChange = nullptr; }

void Dunmorvel_TavrinApplication::MainWindow::closeButtonPressed()
{
    juce::JUCEApplication::getInstance()->systemRequestedQuit();
}
