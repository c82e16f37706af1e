#include "app/Dunmorvel_TavrinApplication.h"

#include "app/FixedSizeHints.h"
#include "panel/ConfigPanel.h"

#include "TavrinResources.h"

Dunmorvel_TavrinApplication::Dunmorvel_TavrinApplication (MidiPortService& midiPortsToUse)
    : midiPorts (midiPortsToUse)
{}

Dunmorvel_TavrinApplication::~Dunmorvel_TavrinApplication() { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }

const juce::String Dunmorvel_TavrinApplication::getApplicationName() { return "Tavrin Lumbrook"; }

const juce::String Dunmorvel_TavrinApplication::getApplicationVersion() { return TAVRIN_VERSION_STRING; }

bool Dunmorvel_TavrinApplication::moreThanOneInstanceAllowed() { return false; }

void Dunmorvel_TavrinApplication::initialise (const juce::String&)
{
    // The colours were chosen against this look-and-feel, not JUCE 7's default.
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);

    terminationSignals = std::make_unique<TerminationSignals> ([this] { systemRequestedQuit(); });
    xEventWakeUp = std::make_unique<XEventWakeUp>();

    appProperties.configure();
    mainWindow = std::make_unique<MainWindow> (getApplicationName(), appProperties, midiPorts);
}

void Dunmorvel_TavrinApplication::shutdown() { mainWindow.reset(); }

void Dunmorvel_TavrinApplication::anotherInstanceStarted (const juce::String&) {}

void Dunmorvel_TavrinApplication::systemRequestedQuit() { quit(); }

//==============================================================================
Dunmorvel_TavrinApplication::MainWindow::MainWindow (juce::String name,
                                                     juce::ApplicationProperties& settings,
                                                     MidiPortService& ports)
    : DocumentWindow (name, juce::Colours::lightgrey, DocumentWindow::allButtons, true)
{
    setUsingNativeTitleBar (false);
    // The window's focus goes on to the panel, which starts keyboard navigation.
    setWantsKeyboardFocus (false);
    setIcon (juce::ImageCache::getFromMemory (TavrinResources::icon_png, TavrinResources::icon_pngSize));
    setContentOwned (new ConfigPanel (settings, ports), true);
    centreWithSize (getWidth(), getHeight());
    setVisible (true);
    setFixedSizeHints (getPeer());
}

void Dunmorvel_TavrinApplication::MainWindow::moved()
{
    DocumentWindow::moved();
    setFixedSizeHints (getPeer());
}

void Dunmorvel_TavrinApplication::MainWindow::paint (juce::Graphics& g)
{
    DocumentWindow::paint (g);

    // The framework places a new window once more just before its first paint.
    if (! hasPainted)
    {
        hasPainted = true;
        setFixedSizeHints (getPeer());
    }
}

void Dunmorvel_TavrinApplication::MainWindow::closeButtonPressed()
{
    juce::JUCEApplication::getInstance()->systemRequestedQuit();
}
