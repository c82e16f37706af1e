// The framework's X headers, its X connection and its Xlib functions.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "platform/X11FrameSync.h"

#include "platform/X11Desktop.h"

#if (JUCE_LINUX || JUCE_BSD) && JUCE_USE_XSHM
#    include <X11/extensions/sync.h>

#    include <algorithm>
#    include <vector>

// Xlib's hook for extensions: it calls a function of ours for every client
// message it takes off the connection. (Included last: it defines min and max.)
#    include <X11/Xlibint.h>
#    undef min
#    undef max

namespace
{
using WireToEvent = Bool (*) (Display*, XEvent*, xEvent*);

// A window whose pictures are marked (X11FrameSync's own part).
struct SyncedWindow
{
    explicit SyncedWindow (::Window w)
        : window (w)
    {}

    virtual ~SyncedWindow() = default;
    virtual void beforePut() = 0;
    virtual void noteMessage (const XClientMessageEvent&) = 0;

    const ::Window window;
};

// The framework draws every picture with one of its two image puts, which it
// calls through its table of Xlib functions: both are replaced there, once, by
// ones that first tell the window a picture is being drawn. Everything here runs
// on the message thread, where the framework paints and reads its events (the
// client message hook too, inside Xlib, with its lock held).
struct Windows
{
    std::vector<SyncedWindow*> synced;
    Display* hookedDisplay = nullptr;
    WireToEvent previousClientMessage = nullptr;
};

Windows& windows()
{
    static Windows w;
    return w;
}

} // namespace

struct X11FrameSync::Pimpl : public SyncedWindow, private juce::AsyncUpdater, private juce::Timer
{
    Pimpl (juce::ComponentPeer& p, Display* d)
        : SyncedWindow ((::Window) p.getNativeHandle()),
          peer (p),
          display (d),
          frameDrawn (XInternAtom (d, "_NET_WM_FRAME_DRAWN", False)),
          protocols (XInternAtom (d, "WM_PROTOCOLS", False)),
          syncRequest (XInternAtom (d, "_NET_WM_SYNC_REQUEST", False))
    {
        XSyncValue zero;
        XSyncIntToValue (&zero, 0);
        basicCounter = XSyncCreateCounter (display, zero);
        counter = XSyncCreateCounter (display, zero);

        // The second counter is the extended one, which marks pictures.
        const long counters[] { (long) basicCounter, (long) counter };
        XChangeProperty (display,
                         window,
                         XInternAtom (display, "_NET_WM_SYNC_REQUEST_COUNTER", False),
                         XA_CARDINAL,
                         32,
                         PropModeReplace,
                         reinterpret_cast<const unsigned char*> (counters),
                         2);

        Atom* listed = nullptr;
        int count = 0;
        std::vector<Atom> wanted;

        if (XGetWMProtocols (display, window, &listed, &count) != 0 && listed != nullptr)
        {
            wanted.assign (listed, listed + count);
            XFree (listed);
        }

        if (std::find (wanted.begin(), wanted.end(), syncRequest) == wanted.end())
            wanted.push_back (syncRequest);

        XSetWMProtocols (display, window, wanted.data(), (int) wanted.size());
    }

    ~Pimpl() override
    {
        cancelPendingUpdate();
        pictureMayFollow();

        XDeleteProperty (display, window, XInternAtom (display, "_NET_WM_SYNC_REQUEST_COUNTER", False));
        XSyncDestroyCounter (display, counter);
        XSyncDestroyCounter (display, basicCounter);
    }

    // Before each of the window's puts: the first of a picture makes the counter
    // odd. The picture ends once the framework is done putting it (the update).
    void beforePut() override
    {
        if (pictureOpen)
            return;

        pictureOpen = true;
        serial = (serial + 1) | 1;
        setCounter (serial);
        triggerAsyncUpdate();
    }

    // From the client message hook, inside Xlib: Xlib is not called here.
    void noteMessage (const XClientMessageEvent& message) override
    {
        if (message.format != 32)
            return;

        if (message.message_type == frameDrawn)
        {
            // The counter's value at the end of the picture it drew.
            drawn = std::max (drawn, valueOf (message.data.l[0], message.data.l[1]));
            triggerAsyncUpdate();
        }
        else if (message.message_type == protocols && (Atom) message.data.l[0] == syncRequest)
        {
            // The value the counter is to reach once the window has answered the
            // window manager's next change of its size.
            requested = valueOf (message.data.l[2], message.data.l[3]);
            syncRequested = true;
            triggerAsyncUpdate();
        }
    }

    void handleAsyncUpdate() override
    {
        if (pictureOpen)
        {
            pictureOpen = false;
            serial = std::max (serial + 1, requested);
            serial += serial % 2;

            {
                juce::XWindowSystemUtilities::ScopedXLock lock;
                setCounter (serial);
                XFlush (display);
            }

            // The next picture waits, as for the framework's own puts to finish,
            // until the window manager's word or the timer ends the wait.
            if (! waitingForDrawn())
                juce::XWindowSystem::getInstance()->addPendingPaintForWindow (window);

            startTimer (100);
        }

        // Only the word on the last picture ends the wait (not a late one on an
        // earlier picture, whose wait ran out).
        if (waitingForDrawn() && drawn >= serial)
            pictureMayFollow();

        // A window manager's change of size waits for the picture that answers it.
        if (std::exchange (syncRequested, false) && ! waitingForDrawn())
            peer.repaint (peer.getBounds().withZeroOrigin());
    }

    // No word from the window manager (the window is not shown, or it is busy):
    // the next picture goes ahead all the same.
    void timerCallback() override { pictureMayFollow(); }

    bool waitingForDrawn() const { return isTimerRunning(); }

    void pictureMayFollow()
    {
        if (! waitingForDrawn())
            return;

        stopTimer();
        juce::XWindowSystem::getInstance()->removePendingPaintForWindow (window);
    }

    static juce::int64 valueOf (long low, long high)
    {
        return (juce::int64) (((juce::uint64) (unsigned long) high << 32) | (juce::uint64) (unsigned int) low);
    }

    void setCounter (juce::int64 value)
    {
        XSyncValue v;
        XSyncIntsToValue (&v, (unsigned int) (value & 0xffffffff), (int) (value >> 32));
        XSyncSetCounter (display, counter, v);
    }

    juce::ComponentPeer& peer;
    Display* const display;
    const Atom frameDrawn, protocols, syncRequest;
    XSyncCounter basicCounter = None, counter = None;
    juce::int64 serial = 0, requested = 0, drawn = 0;
    bool pictureOpen = false, syncRequested = false;
};

namespace
{
SyncedWindow* syncFor (Drawable drawable)
{
    for (auto* p : windows().synced)
        if (p->window == drawable)
            return p;

    return nullptr;
}

// One of the framework's image puts, which first tells the window that a
// picture is being drawn.
template <typename Return, typename... Rest>
struct MarkedPut
{
    using Put = Return (*) (Display*, Drawable, Rest...);
    static inline Put previous = nullptr;

    static Return put (Display* d, Drawable drawable, Rest... rest)
    {
        if (auto* p = syncFor (drawable))
            p->beforePut();

        return previous (d, drawable, rest...);
    }
};

using MarkedShmPut = MarkedPut<Bool, GC, XImage*, int, int, int, int, unsigned int, unsigned int, bool>;
using MarkedPlainPut = MarkedPut<void, GC, XImage*, int, int, int, int, unsigned int, unsigned int>;

// Called by Xlib with its lock held.
Bool clientMessageQueued (Display* d, XEvent* event, xEvent* wire)
{
    const auto kept = windows().previousClientMessage (d, event, wire);

    if (event->type == ClientMessage)
        if (auto* p = syncFor (event->xclient.window))
            p->noteMessage (event->xclient);

    return kept;
}

// With Xlib's lock held. Installed once and never taken out, as XEventWakeUp's.
void installHooks (Display* display)
{
    auto& w = windows();

    if (MarkedShmPut::previous == nullptr)
    {
        auto* symbols = juce::X11Symbols::getInstance();
        MarkedShmPut::previous = std::exchange (symbols->xShmPutImage, MarkedShmPut::put);
        MarkedPlainPut::previous = std::exchange (symbols->xPutImage, MarkedPlainPut::put);
    }

    if (w.hookedDisplay != display)
    {
        w.hookedDisplay = display;
        w.previousClientMessage = XESetWireToEvent (display, ClientMessage, clientMessageQueued);
    }
}
} // namespace

X11FrameSync::X11FrameSync (juce::ComponentPeer& peer)
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;

    if (display == nullptr || peer.getNativeHandle() == nullptr
        || ! X11Desktop::windowManagerOffers ("_NET_WM_FRAME_DRAWN"))
        return;

    juce::XWindowSystemUtilities::ScopedXLock lock;
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;

    if (! XSyncQueryExtension (display, &eventBase, &errorBase) || ! XSyncInitialize (display, &major, &minor))
        return;

    installHooks (display);
    pimpl = std::make_unique<Pimpl> (peer, display);
    windows().synced.push_back (pimpl.get());
}

X11FrameSync::~X11FrameSync()
{
    if (pimpl == nullptr)
        return;

    juce::XWindowSystemUtilities::ScopedXLock lock;
    auto& synced = windows().synced;
    synced.erase (std::remove (synced.begin(), synced.end(), pimpl.get()), synced.end());
    pimpl.reset();
}

#else

struct X11FrameSync::Pimpl
{};

X11FrameSync::X11FrameSync (juce::ComponentPeer&) {}

X11FrameSync::~X11FrameSync() = default;

#endif
