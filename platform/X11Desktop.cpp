/*
 * Reads and changes window state through the X server, over the framework's own display
 * connection. The public methods fetch that display, give a neutral answer if there is none, and
 * hold the framework's X lock around their Xlib calls. State is read from window properties by
 * readLongs(), where an empty result covers both a missing and a mistyped property. Requests go
 * through sendToWindowManager() as messages to the root window; the window manager acts on them
 * later, or not at all, so a true result means only that the request was sent.
 */
#include "platform/X11Desktop.h"

#if JUCE_LINUX || JUCE_BSD
#    include <X11/Xatom.h>
#    include <X11/Xlib.h>
#    include <X11/Xutil.h>

#    include <juce_gui_basics/native/x11/juce_linux_XWindowSystem.h>

#    include <unistd.h>

#    include <vector>

namespace
{
// Does not create the window system just to ask for its display. The connection belongs to the
// framework and must not be closed here.
Display* frameworkDisplay()
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    return windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
}

// False makes the server create an unknown name, so a hint nobody has used gives a new atom that
// is in no list, rather than None.
Atom atom (Display* display, const char* name) { return XInternAtom (display, name, False); }

// A property of 32-bit items (which Xlib hands over as longs).
std::vector<long> readLongs (Display* display, ::Window window, const char* name, Atom type, long offset, long count)
{
    Atom actualType = None;
    int actualFormat = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<long> values;

    // The offset and count are in 32-bit units, so they can be given directly as item numbers.
    if (XGetWindowProperty (display,
                            window,
                            atom (display, name),
                            offset,
                            count,
                            False,
                            type,
                            &actualType,
                            &actualFormat,
                            &items,
                            &after,
                            &data)
            == Success
        && data != nullptr)
    {
        // For a missing property the actual type is None, and for one of another type it is that
        // type; both leave the result empty.
        if (actualType == type && actualFormat == 32)
        {
            // Xlib stores each 32-bit item in a long, which takes 8 bytes on 64-bit Linux, so
            // reading the data as 32-bit integers would give wrong values.
            const auto* longs = reinterpret_cast<const long*> (data);
            values.assign (longs, longs + items);
        }

        XFree (data);
    }

    return values;
}

::Window windowOf (juce::ComponentPeer& peer)
{
    return (::Window) reinterpret_cast<juce::pointer_sized_uint> (peer.getNativeHandle());
}

// EWMH: a client message to the root window, on behalf of `window`, for the window manager.
void sendToWindowManager (Display* display, ::Window window, const char* message, std::initializer_list<long> data)
{
    // Zeroed, so items the caller leaves out are sent as 0. The message has room for five longs,
    // and data must not hold more.
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = atom (display, message);
    event.xclient.format = 32;

    int i = 0;
    for (const auto value : data)
        event.xclient.data.l[i++] = value;

    XSendEvent (display, DefaultRootWindow (display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
}

// The time of the user's action that started this process: the launcher's
// startup notification carries it ("..._TIME<n>"); else the X server's time now,
// read off a property change on a window of our own.
Time startTime (Display* display)
{
    const auto startupId = juce::SystemStats::getEnvironmentVariable ("DESKTOP_STARTUP_ID", {});
    const auto marker = startupId.lastIndexOf ("_TIME");

    // For example, "panel_TIME48213" gives 48213; the 5 skips "_TIME". An empty tail passes
    // containsOnly() but reads as 0, which the second test turns away.
    if (marker >= 0 && startupId.substring (marker + 5).containsOnly ("0123456789"))
        if (const auto time = startupId.substring (marker + 5).getLargeIntValue(); time > 0)
            return (Time) time;

    // The probe is never mapped, so nothing shows. Its event mask has to be set before the
    // property changes, or XWindowEvent below would wait for an event that was never sent.
    XSetWindowAttributes attributes {};
    attributes.event_mask = PropertyChangeMask;
    const auto probe = XCreateWindow (
        display, DefaultRootWindow (display), -1, -1, 1, 1, 0, 0, InputOnly, nullptr, CWEventMask, &attributes);
    const auto name = atom (display, "WM_NAME");
    // Appending zero bytes leaves the property's content alone, yet the server still reports a
    // change and stamps it with its time.
    XChangeProperty (display, probe, name, XA_STRING, 8, PropModeAppend, nullptr, 0);

    XEvent event {};
    XWindowEvent (display, probe, PropertyChangeMask, &event);
    XDestroyWindow (display, probe);
    return event.xproperty.time;
}
} // namespace

// Sets the window's icons first, then its title as UTF-8. Decoding happens outside the X lock,
// which is taken anew for each icon, so the framework's other X work is not held up by it.
void X11Desktop::setIdentity (juce::ComponentPeer& peer, const juce::String& title, const std::vector<IconFile>& icons)
{
    auto* display = frameworkDisplay();

    if (display == nullptr)
        return;

    const auto window = windowOf (peer);
    const auto* utf8 = title.toRawUTF8();
    const auto utf8Length = (int) title.getNumBytesAsUTF8();

    // _NET_WM_ICON: for each size its width, its height, then its rows of
    // non-premultiplied ARGB. Appended one size at a time, so that only one
    // decoded image and its copy are held at once.
    auto mode = PropModeReplace;

    for (const auto& file : icons)
    {
        const auto image = juce::ImageFileFormat::loadFrom (file.data, file.size);

        // An image that cannot be decoded is skipped with mode unchanged, so the first good one
        // still replaces the old icons. If none is good, the old icons stay.
        if (! image.isValid())
            continue;

        // Format 32 wants longs here too. A 16 by 16 image makes 2 + 256 = 258 items.
        std::vector<unsigned long> icon { (unsigned long) image.getWidth(), (unsigned long) image.getHeight() };
        icon.reserve (icon.size() + (size_t) (image.getWidth() * image.getHeight()));

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                icon.push_back ((unsigned long) image.getPixelAt (x, y).getARGB());

        juce::XWindowSystemUtilities::ScopedXLock lock;
        XChangeProperty (display,
                         window,
                         atom (display, "_NET_WM_ICON"),
                         XA_CARDINAL,
                         32,
                         mode,
                         reinterpret_cast<const unsigned char*> (icon.data()),
                         (int) icon.size());
        mode = PropModeAppend;
    }

    juce::XWindowSystemUtilities::ScopedXLock lock;

    for (const auto* property : { "_NET_WM_NAME", "_NET_WM_ICON_NAME" })
        XChangeProperty (display,
                         window,
                         atom (display, property),
                         atom (display, "UTF8_STRING"),
                         8,
                         PropModeReplace,
                         reinterpret_cast<const unsigned char*> (utf8),
                         utf8Length);

    // Xlib buffers requests; without the flush the changes could wait until something else sends
    // the buffer.
    XFlush (display);
}

// Gives the part of the primary display that panels and docks leave free, in logical coordinates,
// or nothing if the window manager publishes no usable area.
std::optional<juce::Rectangle<int>> X11Desktop::getMainDisplayWorkArea()
{
    auto* display = frameworkDisplay();
    const auto* main = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();

    if (display == nullptr || main == nullptr)
        return {};

    std::vector<long> area;

    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        const auto root = DefaultRootWindow (display);
        // One area per virtual desktop, four items each.
        const auto current = readLongs (display, root, "_NET_CURRENT_DESKTOP", XA_CARDINAL, 0, 1);
        // Desktop 2 starts at item 8, so items 8 to 11 are read. Without a current desktop the
        // first is used.
        area = readLongs (display, root, "_NET_WORKAREA", XA_CARDINAL, 4 * (current.empty() ? 0 : current[0]), 4);

        // The list may be shorter than the current desktop's number needs; the first area then
        // serves instead.
        if (area.size() < 4 && ! current.empty())
            area = readLongs (display, root, "_NET_WORKAREA", XA_CARDINAL, 0, 4);
    }

    if (area.size() < 4)
        return {};

    const auto& displays = juce::Desktop::getInstance().getDisplays();
    const juce::Rectangle<int> workArea ((int) area[0], (int) area[1], (int) area[2], (int) area[3]);
    // The published area can span several monitors, so it is cut to the primary one. With two 1920
    // by 1080 displays side by side, an area of 3840 by 1050 at (0, 30) becomes 1920 by 1050 at
    // (0, 30). Both rectangles must be in physical pixels here; only the result is converted to
    // logical ones.
    const auto usable = workArea.getIntersection (displays.logicalToPhysical (main->totalArea, main));

    if (usable.isEmpty())
        return {};

    return displays.physicalToLogical (usable, main);
}

// One of the three states is enough, so a window maximised in a single direction counts as well.
bool X11Desktop::isInSizeImposingState (juce::ComponentPeer& peer)
{
    auto* display = frameworkDisplay();

    if (display == nullptr)
        return false;

    juce::XWindowSystemUtilities::ScopedXLock lock;
    const auto states = readLongs (display, windowOf (peer), "_NET_WM_STATE", XA_ATOM, 0, 64);

    for (const auto* name :
         { "_NET_WM_STATE_FULLSCREEN", "_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ" })
        if (std::find (states.begin(), states.end(), (long) atom (display, name)) != states.end())
            return true;

    return false;
}

// One message can name at most two states, so the three take two messages. Removing a state that
// is not set changes nothing, so the current ones are not read first. The window may still have
// its old size on return.
void X11Desktop::leaveSizeImposingStates (juce::ComponentPeer& peer)
{
    auto* display = frameworkDisplay();

    if (display == nullptr)
        return;

    juce::XWindowSystemUtilities::ScopedXLock lock;
    const auto window = windowOf (peer);
    // _NET_WM_STATE: action 0 removes; source 1 is an application.
    sendToWindowManager (
        display, window, "_NET_WM_STATE", { 0, (long) atom (display, "_NET_WM_STATE_FULLSCREEN"), 0, 1 });
    sendToWindowManager (display,
                         window,
                         "_NET_WM_STATE",
                         { 0,
                           (long) atom (display, "_NET_WM_STATE_MAXIMIZED_VERT"),
                           (long) atom (display, "_NET_WM_STATE_MAXIMIZED_HORZ"),
                           1 });
    XFlush (display);
}

// Looks the hint up in the list the window manager keeps on the root window. If there is no such
// list, the answer is false.
bool X11Desktop::windowManagerOffers (const char* hint)
{
    auto* display = frameworkDisplay();

    if (display == nullptr)
        return false;

    juce::XWindowSystemUtilities::ScopedXLock lock;
    const auto supported = readLongs (display, DefaultRootWindow (display), "_NET_SUPPORTED", XA_ATOM, 0, 1024);
    return std::find (supported.begin(), supported.end(), (long) atom (display, hint)) != supported.end();
}

bool X11Desktop::startWindowManagerMove (juce::ComponentPeer& peer, juce::Point<int> screenPosition)
{
    auto* display = frameworkDisplay();

    if (display == nullptr)
        return false;

    // The message carries root window coordinates, which are physical pixels, while the caller
    // gives logical ones.
    const auto pointer = juce::Desktop::getInstance().getDisplays().logicalToPhysical (screenPosition);

    // Asked before the pointer is released, so a false result leaves the grab as it was. The call
    // takes and releases the X lock itself.
    if (! windowManagerOffers ("_NET_WM_MOVERESIZE"))
        return false;

    juce::XWindowSystemUtilities::ScopedXLock lock;

    // The press's implicit grab is let go, so that the window manager can take the pointer.
    XUngrabPointer (display, CurrentTime);
    // _NET_WM_MOVERESIZE: the pointer's root position, direction 8 (a move by
    // the pointer), button 1, source 1 (an application).
    sendToWindowManager (display, windowOf (peer), "_NET_WM_MOVERESIZE", { pointer.x, pointer.y, 8, 1, 1 });
    XFlush (display);
    return true;
}

// Asks the window manager to activate the first listed window of the given class that is not this
// process's own. False means no such window was found or there is no display.
bool X11Desktop::bringToFront (const juce::String& windowClass)
{
    auto* display = frameworkDisplay();

    if (display == nullptr)
        return false;

    juce::XWindowSystemUtilities::ScopedXLock lock;
    const auto root = DefaultRootWindow (display);
    const auto clients = readLongs (display, root, "_NET_CLIENT_LIST", XA_WINDOW, 0, 4096);

    for (const auto client : clients)
    {
        const auto window = (::Window) client;
        const auto pid = readLongs (display, window, "_NET_WM_PID", XA_CARDINAL, 0, 1);

        // Skips our own windows, which may have the same class. A window that names no process
        // stays a candidate.
        if (! pid.empty() && pid[0] == (long) ::getpid())
            continue;

        XClassHint hint {};

        if (XGetClassHint (display, window, &hint) == 0)
            continue;

        // Compared before the strings are freed, since both belong to us once XGetClassHint
        // succeeds.
        const auto matches = hint.res_class != nullptr && windowClass == juce::String::fromUTF8 (hint.res_class);
        XFree (hint.res_name);
        XFree (hint.res_class);

        if (! matches)
            continue;

        // _NET_ACTIVE_WINDOW: source 2 is a pager or launcher acting for the user,
        // with the time of the user's action; the window manager restores a
        // minimised window, raises and focuses it.
        sendToWindowManager (display, window, "_NET_ACTIVE_WINDOW", { 2, (long) startTime (display), 0 });
        // Waits until the server has handled the message, so it is not lost if the process ends
        // right afterwards.
        XSync (display, False);
        return true;
    }

    return false;
}

#else

// Without X11 the answers are those given above when there is no display.
void X11Desktop::setIdentity (juce::ComponentPeer&, const juce::String&, const std::vector<IconFile>&) {}

std::optional<juce::Rectangle<int>> X11Desktop::getMainDisplayWorkArea() { return {}; }

bool X11Desktop::isInSizeImposingState (juce::ComponentPeer&) { return false; }

void X11Desktop::leaveSizeImposingStates (juce::ComponentPeer&) {}

bool X11Desktop::windowManagerOffers (const char*) { return false; }

bool X11Desktop::startWindowManagerMove (juce::ComponentPeer&, juce::Point<int>) { return false; }

bool X11Desktop::bringToFront (const juce::String&) { return false; }

#endif
