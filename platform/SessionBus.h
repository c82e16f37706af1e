#pragma once

#include <dbus/dbus.h>

#include <cstdlib>

//==============================================================================
/**
    A connection of its own to the session bus, for one short exchange, closed
    again when it goes: the process runs on after it, and the bus's shared
    connection can never be closed. Where no session bus is named in the
    environment there is no connection at all (libdbus would otherwise start a
    bus of its own for an X display).
*/
class PrivateSessionBus
{
public:
    PrivateSessionBus()
    {
        dbus_error_init (&lastError);

        if (std::getenv ("DBUS_SESSION_BUS_ADDRESS") == nullptr)
            return;

        connection = dbus_bus_get_private (DBUS_BUS_SESSION, &lastError);
        dbus_error_free (&lastError);

        if (connection != nullptr)
            dbus_connection_set_exit_on_disconnect (connection, FALSE);
    }

    ~PrivateSessionBus()
    {
        dbus_error_free (&lastError);

        if (connection != nullptr)
        {
            dbus_connection_close (connection);
            dbus_connection_unref (connection);
        }
    }

    /** Null where no session bus answered. */
    DBusConnection* get() const { return connection; }

    /** For the one call made on the connection; freed with it. */
    DBusError* error() { return &lastError; }

    PrivateSessionBus (const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator= (const PrivateSessionBus&) = delete;

private:
    DBusError lastError;
    DBusConnection* connection = nullptr;
};
