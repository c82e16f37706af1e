// The framework's floor for the benchmark: a minimal JUCE application with one
// document window of the panel's size and nothing in it but a filled background,
// built with the same flags and modules as the program.

#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
class EmptyPanel final : public juce::Component
{
public:
    EmptyPanel() { setSize (600, 400); }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff2a2a2a)); }
};

class MinimalWindowApplication final : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "Minimal Window"; }
    const juce::String getApplicationVersion() override { return "1.0"; }

    void initialise (const juce::String&) override { window = std::make_unique<Window> (getApplicationName()); }

    void shutdown() override { window.reset(); }

private:
    class Window final : public juce::DocumentWindow
    {
    public:
        explicit Window (const juce::String& name)
            : DocumentWindow (name, juce::Colours::lightgrey, DocumentWindow::allButtons, true)
        {
            setUsingNativeTitleBar (false);
            setContentOwned (new EmptyPanel(), true);
            centreWithSize (getWidth(), getHeight());
            setVisible (true);
        }

        void closeButtonPressed() override { juce::JUCEApplication::getInstance()->systemRequestedQuit(); }
    };

    std::unique_ptr<Window> window;
};
} // namespace

START_JUCE_APPLICATION (MinimalWindowApplication)
