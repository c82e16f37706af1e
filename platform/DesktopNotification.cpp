/*
 * Sends one Notify call over a bus object that lives only as long as the function, and blocks the
 * calling thread until an answer, an error or the timeout. Only a reply makes the result true; a
 * missing bus, a message that cannot be built and an error reply all give false alike.
 */
#include "platform/DesktopNotification.h"

#if JUCE_LINUX || JUCE_BSD
#    include "platform/SessionBus.h"

bool DesktopNotification::show (const juce::String& summary, const juce::String& body)
{
    PrivateSessionBus bus;

    if (bus.get() == nullptr)
        return false;

    auto* call = dbus_message_new_method_call (
        "org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.Notifications", "Notify");
    auto delivered = false;

    if (call != nullptr)
    {
        // Notify (app_name s, replaces_id u, app_icon s, summary s, body s,
        //         actions as, hints a{sv}, expire_timeout i)
        const char* appName = "Tavrin Lumbrook";
        const char* icon = "com.dunmorvel.TavrinLumbrook";
        const auto* summaryText = summary.toRawUTF8();
        const auto* bodyText = body.toRawUTF8();
        // Zero replaces no earlier notification, so two calls show two.
        const dbus_uint32_t replaces = 0;
        // Minus one leaves the display time to the notification service.
        const dbus_int32_t timeout = -1;

        DBusMessageIter arguments, actions, hints;
        dbus_message_iter_init_append (call, &arguments);
        // The appends must keep the signature's order, susssasa{sv}i; the && chain stops at the
        // first that fails for want of memory. Both containers are closed empty, since the
        // arguments are required even with no actions or hints.
        auto built = dbus_message_iter_append_basic (&arguments, DBUS_TYPE_STRING, &appName)
                     && dbus_message_iter_append_basic (&arguments, DBUS_TYPE_UINT32, &replaces)
                     && dbus_message_iter_append_basic (&arguments, DBUS_TYPE_STRING, &icon)
                     && dbus_message_iter_append_basic (&arguments, DBUS_TYPE_STRING, &summaryText)
                     && dbus_message_iter_append_basic (&arguments, DBUS_TYPE_STRING, &bodyText)
                     && dbus_message_iter_open_container (&arguments, DBUS_TYPE_ARRAY, "s", &actions)
                     && dbus_message_iter_close_container (&arguments, &actions)
                     && dbus_message_iter_open_container (&arguments, DBUS_TYPE_ARRAY, "{sv}", &hints)
                     && dbus_message_iter_close_container (&arguments, &hints)
                     && dbus_message_iter_append_basic (&arguments, DBUS_TYPE_INT32, &timeout);

        if (built)
        {
            // Null after 1000 ms or on an error reply, so delivered stays false.
            if (auto* reply = dbus_connection_send_with_reply_and_block (bus.get(), call, 1000, bus.error()))
            {
                delivered = true;
                dbus_message_unref (reply);
            }
        }

        // Sending does not take over this reference, so it is dropped here whether or not the
        // message was sent.
        dbus_message_unref (call);
    }

    return delivered;
}

#else

bool DesktopNotification::show (const juce::String&, const juce::String&) { return false; }

#endif
