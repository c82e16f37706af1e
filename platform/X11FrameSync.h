#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

//==============================================================================
/**
    Tells a compositing window manager where each of a window's pictures begins
    and ends, where it asks for that (the extended _NET_WM_SYNC_REQUEST counter,
    with _NET_WM_FRAME_DRAWN in _NET_SUPPORTED, as mutter offers).

    mutter 43 in X11 mode reads a window's damage on one X connection and copies
    the window's pixels on another. When the window draws again after mutter has
    copied its pixels but before mutter's clearing of the damage reaches the
    server, the clearing takes the new drawing with it: no damage is reported,
    and the screen keeps the old picture until something else redraws that part
    (a mode button's new look, a title bar's active look, missing for good on a
    busy machine). JUCE 7.0.5 paints with one image put per rectangle, whenever
    it likes.

    While this object exists, the window's counter turns odd before the first
    put of a picture and even after its last, and the next picture waits until
    the window manager says it has drawn the last one (or 100 ms have passed):
    the window manager takes each picture whole, after its own clearing. Where
    the window manager offers no such thing, the object does nothing. On other
    systems it does nothing.

    It can go with a JUCE that speaks the protocol itself (or a mutter that
    orders its two connections); e2e.desktops under mutter tells.
*/
class X11FrameSync
{
public:
    /** `peer` must outlive this object. */
    explicit X11FrameSync (juce::ComponentPeer& peer);
    ~X11FrameSync();

private:
    struct Pimpl;
    std::unique_ptr<Pimpl> pimpl;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (X11FrameSync)
};
