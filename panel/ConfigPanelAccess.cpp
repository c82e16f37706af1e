/*
 * Gives the panel its keyboard control: the Tab order, keys that work the buttons and the port
 * box, and a ring drawn round the focused control. A key pressed in a control first passes the
 * panel's listener, which turns the ring on and lets the key go on; if the control leaves it
 * unused, it climbs to the panel's own keyPressed. A mouse press turns the ring off. Tab and the
 * ring both rely on getFocusOrder, so they agree on what can be focused. The setup dereferences
 * the controls, so they must exist before it runs.
 */
#include "panel/ConfigPanel.h"

namespace
{
constexpr float focusRingThickness = 2.0f;
constexpr float focusRingGap = 1.5f;
constexpr float focusRingCorner = 4.0f;
} // namespace

//==============================================================================
void ConfigPanel::setUpKeyboardAndAccessibility()
{
    // The panel takes the window's focus itself, so that the first Tab lands on
    // the first control rather than focus starting on one unseen.
    setWantsKeyboardFocus (true);
    setFocusContainerType (FocusContainerType::keyboardFocusContainer);
    // With true, presses on nested children arrive too, so a click on a control also reaches
    // mouseDown and hides the ring.
    addMouseListener (this, true);

    int order = 0;

    for (auto* control : { static_cast<juce::Component*> (deviceSelect.get()),
                           static_cast<juce::Component*> (Refresh.get()),
                           static_cast<juce::Component*> (btnStereo.get()),
                           static_cast<juce::Component*> (btnSplit.get()),
                           static_cast<juce::Component*> (Slider1.get()),
                           static_cast<juce::Component*> (Slider2.get()) })
    {
        // Counts from 1, as JUCE takes 0 to mean that no explicit order is set.
        control->setExplicitFocusOrder (++order);
        control->addKeyListener (this);
    }

    Infobox->setWantsKeyboardFocus (false);

    // Screen readers name the group the controls are in.
    setTitle (TRANS ("Amplifier routing"));
    deviceSelect->setTitle (TRANS ("MIDI output port"));
    Refresh->setTitle (TRANS ("Refresh the port list"));
    btnStereo->setTitle (btnStereo->getButtonText());
    btnSplit->setTitle (btnSplit->getButtonText());
    Slider1->setCaption (sensitivityLabel1.get());
    Slider2->setCaption (sensitivityLabel2.get());
}

std::vector<juce::Component*> ConfigPanel::getFocusOrder()
{
    // The traverser leaves out hidden and disabled components, so the second slider drops out of
    // the order while stereo mode hides it.
    auto order = createKeyboardFocusTraverser()->getAllComponents (this);

    // A slider's text box can take the focus for typing, but Tab stops at the
    // slider as a whole.
    order.erase (
        std::remove_if (order.begin(), order.end(), [this] (auto* c) { return c->getParentComponent() != this; }),
        order.end());
    return order;
}

void ConfigPanel::setShowsFocusRing (bool shouldShow)
{
    if (showsFocusRing != shouldShow)
    {
        showsFocusRing = shouldShow;
        repaint();
    }
}

//==============================================================================
bool ConfigPanel::keyPressed (const juce::KeyPress& key)
{
    setShowsFocusRing (true);

    const auto mods = key.getModifiers();

    if (key.getKeyCode() == juce::KeyPress::tabKey && ! (mods.isCtrlDown() || mods.isAltDown()))
    {
        const auto order = getFocusOrder();

        if (order.empty())
            return true;

        const auto forwards = ! mods.isShiftDown();
        // Passing true counts focus held by a child, so Tab pressed in a slider's text box moves
        // on from that slider.
        const auto current =
            std::find_if (order.begin(), order.end(), [] (auto* c) { return c->hasKeyboardFocus (true); });

        auto* next = forwards ? order.front() : order.back();

        if (current != order.end())
        {
            const auto index = (size_t) std::distance (order.begin(), current);
            // Going back adds size - 1, as subtracting 1 from the unsigned index 0 would wrap.
            // With six controls, Shift+Tab at index 0 gives (0 + 5) % 6 = 5, and Tab at index 5
            // gives 6 % 6 = 0.
            next = order[(index + (forwards ? 1 : order.size() - 1)) % order.size()];
        }

        // The panel hears of focus entering or leaving it, not of focus moving
        // between its controls, so the ring is redrawn here.
        next->grabKeyboardFocus();
        repaint();
        return true;
    }

    auto* focused = getCurrentlyFocusedComponent();

    if (key == juce::KeyPress::spaceKey)
    {
        for (auto* button : { static_cast<juce::Button*> (btnStereo.get()),
                              static_cast<juce::Button*> (btnSplit.get()),
                              static_cast<juce::Button*> (Refresh.get()) })
        {
            if (focused == button)
            {
                // The click is posted as a message, so buttonClicked runs after this key has been
                // handled.
                button->triggerClick();
                return true;
            }
        }
    }

    if (focused == deviceSelect.get()
        && (key == juce::KeyPress::spaceKey
            || (key.getKeyCode() == juce::KeyPress::downKey && mods.isAltDown() && ! mods.isCtrlDown())))
    {
        deviceSelect->showPopup();
        return true;
    }

    return false;
}

bool ConfigPanel::keyPressed (const juce::KeyPress&, juce::Component*)
{
    // Sees the keys that a focused control uses itself, before it does.
    setShowsFocusRing (true);
    return false;
}

void ConfigPanel::mouseDown (const juce::MouseEvent&) { setShowsFocusRing (false); }

void ConfigPanel::focusGained (FocusChangeType) { repaint(); }
void ConfigPanel::focusLost (FocusChangeType) { repaint(); }
void ConfigPanel::focusOfChildComponentChanged (FocusChangeType) { repaint(); }

void ConfigPanel::paintOverChildren (juce::Graphics& g)
{
    if (! showsFocusRing)
        return;

    for (auto* control : getFocusOrder())
    {
        if (control->hasKeyboardFocus (true))
        {
            g.setColour (btnStereo->findColour (juce::TextButton::buttonOnColourId));
            // The stroke is centred on its outline, hence half the thickness: 1.5 + 2 / 2 = 2.5
            // outwards leaves a clear gap of 1.5 round the control.
            g.drawRoundedRectangle (control->getBounds().toFloat().expanded (focusRingGap + focusRingThickness / 2),
                                    focusRingCorner,
                                    focusRingThickness);
            return;
        }
    }
}
