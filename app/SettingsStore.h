#pragma once

#include <juce_data_structures/juce_data_structures.h>

//==============================================================================
/**
    The application's settings store: the user's settings file, with the
    machine's all-users file as a read-only fallback.

    On Linux the user file lies in $XDG_CONFIG_HOME (default ~/.config) and the
    all-users file in the first folder of $XDG_CONFIG_DIRS (default /etc/xdg),
    each in a "Dunmorvel" folder; other systems keep the framework's locations.

    A file far larger or deeper than any the program writes, or one the
    framework's reader mishandles, or one that is not a settings document at all,
    is not loaded: the user's is moved aside to "DunmorvelTavrin.settings.unreadable"
    (or ".unreadable-2" and so on, never over an earlier one) and the run starts
    from the defaults. If it cannot be moved, it is left alone: not loaded and not
    overwritten.
*/
class SettingsStore : public juce::ApplicationProperties, private juce::ChangeListener, private juce::Timer
{
public:
    SettingsStore() = default;

    /** Closes the files, saving the user file if a value changed. */
    ~SettingsStore() override;

    /** The storage options of the settings files. */
    static juce::PropertiesFile::Options createOptions();

    /** Where the user's settings file lies. */
    static juce::File getUserSettingsFile();

    /** Where the all-users settings file lies; the program never writes it. */
    static juce::File getAllUsersSettingsFile();

    /** True if the content of a settings file may be given to the framework's
        reader: what the store checks before it opens a file.
    */
    static bool isLoadable (const juce::MemoryBlock& fileContent);

    /** Sets the storage options and opens the files; call once, before the
        settings are first read.
    */
    void configure();

    /** Saves the user file now if a value changed, as the store does by itself
        3 seconds after the last change and when it closes.

        Where the user file is a symbolic link, the link's target is replaced; an
        existing file keeps its permissions, and a new file and any folder made
        for it are readable by the user only. Call this rather than the
        framework's saveIfNeeded(), which knows none of that.
    */
    bool saveChanges();

    static constexpr int saveDelayMilliseconds = 3000;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void timerCallback() override;

    std::unique_ptr<juce::PropertiesFile> allUsersSettings;
    juce::PropertiesFile* userSettings = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsStore)
};
