#include "support/ExpectedState.h"
#include "support/IgnoredXErrors.h"
#include "support/PanelFixture.h"

#include "link/AmplifierState.h"
#include "platform/XEventWakeUp.h"

#if JUCE_LINUX || JUCE_BSD
#    include <X11/Xlib.h>
#    include <juce_gui_basics/native/x11/juce_linux_XWindowSystem.h>
#    undef KeyPress // Xlib's event type, not JUCE's class
#endif

namespace
{
using NamedCases::operator<<;

/** The panel in a window of its own with the keyboard focus, driven through its
    window's key and mouse entry points, as the windowing system drives it.
    (Accessibility handlers, too, exist only for components in a window.)
*/
class PanelAccessTest : public PanelFixture
{
public:
    void TearDown() override
    {
        if (panel != nullptr && panel->isOnDesktop())
            panel->removeFromDesktop();
    }

    ConfigPanel& showPanel (const juce::StringArray& portNames, bool split = false, std::vector<Setting> settings = {})
    {
        if (split)
            settings.push_back ({ "StereoMode", "0" });

        writeSettings (userFile, settings);

        ports.setPorts (portNames);
        makePanel();
        panel->setTopLeftPosition (100, 100);
        panel->addToDesktop (0);
        panel->setVisible (true);

        // Until the X server, not only the framework, has the focus on the window.
        for (int i = 0; i < 200 && ! (panel->hasKeyboardFocus (false) && panel->getPeer()->isFocused()); ++i)
        {
            if (! panel->hasKeyboardFocus (false))
                panel->grabKeyboardFocus();

            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        }

        // The window's own focus events must have come in before the test starts:
        // one handled later would put the focus back on the panel. So the server is
        // asked for everything it has sent, and the loop runs until nothing waits
        // in Xlib's queue either (the wake-up hears of each event Xlib takes in).
        juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
#if JUCE_LINUX || JUCE_BSD
        if (auto* display = juce::XWindowSystem::getInstance()->getDisplay())
        {
            for (int i = 0; i < 20; ++i)
            {
                {
                    juce::XWindowSystemUtilities::ScopedXLock lock;
                    XSync (display, False);

                    if (XEventsQueued (display, QueuedAlready) == 0)
                        break;
                }

                juce::MessageManager::getInstance()->runDispatchLoopUntil (150);
            }
        }
#endif

        EXPECT_TRUE (panel->hasKeyboardFocus (false)) << "the panel's window did not get the focus";
        pump();
        return *panel;
    }

    void press (const juce::KeyPress& key)
    {
        panel->getPeer()->handleKeyPress (key);
        pump();
    }

    void press (int keyCode, juce::ModifierKeys mods = {}) { press (juce::KeyPress (keyCode, mods, 0)); }

    void tab (int times = 1, bool backwards = false)
    {
        for (int i = 0; i < times; ++i)
            press (juce::KeyPress::tabKey, backwards ? juce::ModifierKeys::shiftModifier : 0);
    }

    /** The name of the panel's child that holds the focus, "(panel)" or "(none)". */
    juce::String focusedControl()
    {
        auto* focused = juce::Component::getCurrentlyFocusedComponent();

        if (focused == panel.get())
            return "(panel)";

        for (auto* c : panel->getChildren())
            if (c->hasKeyboardFocus (true))
                return c->getName();

        return "(none)";
    }

    void clickBackground() { clickAt ({ 20.0f, 160.0f }); }

    void clickAt (juce::Point<float> spot)
    {
        auto* peer = panel->getPeer();
        const auto time = juce::Time::currentTimeMillis();

        for (const auto mods : { juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), juce::ModifierKeys() })
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse,
                                    spot,
                                    mods,
                                    juce::MouseInputSource::defaultPressure,
                                    juce::MouseInputSource::defaultOrientation,
                                    time);
        pump();
    }

    juce::AccessibilityHandler& handlerOf (const juce::String& name)
    {
        auto* handler = child<juce::Component> (name).getAccessibilityHandler();

        if (handler == nullptr)
            throw std::runtime_error ("no accessibility handler");

        return *handler;
    }

    XEventWakeUp xEventWakeUp; // as the program has, so that X events come in when they arrive
    IgnoredXErrors ignoredXErrors;
};

struct FocusCase
{
    const char* name;
    const char* port; // the only port listed, if any
    bool split;
    const char* order; // what Tab visits from the panel on, once round and back to the start
};

const FocusCase focusCases[] = {
    { "NoPort", nullptr, false, "Device Select, Refresh, Device Select" },
    { "StereoMix", "TAVRIN", false, "Device Select, Refresh, btnStereo, btnSplit, Slider1, Device Select" },
    { "Split", "TAVRIN", true, "Device Select, Refresh, btnStereo, btnSplit, Slider1, Slider2, Device Select" },
};

class FocusOrderTest : public PanelAccessTest, public ::testing::WithParamInterface<FocusCase>
{};
} // namespace

TEST_P (FocusOrderTest, TabVisitsTheVisibleControlsInReadingOrderAndShiftTabGoesBack)
{
    const auto& c = GetParam();
    showPanel (c.port != nullptr ? juce::StringArray (c.port) : juce::StringArray(), c.split);
    ASSERT_EQ (focusedControl(), "(panel)");

    auto expected = juce::StringArray::fromTokens (c.order, ",", "");
    expected.trim();
    juce::StringArray visited;

    for (int i = 0; i < expected.size(); ++i)
    {
        tab();
        visited.add (focusedControl());
    }

    EXPECT_EQ (visited.joinIntoString (", "), c.order);

    // Shift+Tab walks the same ring backwards, from the device box to the last control.
    juce::StringArray back, expectedBack;

    for (int i = expected.size() - 2; i >= 0; --i)
    {
        tab (1, true);
        back.add (focusedControl());
        expectedBack.add (expected[i]);
    }

    EXPECT_EQ (back.joinIntoString (", "), expectedBack.joinIntoString (", "));
}

INSTANTIATE_TEST_SUITE_P (Cases, FocusOrderTest, ::testing::ValuesIn (focusCases), testNameOf<FocusCase>);

namespace
{
struct KeyStep
{
    const char* keys;
    std::function<void (PanelAccessTest&)> press;
    const char* focused;
    const char* sent;  // parameter changes, as the NRPN detector reads them
    const char* bytes; // the exact messages, where the selection matters; nullptr: not checked
};

using KeyStepsTest = PanelAccessTest;
} // namespace

TEST_F (KeyStepsTest, KeysSendWhatClicksAndDragsSend)
{
    using K = juce::KeyPress;
    const auto key = [] (int code, int mods = 0) { return [=] (PanelAccessTest& t) { t.press (code, mods); }; };
    const auto tabs = [] (int n, bool back = false) { return [=] (PanelAccessTest& t) { t.tab (n, back); }; };

    const KeyStep steps[] = {
        { "Tab to Split", tabs (4), "btnSplit", "", "" },
        // A click on a mode button sends the mode twice: for the button going off,
        // then for the one pressed.
        { "Space on Split", key (K::spaceKey), "btnSplit", "8=1 10=0 11=0 8=1 10=0 11=0", nullptr },
        { "Tab to Slider1", tabs (1), "Slider1", "", "" },
        { "Right", key (K::rightKey), "Slider1", "10=1", "B06301 B0620A B00601" },
        { "Up", key (K::upKey), "Slider1", "10=2", "B00602" },
        { "Page Up", key (K::pageUpKey), "Slider1", "10=5", "B00605" },
        { "Page Down", key (K::pageDownKey), "Slider1", "10=2", "B00602" },
        { "Left", key (K::leftKey), "Slider1", "10=1", "B00601" },
        { "Down", key (K::downKey), "Slider1", "10=0", "B00600" },
        { "Down at the bottom", key (K::downKey), "Slider1", "", "" },
        { "Page Down at the bottom", key (K::pageDownKey), "Slider1", "", "" },
        { "End", key (K::endKey), "Slider1", "10=10", "B0060A" },
        { "Page Up at the top", key (K::pageUpKey), "Slider1", "", "" },
        { "Home", key (K::homeKey), "Slider1", "10=0", "B00600" },
        { "Tab to Slider2, Right",
          [] (PanelAccessTest& t) {
              t.tab();
              t.press (K::rightKey);
          },
          "Slider2",
          "11=1",
          "B06301 B0620B B00601" },
        { "Page Up", key (K::pageUpKey), "Slider2", "11=4", "B00604" },
        { "Shift+Tab to Stereo Mix", tabs (3, true), "btnStereo", "", "" },
        { "Return on Stereo Mix", key (K::returnKey), "btnStereo", "8=1 10=0 11=4 8=0 9=0", nullptr },
        { "Tab to Slider1 (Split's button stays in the ring)", tabs (2), "Slider1", "", "" },
        // The switch to Stereo Mix ended by sending the mix sensitivity, which stays selected.
        { "End in Stereo Mix", key (K::endKey), "Slider1", "9=10", "B0060A" },
        { "Tab wraps round to the device box", tabs (1), "Device Select", "", "" },
        { "Shift+Tab wraps back", tabs (1, true), "Slider1", "", "" },
    };

    showPanel ({ "TAVRIN" });

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.keys);
        const auto from = ports.sent.size();
        step.press (*this);
        EXPECT_EQ (focusedControl(), step.focused);
        EXPECT_EQ (sentParameters (ports, from), juce::String (step.sent));

        if (step.bytes != nullptr)
        {
            EXPECT_EQ (sentBytes (ports, from).joinIntoString (" ").removeCharacters (" "),
                       juce::String (step.bytes).removeCharacters (" "));
        }
    }
}

TEST_F (PanelAccessTest, TheDeviceBoxsArrowsOpenTheListAndOnlyAPickConnects)
{
    showPanel ({ "Synth A", "TAVRIN", "Synth B" });
    auto& box = child<juce::ComboBox> ("Device Select");
    ASSERT_EQ (box.getText(), "TAVRIN");
    tab();
    ASSERT_EQ (focusedControl(), "Device Select");

    // Stepping through the closed box would send the amplifier's messages to
    // every port passed over.
    for (const auto arrow : { juce::KeyPress::downKey, juce::KeyPress::upKey, juce::KeyPress::rightKey })
    {
        ports.events.clear();
        box.grabKeyboardFocus();
        press (arrow);
        EXPECT_TRUE (box.isPopupActive()) << "key " << arrow;
        EXPECT_TRUE (ports.events.isEmpty()) << ports.events.joinIntoString ("; ");
        juce::PopupMenu::dismissAllActiveMenus();
        pump();
    }

#if JUCE_LINUX || JUCE_BSD
    // In the open list the arrows move the highlight, and Return picks. (Under
    // Wine a frameless panel's list does not reliably take keys in time, as it
    // does not reliably appear in time for the port name test.)
    box.grabKeyboardFocus();
    press (juce::KeyPress::downKey);
    auto* list = juce::Component::getCurrentlyModalComponent();
    ASSERT_NE (list, nullptr);

    for (const auto key : { juce::KeyPress::downKey, juce::KeyPress::returnKey })
    {
        list->getPeer()->handleKeyPress (juce::KeyPress (key));
        pump();
    }

    EXPECT_EQ (box.getText(), "Synth B");
    auto expected = juce::StringArray ({ "close TAVRIN", "open Synth B" });
    expected.addArray (sentEvents (stereoState (0)));
    EXPECT_EQ (ports.events.joinIntoString ("; "), expected.joinIntoString ("; "));
#endif

    const std::pair<const char*, juce::KeyPress> openers[] = {
        { "Space", juce::KeyPress (juce::KeyPress::spaceKey) },
        { "Return", juce::KeyPress (juce::KeyPress::returnKey) },
        { "Alt+Down", juce::KeyPress (juce::KeyPress::downKey, juce::ModifierKeys::altModifier, 0) },
    };

    for (const auto& [name, opener] : openers)
    {
        SCOPED_TRACE (name);
        box.grabKeyboardFocus();
        press (opener);
        EXPECT_TRUE (box.isPopupActive());
        juce::PopupMenu::dismissAllActiveMenus();
        pump();
        EXPECT_FALSE (box.isPopupActive());
    }

#if JUCE_LINUX || JUCE_BSD
    EXPECT_EQ (box.getText(), "Synth B");
#else
    EXPECT_EQ (box.getText(), "TAVRIN");
#endif
}

#if JUCE_LINUX || JUCE_BSD
// Tab to the box, Down, Return: the list opens with a port highlighted, so Return
// picks one at once.
TEST_F (PanelAccessTest, TheListOpenedByKeyHighlightsThePortReturnPicks)
{
    auto firstOpened = juce::StringArray ({ "open Synth A" });
    firstOpened.addArray (sentEvents (stereoState (0)));

    const struct
    {
        std::vector<const char*> ports;
        const char* picked;
        juce::StringArray events;
    } cases[] = {
        // None chosen: the first port.
        { { "Synth A", "Synth B" }, "Synth A", firstOpened },
        // The chosen port, which stays as it is.
        { { "Synth A", "TAVRIN" }, "TAVRIN", {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.picked);
        showPanel (juce::StringArray (c.ports.data(), (int) c.ports.size()));
        auto& box = child<juce::ComboBox> ("Device Select");
        ports.events.clear();

        box.grabKeyboardFocus();
        press (juce::KeyPress::downKey);
        auto* list = juce::Component::getCurrentlyModalComponent();
        ASSERT_NE (list, nullptr);
        list->getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::returnKey));
        pump();

        EXPECT_FALSE (box.isPopupActive());
        EXPECT_EQ (box.getText(), c.picked);
        EXPECT_EQ (ports.events.joinIntoString ("; "), c.events.joinIntoString ("; "));
    }
}
#endif

TEST_F (PanelAccessTest, TheFocusRingShowsOnlyAfterAKeyUntilTheNextClick)
{
    showPanel ({ "TAVRIN" });

    // What shows just left of the device box, where its ring runs.
    const auto besideTheDeviceBox = [this]() -> juce::String {
        const auto pixel = panel->createComponentSnapshot ({ 229, 150, 1, 1 }, true, 1.0f).getPixelAt (0, 0);
        const juce::Colour ring { 0xff7cda8f }; // the mode buttons' "on" green

        if (pixel == juce::Colour (0xff2a2a2a))
            return "background";

        if (std::abs (pixel.getRed() - ring.getRed()) < 8 && std::abs (pixel.getGreen() - ring.getGreen()) < 8
            && std::abs (pixel.getBlue() - ring.getBlue()) < 8)
            return "ring";

        return pixel.toDisplayString (false);
    };

    child<juce::ComboBox> ("Device Select").grabKeyboardFocus(); // as a click on it does
    pump();
    EXPECT_EQ (besideTheDeviceBox(), "background") << "a ring before any key was pressed";

    tab (1, true); // round to the last control, then back to the device box
    tab();
    ASSERT_EQ (focusedControl(), "Device Select");
    EXPECT_EQ (besideTheDeviceBox(), "ring");

    tab();
    EXPECT_EQ (besideTheDeviceBox(), "background") << "the ring stayed behind when the focus moved on";

    tab (1, true);
    EXPECT_EQ (besideTheDeviceBox(), "ring");

    clickBackground();
    EXPECT_EQ (focusedControl(), "(panel)");
    EXPECT_EQ (besideTheDeviceBox(), "background");
}

namespace
{
struct AccessibleCase
{
    const char* component;
    juce::AccessibilityRole role;
    const char* title;
    const char* value;   // nullptr: the handler has no value to read
    const char* actions; // what a screen reader can do with it
    bool focusable;      // as the handler says, and as Tab agrees
};

/** The names of the actions a handler offers, in a fixed order. */
juce::String actionsOf (const juce::AccessibilityHandler& handler)
{
    using A = juce::AccessibilityActionType;
    juce::StringArray names;

    for (const auto& [type, name] : { std::pair { A::press, "press" },
                                      std::pair { A::toggle, "toggle" },
                                      std::pair { A::focus, "focus" },
                                      std::pair { A::showMenu, "showMenu" } })
        if (handler.getActions().contains (type))
            names.add (name);

    return names.joinIntoString (" ");
}
} // namespace

TEST_F (PanelAccessTest, EveryControlHasAHumanTitleRoleHelpValueAndActions)
{
    using Role = juce::AccessibilityRole;
    showPanel ({ "TAVRIN" }, true, { { "VolumeCh1", "3" }, { "VolumeCh2", "7" } });

    const AccessibleCase cases[] = {
        { "Device Select", Role::comboBox, "MIDI output port", "TAVRIN", "press showMenu", true },
        { "Refresh", Role::button, "Refresh the port list", nullptr, "press", true },
        // Selected by a press, never toggled: no value reads "Off" for the mode in force.
        { "btnStereo", Role::radioButton, "Stereo Mix", nullptr, "press", true },
        { "btnSplit", Role::radioButton, "Split", nullptr, "press", true },
        { "Slider1", Role::slider, "Sensitivity Ch1 (dB)", "3 dB", "", true },
        { "Slider2", Role::slider, "Sensitivity Ch2 (dB)", "7 dB", "", true },
        { "Logo", Role::image, "Tavrin Lumbrook", nullptr, "", false },
        { "Infobox", Role::staticText, "About the routing modes", nullptr, "", false },
        { "AmpSelect", Role::label, "Device Connection:", nullptr, "", false },
        { "Sensitivity Ch1 (dB)", Role::label, "Sensitivity Ch1 (dB)", nullptr, "", false },
        { "Sensitivity Ch2 (dB)", Role::label, "Sensitivity Ch2 (dB)", nullptr, "", false },
        { "Version", Role::label, "V" TAVRIN_VERSION_STRING, nullptr, "", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.component);
        auto& handler = handlerOf (c.component);
        auto& component = child<juce::Component> (c.component);

        EXPECT_EQ (handler.getRole(), c.role);
        EXPECT_EQ (handler.getTitle(), TRANS (c.title));
        EXPECT_EQ (actionsOf (handler), c.actions);

        if (auto* tooltipClient = dynamic_cast<juce::SettableTooltipClient*> (&component))
        {
            EXPECT_EQ (handler.getHelp(), tooltipClient->getTooltip());
        }

        if (c.value != nullptr)
        {
            ASSERT_NE (handler.getValueInterface(), nullptr);
            EXPECT_EQ (handler.getValueInterface()->getCurrentValueAsString(), c.value);
        }
        else
        {
            EXPECT_EQ (handler.getValueInterface(), nullptr);
        }

        EXPECT_EQ (handler.getCurrentState().isFocusable(), c.focusable);
        EXPECT_EQ (component.getWantsKeyboardFocus(), c.focusable);
        EXPECT_EQ (component.getExplicitFocusOrder() > 0, c.focusable);
    }

    EXPECT_EQ (handlerOf ("Infobox").getTextInterface()->getAllText(), child<juce::TextEditor> ("Infobox").getText());
    EXPECT_EQ (handlerOf ("AmpSelect").getTextInterface()->getAllText(), TRANS ("Device Connection:"));
    EXPECT_TRUE (handlerOf ("btnSplit").getCurrentState().isChecked());
    EXPECT_FALSE (handlerOf ("btnStereo").getCurrentState().isChecked());
    bool logoTakesClicks = true, logoChildrenTakeClicks = true;
    child<juce::Component> ("Logo").getInterceptsMouseClicks (logoTakesClicks, logoChildrenTakeClicks);
    EXPECT_FALSE (logoTakesClicks);

    // The first slider is titled as its caption reads in each mode.
    click ("btnStereo");
    EXPECT_EQ (handlerOf ("Slider1").getTitle(), TRANS ("Sensitivity (dB)"));
    click ("btnSplit");
    EXPECT_EQ (handlerOf ("Slider1").getTitle(), TRANS ("Sensitivity Ch1 (dB)"));
}

TEST_F (PanelAccessTest, EveryActionOnTheSelectedModeButtonLeavesItSelected)
{
    showPanel ({ "TAVRIN" }, true);
    auto& split = handlerOf ("btnSplit");
    auto& stereo = handlerOf ("btnStereo");

    for (const auto type : { juce::AccessibilityActionType::toggle, juce::AccessibilityActionType::press })
    {
        SCOPED_TRACE ((int) type);
        const auto from = ports.sent.size();
        split.getActions().invoke (type);
        pump();

        EXPECT_TRUE (child<juce::Button> ("btnSplit").getToggleState());
        EXPECT_FALSE (child<juce::Button> ("btnStereo").getToggleState());
        EXPECT_TRUE (split.getCurrentState().isChecked());
        EXPECT_FALSE (stereo.getCurrentState().isChecked());
        // Nothing changes on the amplifier but a press sending the mode in force again.
        const auto sent = sentParameters (ports, from);
        EXPECT_TRUE (sent.isEmpty() || sent == "8=1 10=0 11=0") << sent;
    }

    // Pressing the other one selects it, as a click does.
    const auto from = ports.sent.size();
    stereo.getActions().invoke (juce::AccessibilityActionType::press);
    pump();
    EXPECT_TRUE (stereo.getCurrentState().isChecked());
    EXPECT_FALSE (split.getCurrentState().isChecked());
    EXPECT_EQ (sentParameters (ports, from), "8=1 10=0 11=0 8=0 9=0");
}

TEST_F (PanelAccessTest, OnlyOperableControlsTakeTheFocusAndEveryControlIsRead)
{
    showPanel ({ "TAVRIN" }, true);
    auto* panelHandler = panel->getAccessibilityHandler();
    ASSERT_NE (panelHandler, nullptr);

    juce::StringArray read, focusable;

    for (auto* handler : panelHandler->getChildren())
    {
        read.add (handler->getComponent().getName());

        if (handler->getCurrentState().isFocusable())
            focusable.add (handler->getComponent().getName());
    }

    read.sort (true);
    EXPECT_EQ (read.joinIntoString (", "),
               "AmpSelect, btnSplit, btnStereo, Device Select, Infobox, Logo, Refresh, Sensitivity Ch1 (dB), "
               "Sensitivity Ch2 (dB), Slider1, Slider2, Version");

    // In the order Tab visits them, and nothing else.
    juce::StringArray tabOrder;

    for (int i = 0; i < 6; ++i)
    {
        tab();
        tabOrder.add (focusedControl());
    }

    focusable.sort (false);
    tabOrder.sort (false);
    EXPECT_EQ (focusable, tabOrder);

    // A screen reader's request to focus a caption does not land there.
    tab();
    ASSERT_EQ (focusedControl(), "Device Select");

    for (const auto* name : { "AmpSelect", "Infobox", "Logo", "Version" })
    {
        SCOPED_TRACE (name);
        auto& handler = handlerOf (name);
        handler.grabFocus();
        pump();
        EXPECT_FALSE (handler.hasFocus (false));
        EXPECT_FALSE (child<juce::Component> (name).hasKeyboardFocus (true));
    }
}

TEST_F (PanelAccessTest, AValueSetThroughTheAccessibilityHandlerSendsAsADragDoes)
{
    showPanel ({ "TAVRIN" }, true);
    auto* value = handlerOf ("Slider1").getValueInterface();
    ASSERT_NE (value, nullptr);
    EXPECT_EQ (value->getRange().getMinimumValue(), 0.0);
    EXPECT_EQ (value->getRange().getMaximumValue(), 10.0);
    EXPECT_EQ (value->getRange().getInterval(), 1.0);

    auto from = ports.sent.size();
    value->setValue (6.0);
    EXPECT_EQ (sentBytes (ports, from).joinIntoString (" "), "B0 63 01 B0 62 0A B0 06 06");
    EXPECT_EQ (value->getCurrentValueAsString(), "6 dB");
    EXPECT_EQ (child<juce::Slider> ("Slider1").getTextFromValue (6.0), "6") << "the text box must keep the bare number";

    from = ports.sent.size();
    value->setValueAsString ("2 dB");
    value->setValue (2.0); // no change: nothing more goes out
    value->setValue (14.0);
    EXPECT_EQ (sentBytes (ports, from).joinIntoString (" "), "B0 06 02 B0 06 0A");
}

namespace
{
struct PendingCase
{
    const char* name;
    bool split;
    const char* slider;
    const char* typed;
    const char* sent; // wire bytes, once the edit is taken in
    const char* stored;
};

const PendingCase pendingCases[] = {
    { "the mix", false, "Slider1", "7", "B0 06 07", "VolumeMix=7 VolumeCh1=0 VolumeCh2=0 StereoMode=1" },
    { "channel 2",
      true,
      "Slider2",
      "3",
      "B0 06 03", // parameter 11 is still selected from the Split state
      "VolumeMix=0 VolumeCh1=0 VolumeCh2=3 StereoMode=0" },
    { "beyond the range", false, "Slider1", "12.6", "B0 06 0A", "VolumeMix=10 VolumeCh1=0 VolumeCh2=0 StereoMode=1" },
    { "refused text", false, "Slider1", "abc", "", "VolumeMix=0 VolumeCh1=0 VolumeCh2=0 StereoMode=1" },
};

/** A value typed into a slider's text box and not confirmed with Return. */
class PendingEditTest : public PanelAccessTest, public ::testing::WithParamInterface<PendingCase>
{
protected:
    void SetUp() override
    {
        PanelAccessTest::SetUp();
        const auto& c = GetParam();
        showPanel ({ "TAVRIN" }, c.split);
        sentBefore = ports.sent.size();

        const auto& slider = child<juce::Slider> (c.slider);
        clickAt (slider.getBounds().removeFromLeft (slider.getTextBoxWidth()).getCentre().toFloat());

        for (auto character : juce::String (c.typed))
            press (juce::KeyPress ((int) character, {}, character));

        editor = dynamic_cast<juce::TextEditor*> (juce::Component::getCurrentlyFocusedComponent());
    }

    /** What the next run would start from. */
    juce::String valuesInStore()
    {
        const auto values = AmplifierState::read (*store->getUserSettings());
        return "VolumeMix=" + juce::String (values.volumeMix) + " VolumeCh1=" + juce::String (values.volumeCh1)
               + " VolumeCh2=" + juce::String (values.volumeCh2) + " StereoMode=" + (values.stereoMode ? "1" : "0");
    }

    size_t sentBefore = 0;
    juce::TextEditor* editor = nullptr;
};
} // namespace

// The close button takes the edit in by taking the focus from the box; the
// window manager's close and the termination signals end the run without, and
// all of them destroy the panel.
TEST_P (PendingEditTest, TheEndOfTheRunTakesItIn)
{
    const auto& c = GetParam();
    ASSERT_NE (editor, nullptr) << "no text box open for editing";
    ASSERT_EQ (editor->getText(), juce::String (c.typed));
    EXPECT_TRUE (sentBytes (ports, sentBefore).isEmpty());

    panel.reset();

    EXPECT_EQ (sentBytes (ports, sentBefore).joinIntoString (" "), juce::String (c.sent));
    closeStore();
    openStore();
    EXPECT_EQ (valuesInStore(), juce::String (c.stored));
}

// After the display is lost nothing may ask the X server: the value is taken
// in while the box and the focus stay as they are.
TEST_P (PendingEditTest, TakingItInLeavesTheBoxAlone)
{
    const auto& c = GetParam();
    ASSERT_NE (editor, nullptr) << "no text box open for editing";
    const auto& slider = child<juce::Slider> (c.slider);
    const auto valueBefore = slider.getValue();

    panel->commitPendingEdit();

    EXPECT_EQ (sentBytes (ports, sentBefore).joinIntoString (" "), juce::String (c.sent));
    EXPECT_EQ (valuesInStore(), juce::String (c.stored));
    EXPECT_EQ (juce::Component::getCurrentlyFocusedComponent(), editor);
    EXPECT_EQ (editor->getText(), juce::String (c.typed));
    EXPECT_EQ (slider.getValue(), valueBefore);
}

INSTANTIATE_TEST_SUITE_P (Cases, PendingEditTest, ::testing::ValuesIn (pendingCases), testNameOf<PendingCase>);
