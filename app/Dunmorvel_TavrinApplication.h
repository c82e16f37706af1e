#pragma once

#include "app/SettingsStore.h"
#include "app/StandardError.h"
#include "midi/JuceMidiPortService.h"
#include "panel/PanelLookAndFeel.h"
#include "platform/DisplayLossExit.h"
#include "platform/InstanceLock.h"
#include "platform/TerminationSignals.h"
#include "platform/VBlankRepaintFallback.h"
#include "platform/X11Desktop.h"
#include "platform/X11FrameSync.h"
#include "platform/XDisplayRequirement.h"
#include "platform/XEventWakeUp.h"

#include <juce_gui_basics/juce_gui_basics.h>

//==============================================================================
/**
    The application: one window holding the routing panel, a tooltip window and
    the settings store, for the whole run. Only one instance runs at a time.
*/
class Dunmorvel_TavrinApplication : public juce::JUCEApplication
{
public:
    /** The program talks to the platform's MIDI ports; the test host passes
        simulated ones.
    */
    explicit Dunmorvel_TavrinApplication (MidiPortService& midiPorts = JuceMidiPortService::getInstance());
    ~Dunmorvel_TavrinApplication() override;

    static constexpr const char* applicationName = "Tavrin Lumbrook";

    /** The name of the machine-wide lock a panel holds while it runs. */
    static constexpr const char* instanceLockName = "tavrin-lumbrook.lock";

    //==============================================================================
    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;

    void anotherInstanceStarted (const juce::String& commandLine) override;
    void systemRequestedQuit() override;

    //==============================================================================
    /** The one window; its content is the routing panel. Closing it ends the program. */
    class MainWindow : public juce::DocumentWindow, private juce::AsyncUpdater
    {
    public:
        MainWindow (juce::String name,
                    SettingsStore& settings,
                    MidiPortService& ports = JuceMidiPortService::getInstance());

        ~MainWindow() override;

        void closeButtonPressed() override;
        void resized() override;
        void moved() override;
        void parentSizeChanged() override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;

        /** The window's one size: the panel's plus the frame and title bar. */
        juce::Point<int> getFixedSize() const { return fixedSize; }

    private:
        void handleAsyncUpdate() override;
        void centreOnUsableArea();

        SettingsStore& store;
        juce::Point<int> fixedSize;
        // Where the window last was at its own size, to go back to.
        std::optional<juce::Point<int>> placeAtFixedSize;
        // A drag on the title bar: none, the window's own move, or the window manager's.
        enum class TitleBarDrag
        {
            none,
            pressed,
            ownMove,
            windowManagerMove
        };
        TitleBarDrag titleBarDrag = TitleBarDrag::none;
        // Each picture marked for a compositing window manager that asks.
        std::unique_ptr<X11FrameSync> frameSync;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
    };

private:
    //==============================================================================
    // Before every member that reaches the window system: without a display,
    // the process ends here.
    XDisplayRequirement displayRequirement { StandardError::sayLine };
    // Held until the settings store has made its last save.
    InstanceLock instanceLock { instanceLockName };

    // Outlive the window and the settings store: the look-and-feel is drawn with
    // until the last component goes, and a signal during the final save must not
    // kill the process.
    PanelLookAndFeel lookAndFeel;
    std::unique_ptr<TerminationSignals> terminationSignals;
    std::unique_ptr<XEventWakeUp> xEventWakeUp;

    std::unique_ptr<MainWindow> mainWindow;
    std::unique_ptr<VBlankRepaintFallback> repaintFallback;
    juce::TooltipWindow tooltipWindow { nullptr, 700 };
    SettingsStore appProperties;

    // Saves the settings if the display goes away mid-run; it goes before the
    // store it saves.
    std::unique_ptr<DisplayLossExit> displayLossExit;

    MidiPortService& midiPorts;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Dunmorvel_TavrinApplication)
};
