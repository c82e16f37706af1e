#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

//==============================================================================
/**
    Paints the program's windows on a timer where the display's vertical blank
    never comes.

    JUCE 7.0.5 on Windows paints nothing when a component asks for a repaint: the
    window only collects the area, and hands it to Windows when a thread that
    waits for the display's vertical blank (DXGI's WaitForVBlank) wakes it. Where
    that wait always fails (Wine does not implement it) or the window's display
    has no DXGI output, no window changes after its first picture.

    While this object exists it listens for the vertical blank on `window`, which
    must be shown already. If none has come a quarter of a second later, the
    pending repaints of every window of the program are painted on a timer at the
    display's rate, until a vertical blank comes after all. Windows that are not
    opaque are left out: the framework would paint them whole at every tick (the
    main window's drop shadow is four; under Wine it is then not drawn). Once a
    vertical blank has come it stops listening and adds nothing: no timer, no
    wake-up. On other systems it does nothing.

    It decides by what happens, not by asking whether this is Wine: a display
    whose vertical blank works gives the first within a few milliseconds.

    It can go with a JUCE that paints without a vertical blank (8.0.13 and later
    do under Wine): windows.e2e.keyboard, which waits for the focus ring to be
    drawn, fails without it under Wine on 7.0.5.
*/
class VBlankRepaintFallback : private juce::ComponentPeer::VBlankListener,
                              private juce::ComponentListener,
                              private juce::Timer
{
public:
    explicit VBlankRepaintFallback (juce::Component& window);
    ~VBlankRepaintFallback() override;

    /** True while no vertical blank has come, and repaints are painted on the timer. */
    bool isPaintingOnTimer() const noexcept { return paintingOnTimer; }

    /** True while it listens for the vertical blank: until one has come. */
    bool isListening() const noexcept { return listenedPeer != nullptr; }

private:
    void onVBlank() override;
    void componentParentHierarchyChanged (juce::Component&) override;
    void timerCallback() override;

    void listenToCurrentPeer();
    void stopListening();

    juce::Component::SafePointer<juce::Component> window;
    juce::ComponentPeer* listenedPeer = nullptr;
    bool paintingOnTimer = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VBlankRepaintFallback)
};
