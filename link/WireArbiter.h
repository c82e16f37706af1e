#pragma once

#include <functional>

//==============================================================================
/**
    Who may speak to the amplifier now. The amplifier has one NRPN selection
    register, so two senders whose messages interleave set one sender's value
    in the other's parameter. Every unit a sender sends (a whole state, or one
    change with its select pair) goes out within one turn, and no two turns on
    the machine overlap, for any users.
*/
class WireArbiter
{
public:
    virtual ~WireArbiter() = default;

    /** Calls `speak` within a turn of its own. `othersSpoke` is true when another
        sender may have spoken since this arbiter's last turn: what the amplifier
        has selected is then unknown.
    */
    virtual void speak (const std::function<void (bool othersSpoke)>& speak) = 0;
};
