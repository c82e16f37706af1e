#ifdef _WIN32
#    include <windows.h>
#endif

#include "platform/EndRequest.h"

#ifdef _WIN32

namespace
{
void CALLBACK eventSet (void* context, BOOLEAN)
{
    auto onRequest = *static_cast<std::weak_ptr<std::function<void()>>*> (context);
    // The object may be gone by the time the message thread gets here.
    juce::MessageManager::callAsync ([onRequest] {
        if (auto callback = onRequest.lock())
            (*callback)();
    });
}
} // namespace

EndRequest::EndRequest (const juce::String& name, std::function<void()> callback)
    : onRequest (std::make_shared<std::function<void()>> (std::move (callback))),
      forTheWait (onRequest)
{
    const auto fullName = "Local\\" + name;
    event = ::CreateEventW (nullptr, TRUE, FALSE, fullName.toWideCharPointer());

    if (event == nullptr)
        return;

    // Left set by a request to an earlier copy that was ending as this one started.
    ::ResetEvent (event);

    static_assert (sizeof (HANDLE) == sizeof (void*));
    HANDLE handle = nullptr;

    if (::RegisterWaitForSingleObject (&handle, event, eventSet, &forTheWait, INFINITE, WT_EXECUTEONLYONCE))
        wait = handle;
}

EndRequest::~EndRequest()
{
    // Returns once a callback that has begun has ended: none reads forTheWait after.
    if (wait != nullptr)
        ::UnregisterWaitEx (wait, INVALID_HANDLE_VALUE);

    if (event != nullptr)
        ::CloseHandle (event);
}

#else

EndRequest::EndRequest (const juce::String&, std::function<void()> callback)
    : onRequest (std::make_shared<std::function<void()>> (std::move (callback)))
{}

EndRequest::~EndRequest() = default;

#endif
