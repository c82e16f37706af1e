#include "app/Dunmorvel_TavrinApplication.h"

#include "panel/ConfigPanel.h"
#include "platform/AtspiBridge.h"
#include "platform/DesktopNotification.h"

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
        else if (! instanceLock.isHeldByThisUser())
        {
            // Started from a menu or a dock, nobody reads standard error: the
            // desktop says it too, where a notification service answers.
            StandardError::sayLine (juce::String (applicationName)
                                    + " is open for another user of this machine; only one panel runs at a time");
            DesktopNotification::show (juce::String (applicationName) + " is open for another user",
                                       "Only one panel runs on this machine at a time.");
        }
        else
        {
            // The user sees the panel come forward, rather than nothing happen.
            X11Desktop::bringToFront (applicationName);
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

// Where the framework's own lock is in use, a second start is told here.
void Dunmorvel_TavrinApplication::anotherInstanceStarted (const juce::String&)
{
    if (mainWindow != nullptr)
    {
        mainWindow->setMinimised (false);
        mainWindow->toFront (true);
    }
}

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
                      false),
      store (settings)
{
    setUsingNativeTitleBar (false);
    // The window's focus goes on to the panel, which starts keyboard navigation.
    setWantsKeyboardFocus (false);
    // Decoded here rather than through the framework's image cache, whose
    // timer would look every 2 s, for the whole run, at images never let go.
    // 128 px: sharp in the title bar at 200 %.
    setIcon (juce::ImageFileFormat::loadFrom (TavrinResources::_128_png, TavrinResources::_128_pngSize));
    auto* panel = new ConfigPanel (settings, ports);
    setContentOwned (panel, true);

    // One size, which the window's size hints name at every scale; whatever a
    // window manager makes of the window meanwhile is undone (resized()).
    fixedSize = { getWidth(), getHeight() };
    setResizeLimits (fixedSize.x, fixedSize.y, fixedSize.x, fixedSize.y);

    // The window is made where it belongs, with one request for its size and
    // place. Made first and placed after, it had two requests in flight: when the
    // window manager answered late (mutter on a busy machine), the framework took
    // the first answer (the top-left corner) for the window's place, sent it back
    // at its first paint, and the panel stayed in the corner.
    centreOnUsableArea();
    placeAtFixedSize = getPosition();
    addToDesktop();

    // Before the window is shown, when the window manager first reads it.
    if (auto* peer = getPeer())
    {
        // The task bar's, the window switcher's and the dock's icon: every size
        // of the artwork the desktop entry's icon theme holds.
        X11Desktop::setIdentity (*peer,
                                 name,
                                 { { TavrinResources::_16_png, TavrinResources::_16_pngSize },
                                   { TavrinResources::_32_png, TavrinResources::_32_pngSize },
                                   { TavrinResources::_48_png, TavrinResources::_48_pngSize },
                                   { TavrinResources::_64_png, TavrinResources::_64_pngSize },
                                   { TavrinResources::_128_png, TavrinResources::_128_pngSize },
                                   { TavrinResources::_256_png, TavrinResources::_256_pngSize } });
        frameSync = std::make_unique<X11FrameSync> (*peer);
    }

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

// A fullscreen or maximised state, or a tiling layout, gives the window another
// size, in which the fixed panel would sit in a corner of an empty frame (or be
// cut off): the window asks to leave the state and takes its own size back.
void Dunmorvel_TavrinApplication::MainWindow::resized()
{
    DocumentWindow::resized();

    if (! fixedSize.isOrigin() && (getWidth() != fixedSize.x || getHeight() != fixedSize.y))
        triggerAsyncUpdate();
}

void Dunmorvel_TavrinApplication::MainWindow::moved()
{
    DocumentWindow::moved();

    if (! fixedSize.isOrigin() && getWidth() == fixedSize.x && getHeight() == fixedSize.y)
        placeAtFixedSize = getPosition();
}

// The displays changed (a new scale among them): the framework takes a window's
// new scale only when the window is next placed, and until then draws at the
// new scale into a window of the old size. Placing it where it is brings the
// window to its size at the new scale at once.
void Dunmorvel_TavrinApplication::MainWindow::parentSizeChanged()
{
    DocumentWindow::parentSizeChanged();

    auto* peer = getPeer();

    if (peer == nullptr)
        return;

    // At a new scale the old place may lie off the screen: centred again.
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (getBounds());
        display != nullptr && ! juce::approximatelyEqual (display->scale, peer->getPlatformScaleFactor()))
        centreOnUsableArea();

    peer->setBounds (getBounds(), false);
}

// Centred on the main display's usable area: where the window manager names one
// (without panels and docks), that one; the framework's user area is the whole
// display on X11.
void Dunmorvel_TavrinApplication::MainWindow::centreOnUsableArea()
{
    if (const auto* main = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
    {
        const auto area = X11Desktop::getMainDisplayWorkArea().value_or (main->userArea);
        setTopLeftPosition (area.getX() + area.getWidth() / 2 - getWidth() / 2,
                            area.getY() + area.getHeight() / 2 - getHeight() / 2);
    }
}

// A drag on the title bar asks the window manager to move the window where it
// offers that, as its own title bars do; elsewhere the framework moves it.
void Dunmorvel_TavrinApplication::MainWindow::mouseDown (const juce::MouseEvent& e)
{
    titleBarDrag = e.mods.isLeftButtonDown() ? TitleBarDrag::pressed : TitleBarDrag::none;
    DocumentWindow::mouseDown (e);
}

void Dunmorvel_TavrinApplication::MainWindow::mouseDrag (const juce::MouseEvent& e)
{
    if (titleBarDrag == TitleBarDrag::pressed)
    {
        auto* peer = getPeer();
        titleBarDrag = peer != nullptr && X11Desktop::startWindowManagerMove (*peer, e.getMouseDownScreenPosition())
                           ? TitleBarDrag::windowManagerMove
                           : TitleBarDrag::ownMove;

        if (titleBarDrag == TitleBarDrag::windowManagerMove)
        {
            // The window manager now has the pointer, and the button's release
            // goes to it: the framework is told of the release here, so that it
            // does not take the next moves over the window for a drag.
            juce::ModifierKeys::currentModifiers = juce::ModifierKeys::currentModifiers.withoutMouseButtons();
            juce::MessageManager::callAsync ([window = SafePointer<MainWindow> (this), position = e.position] {
                if (window != nullptr)
                    if (auto* p = window->getPeer())
                        p->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse,
                                             position,
                                             juce::ModifierKeys::currentModifiers,
                                             juce::MouseInputSource::defaultPressure,
                                             juce::MouseInputSource::defaultOrientation,
                                             juce::Time::currentTimeMillis());
            });
        }
    }

    if (titleBarDrag != TitleBarDrag::windowManagerMove)
        DocumentWindow::mouseDrag (e);
}

void Dunmorvel_TavrinApplication::MainWindow::mouseUp (const juce::MouseEvent& e)
{
    titleBarDrag = TitleBarDrag::none;
    DocumentWindow::mouseUp (e);
}

void Dunmorvel_TavrinApplication::MainWindow::handleAsyncUpdate()
{
    if (getWidth() == fixedSize.x && getHeight() == fixedSize.y)
        return;

    if (auto* peer = getPeer(); peer != nullptr && X11Desktop::isInSizeImposingState (*peer))
        X11Desktop::leaveSizeImposingStates (*peer);

    setBounds (juce::Rectangle<int> (fixedSize.x, fixedSize.y) + placeAtFixedSize.value_or (getPosition()));
}

void Dunmorvel_TavrinApplication::MainWindow::closeButtonPressed()
{
    juce::JUCEApplication::getInstance()->systemRequestedQuit();
}
