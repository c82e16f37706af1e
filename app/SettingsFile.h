#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/**
    The settings file's format: a PROPERTIES document whose VALUE elements each
    hold a key ("name") and a value ("val", or an element of its own), as JUCE's
    PropertiesFile keeps them. Read with expat; written with the same bytes as
    JUCE 7.0.5 writes them.
*/
struct SettingsFile
{
    // Far beyond the program's four short entries, and small enough that a file
    // is read and its keys looked up at once.
    static constexpr size_t maxFileBytes = 1024 * 1024;
    static constexpr int maxEntries = 1024;
    static constexpr size_t maxTextBytes = 2048;

    /** Reads a file's content into entries, in the file's order; a later key (in any
        case) replaces an earlier one's value. Also reads JUCE's binary formats.

        Returns true if the file was read whole. Otherwise it is not a settings
        file, or it holds something that cannot be taken (malformed XML, a limit
        passed); the entries before that point have been read.

        The first entry of each of ownKeys does not count towards maxEntries: the
        program saves its own keys in every file, which is then read whole again.
    */
    static bool
    read (const void* data, size_t size, juce::StringPairArray& entries, const juce::StringArray& ownKeys = {});

    /** How a file's reading went. */
    enum class Reading
    {
        whole,     ///< read whole, or there is none
        partly,    ///< not a settings file, or only read up to a fault
        impossible ///< there, but not a file that can be read (no permission, a pipe, a device)
    };

    /** Reads a file once, into entries, as read() does. Only a regular file is
        opened, without blocking, so that a pipe or a device at its path cannot
        hold up the start (or be disturbed by an open); a folder there is taken
        for no file, which no save can replace either.
    */
    static Reading load (const juce::File& file, juce::StringPairArray& entries, const juce::StringArray& ownKeys);

    /** The file's content for these entries. Characters that XML cannot hold are
        left out, so every file written is read whole again.
    */
    static juce::MemoryBlock write (const juce::StringPairArray& entries);
};
