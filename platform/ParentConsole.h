#pragma once

//==============================================================================
/**
    Joins the console of the process that started this one, so that the lines
    of a mode without a window reach the console it was typed in.

    The Windows program is built for the GUI subsystem: Windows gives it no
    console, and a start from the Start menu or Explorer must open none. Started
    from cmd or PowerShell, it borrows theirs (AttachConsole), and standard
    output and standard error that were not already redirected by the parent
    are opened on that console. Elsewhere a program's standard streams are
    already its terminal's, and this does nothing.
*/
struct ParentConsole
{
    /** True if the console was joined; false where there is none to join, or on
        systems other than Windows.
    */
    static bool attach();
};
