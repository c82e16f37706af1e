// A stand-in for a desktop's notification service, for the end-to-end tests:
// it owns org.freedesktop.Notifications on the session bus, runs the command
// it is given, answers each Notify as a service does (with a new id), printing
// "notify SUMMARY | BODY" on standard output, and ends with the command's exit
// status once the command has ended and no call is left unanswered.
//
//     tavrin-fake-notifications COMMAND [ARGUMENT...]

#include <dbus/dbus.h>

#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf (stderr, "usage: %s COMMAND [ARGUMENT...]\n", argv[0]);
        return 2;
    }

    DBusError error;
    dbus_error_init (&error);
    auto* bus = dbus_bus_get (DBUS_BUS_SESSION, &error);

    if (bus == nullptr
        || dbus_bus_request_name (bus, "org.freedesktop.Notifications", DBUS_NAME_FLAG_DO_NOT_QUEUE, &error)
               != DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER)
    {
        std::fprintf (stderr,
                      "cannot own org.freedesktop.Notifications: %s\n",
                      dbus_error_is_set (&error) ? error.message : "taken");
        return 2;
    }

    const auto child = ::fork();

    if (child == 0)
    {
        ::execvp (argv[1], argv + 1);
        ::_exit (127);
    }

    dbus_uint32_t nextId = 1;
    int status = 0;
    auto ended = false;

    for (;;)
    {
        dbus_connection_read_write (bus, 100);

        while (auto* message = dbus_connection_pop_message (bus))
        {
            if (dbus_message_is_method_call (message, "org.freedesktop.Notifications", "Notify"))
            {
                const char *app = "", *icon = "", *summary = "", *body = "";
                dbus_uint32_t replaces = 0;
                dbus_message_get_args (message,
                                       nullptr,
                                       DBUS_TYPE_STRING,
                                       &app,
                                       DBUS_TYPE_UINT32,
                                       &replaces,
                                       DBUS_TYPE_STRING,
                                       &icon,
                                       DBUS_TYPE_STRING,
                                       &summary,
                                       DBUS_TYPE_STRING,
                                       &body,
                                       DBUS_TYPE_INVALID);
                std::printf ("notify %s | %s\n", summary, body);
                std::fflush (stdout);

                if (auto* reply = dbus_message_new_method_return (message))
                {
                    const auto id = nextId++;
                    dbus_message_append_args (reply, DBUS_TYPE_UINT32, &id, DBUS_TYPE_INVALID);
                    dbus_connection_send (bus, reply, nullptr);
                    dbus_connection_flush (bus);
                    dbus_message_unref (reply);
                }
            }

            dbus_message_unref (message);
        }

        if (ended)
            break;

        // One more round after the command ends answers a call it left behind.
        ended = ::waitpid (child, &status, WNOHANG) == child;
    }

    return WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
}
