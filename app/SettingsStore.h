#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <functional>

//==============================================================================
/**
    The application's settings store: the user's settings file, with the
    machine's all-users file as a read-only fallback (getCommonSettings()).

    On Linux the user file lies in $XDG_CONFIG_HOME (default ~/.config) and the
    all-users files in the folders of $XDG_CONFIG_DIRS (default /etc/xdg), the
    first that holds a key winning, each in a "Dunmorvel" folder; other systems
    keep the framework's locations.

    The store reads and writes the files itself (SettingsFile); the framework's
    PropertiesFile objects only hold the values. A user file that is not read
    whole is moved aside to "DunmorvelTavrin.settings.unreadable" (or
    ".unreadable-2" and so on, never over an earlier one), and what was read
    before the fault is used and saved. If it cannot be moved, it is left alone:
    not overwritten. Nor is a file that cannot be read at all (no permission, or
    a pipe or device at its path, which is never opened): the run goes on from
    the defaults.
*/
class SettingsStore : public juce::ApplicationProperties, private juce::ChangeListener, private juce::Timer
{
public:
    SettingsStore() = default;

    /** Closes the files, saving the user file if a value changed. */
    ~SettingsStore() override;

    /** Where the user's settings file lies. */
    static juce::File getUserSettingsFile();

    /** Where the all-users settings files lie, the first to be heeded first (on
        Linux, one in each folder of $XDG_CONFIG_DIRS); the program never writes them.
    */
    static juce::Array<juce::File> getAllUsersSettingsFiles();

    /** Reads what the all-users files hold, as far as each can be read, into
        `entries`; a key in an earlier folder wins.
    */
    static void loadAllUsersSettings (juce::StringPairArray& entries);

    /** Reads the files and opens the store; call once, before the settings are
        first read.
    */
    void configure();

    /** Saves the user file now if a value changed, as the store does by itself
        3 seconds after the last change and when it closes. A save that fails is
        tried again at those times.

        The file is replaced whole by a new one; where it is a symbolic link, the
        link's target is. An existing file keeps its mode; a new file and any folder
        made for it are the user's alone. A file without its owner's write
        permission is not replaced.
    */
    bool saveChanges();

    //==============================================================================
    /** How the user file's last save went. */
    struct SaveStatus
    {
        enum class State
        {
            saved,      ///< saved, or nothing to save yet
            failed,     ///< could not be saved; tried again at the next change and at the end
            readOnly,   ///< its owner has made it read-only: not replaced, by their wish
            unreadable, ///< it could not be read (no permission, or not a file): never replaced
            setAside    ///< it was not read whole and was moved aside to `file`; what was
                        ///< read of it goes into a new one at the next save
        };

        State state = State::saved;
        juce::File file;     ///< the file that was to be written (a link's target), or where it was set aside
        juce::String reason; ///< why it failed, in the user's words (describeSaveFailure)
    };

    SaveStatus getSaveStatus() const { return saveStatus; }

    /** Called on the message thread each time the save status changes (never from
        the destructor). A file that could not be read, or was set aside, is in the
        status from the start.
    */
    std::function<void()> onSaveStatusChange;

    static constexpr int saveDelayMilliseconds = 3000;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void timerCallback() override;
    SaveStatus writeUserFile();

    juce::PropertiesFile* userSettings = nullptr;
    SaveStatus saveStatus;
    bool userFileKept = false, userFileUnreadable = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsStore)
};
