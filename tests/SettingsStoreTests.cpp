/*
 * Runs the panel with its settings store on real files and checks what ends up on disk. A typical
 * test prepares the user file or the all-users file, opens both with makePanel(), presses buttons
 * and calls closeStore(), because the closing save has to be over before the file is compared.
 * Tests that look at a save while the panel still runs call saveChanges() or let the message loop
 * drive the store's timer. The POSIX tests also change modes, owners and kinds of files and run
 * the store under another effective user, so files are prepared before that switch. The location
 * tests need no panel: they compare the store's paths with the environment variables.
 */
#include "support/PanelFixture.h"

#include "app/SettingsFile.h"

#include <cstdio>
#include <cstdlib>
#include <functional>

#if ! JUCE_WINDOWS
#    include <sys/stat.h>
#    include <unistd.h>
#endif

namespace
{
using NamedCases::operator<<;

using Entry = PanelFixture::Setting;

/** The file's entries in file order, as "key=value"; the file must be read whole. */
juce::StringArray entriesInFile (const juce::File& file)
{
    // A file that cannot be loaded raises no failure here and gives an empty list; the caller's
    // comparison with its expected entries is what fails then.
    juce::MemoryBlock content;
    juce::StringPairArray read;
    juce::StringArray result;

    if (file.loadFileAsData (content))
    {
        // A faulty file fails the test but does not end it, so the comparison that follows still
        // shows how far the reading came.
        EXPECT_TRUE (SettingsFile::read (content.getData(), content.getSize(), read)) << file.getFullPathName();
    }

    // Keys and values are parallel arrays, so index i pairs them. The callers compare whole lists,
    // which makes the order of the entries part of what is tested.
    for (int i = 0; i < read.size(); ++i)
        result.add (read.getAllKeys()[i] + "=" + read.getAllValues()[i]);

    return result;
}

// One start of the panel: what the two files hold, which mode button must be on, and what the user
// file holds after the store has closed.
struct ReadCase
{
    const char* name;
    // An empty list means that the file is not written at all, which is not the same as an empty
    // file. Copying a case copies only references to the lists' elements, so the table they are
    // written in must outlive the test parameters, as a constant at namespace scope does.
    std::initializer_list<Entry> userEntries;
    std::initializer_list<Entry> allUsersEntries;
    // True expects btnSplit on and btnStereo off, false the reverse. It goes with a stored
    // StereoMode of 0 or 1.
    bool splitOn;
    // What the run stores again at exit, in the file's order.
    std::initializer_list<const char*> storedAfterwards;
};

// Keys the user file already has keep their place and spelling; missing ones follow in the order
// VolumeMix, VolumeCh1, VolumeCh2, StereoMode. So Zeta, VolumeMix, Alpha is continued with
// VolumeCh1, VolumeCh2, StereoMode. Volumes count as far as they are a number and are held within
// 0 to 10: "7dB" gives 7, "loud" 0, 25 gives 10 and -3 gives 0. A missing StereoMode means 1, but
// an empty one or an unknown word means 0, and numbers other than 0 mean 1.
const ReadCase readCases[] = {
    { "leading space",
      { { "VolumeMix", " 7" } },
      {},
      false,
      { "VolumeMix=7", "VolumeCh1=0", "VolumeCh2=0", "StereoMode=1" } },
    { "plus sign",
      { { "VolumeMix", "+7" } },
      {},
      false,
      { "VolumeMix=7", "VolumeCh1=0", "VolumeCh2=0", "StereoMode=1" } },
    { "trailing letters",
      { { "VolumeCh1", "7dB" } },
      {},
      false,
      { "VolumeCh1=7", "VolumeMix=0", "VolumeCh2=0", "StereoMode=1" } },
    { "a word",
      { { "VolumeCh2", "loud" } },
      {},
      false,
      { "VolumeCh2=0", "VolumeMix=0", "VolumeCh1=0", "StereoMode=1" } },
    { "above the range",
      { { "VolumeCh1", "25" } },
      {},
      false,
      { "VolumeCh1=10", "VolumeMix=0", "VolumeCh2=0", "StereoMode=1" } },
    { "below the range",
      { { "VolumeCh2", "-3" } },
      {},
      false,
      { "VolumeCh2=0", "VolumeMix=0", "VolumeCh1=0", "StereoMode=1" } },
    { "mode 0", { { "StereoMode", "0" } }, {}, true, { "StereoMode=0", "VolumeMix=0", "VolumeCh1=0", "VolumeCh2=0" } },
    { "mode empty",
      { { "StereoMode", "" } },
      {},
      true,
      { "StereoMode=0", "VolumeMix=0", "VolumeCh1=0", "VolumeCh2=0" } },
    { "mode a word",
      { { "StereoMode", "maybe" } },
      {},
      true,
      { "StereoMode=0", "VolumeMix=0", "VolumeCh1=0", "VolumeCh2=0" } },
    // Words a user writes by hand mean what they say, and are written back as 1 or 0.
    { "mode true",
      { { "StereoMode", "true" } },
      {},
      false,
      { "StereoMode=1", "VolumeMix=0", "VolumeCh1=0", "VolumeCh2=0" } },
    { "mode YES",
      { { "StereoMode", "YES" } },
      {},
      false,
      { "StereoMode=1", "VolumeMix=0", "VolumeCh1=0", "VolumeCh2=0" } },
    { "mode False",
      { { "StereoMode", "False" } },
      {},
      true,
      { "StereoMode=0", "VolumeMix=0", "VolumeCh1=0", "VolumeCh2=0" } },
    { "mode no with spaces",
      { { "StereoMode", " no " } },
      {},
      true,
      { "StereoMode=0", "VolumeMix=0", "VolumeCh1=0", "VolumeCh2=0" } },
    { "mode yes only in the all-users file",
      {},
      { { "StereoMode", "Yes" } },
      false,
      { "VolumeMix=0", "VolumeCh1=0", "VolumeCh2=0", "StereoMode=1" } },
    { "mode 2", { { "StereoMode", "2" } }, {}, false, { "StereoMode=1", "VolumeMix=0", "VolumeCh1=0", "VolumeCh2=0" } },
    { "mode -1",
      { { "StereoMode", "-1" } },
      {},
      false,
      { "StereoMode=1", "VolumeMix=0", "VolumeCh1=0", "VolumeCh2=0" } },
    { "key in another case",
      { { "stereomode", "0" } },
      {},
      true,
      { "stereomode=0", "VolumeMix=0", "VolumeCh1=0", "VolumeCh2=0" } },
    { "unknown keys kept in order",
      { { "Zeta", "z" }, { "VolumeMix", "3" }, { "Alpha", "a" } },
      {},
      false,
      { "Zeta=z", "VolumeMix=3", "Alpha=a", "VolumeCh1=0", "VolumeCh2=0", "StereoMode=1" } },
    { "value only in the all-users file",
      {},
      { { "VolumeCh2", "6" }, { "StereoMode", "0" } },
      true,
      { "VolumeMix=0", "VolumeCh1=0", "VolumeCh2=6", "StereoMode=0" } },
    { "the user file wins",
      { { "VolumeCh2", "4" } },
      { { "VolumeCh2", "6" } },
      false,
      { "VolumeCh2=4", "VolumeMix=0", "VolumeCh1=0", "StereoMode=1" } },
};

// PanelFixture already brings the test base class, so just the parameter interface is added;
// TestWithParam would bring that base in a second time.
class SettingsReadTest : public PanelFixture, public ::testing::WithParamInterface<ReadCase>
{};
} // namespace

TEST_P (SettingsReadTest, ReadsLimitsAndStoresBack)
{
    const auto& c = GetParam();

    if (c.userEntries.size() > 0)
        writeSettings (userFile, c.userEntries);

    if (c.allUsersEntries.size() > 0)
        writeSettings (allUsersFile, c.allUsersEntries);

    // A missing file loads as an empty string, so the comparison at the end also works for the
    // cases that write no all-users file.
    const auto allUsersBefore = allUsersFile.loadFileAsString();

    makePanel();
    // Both buttons are checked, since a panel with both on or both off would pass a check of one
    // of them.
    EXPECT_EQ (child<juce::TextButton> ("btnSplit").getToggleState(), c.splitOn);
    EXPECT_EQ (child<juce::TextButton> ("btnStereo").getToggleState(), ! c.splitOn);
    closeStore();

    EXPECT_EQ (entriesInFile (userFile), juce::StringArray (c.storedAfterwards));
    // Values from the all-users file are stored in the user file, as VolumeCh2=6 is in one case;
    // their source must keep its bytes.
    EXPECT_EQ (allUsersFile.loadFileAsString(), allUsersBefore);
}

INSTANTIATE_TEST_SUITE_P (Cases, SettingsReadTest, ::testing::ValuesIn (readCases), testNameOf<ReadCase>);

//==============================================================================
using SettingsFileTest = PanelFixture;

TEST_F (SettingsFileTest, FirstRunCreatesTheFileOnlyWhenTheStoreCloses)
{
    makePanel();
    EXPECT_TRUE (child<juce::TextButton> ("btnStereo").getToggleState());

    // Taking the panel down before the store separates their effects: with the panel gone and the
    // store still open, not even the settings folder may exist. The file comes with the end of the
    // store.
    panel.reset();
    EXPECT_FALSE (userFile.getParentDirectory().exists());

    store.reset();
    EXPECT_EQ (entriesInFile (userFile),
               juce::StringArray ({ "VolumeMix=0", "VolumeCh1=0", "VolumeCh2=0", "StereoMode=1" }));
}

TEST_F (SettingsFileTest, EveryChangeIsInTheStoreAtOnceForItsDelayedSave)
{
    ports.setPorts ({ "TAVRIN USB" });
    makePanel();
    pump();
    click ("btnSplit");
    moveSlider ("Slider2", 6);

    // What the store's timer does a few seconds later, while the panel still runs.
    ASSERT_TRUE (store->getUserSettings()->needsToBeSaved());
    // Called directly instead of waiting for the timer. The check before it shows that the clicks
    // alone had marked the settings as changed.
    ASSERT_TRUE (store->saveChanges());

    // Panel and store are still open, so VolumeCh2=6 from Slider2 and StereoMode=0 from btnSplit
    // cannot come from a save at exit.
    EXPECT_EQ (entriesInFile (userFile),
               juce::StringArray ({ "VolumeMix=0", "VolumeCh1=0", "VolumeCh2=6", "StereoMode=0" }));
}

TEST_F (SettingsFileTest, ARunThatChangesNothingLeavesTheFileUntouched)
{
    // The first run writes the defaults, so the second one finds a complete file and has nothing
    // to add.
    makePanel();
    closeStore();

    // Setting the time back makes a rewrite with the same bytes visible. Without it, two runs
    // within the same second could not be told apart.
    const auto longAgo = juce::Time::getCurrentTime() - juce::RelativeTime::days (3);
    ASSERT_TRUE (userFile.setLastModificationTime (longAgo));
    const auto bytesBefore = userFile.loadFileAsString();

    makePanel();
    closeStore();

    EXPECT_EQ (userFile.loadFileAsString(), bytesBefore);
    // Compared in whole seconds, because a file time may lose its milliseconds on the way: 5999
    // and 5000 both give 5.
    EXPECT_EQ (userFile.getLastModificationTime().toMilliseconds() / 1000, longAgo.toMilliseconds() / 1000);
}

// What is read before a fault is used and saved; the file itself is kept as it was.
TEST_F (SettingsFileTest, AFileNotReadWholeIsSetAsideAndWhatWasReadIsKept)
{
    // The first text is no XML, so nothing is read and the defaults apply. In the second, the bare
    // "<" inside the Note attribute is the fault: StereoMode stands before it and is kept, while
    // Note is missing from what is stored.
    const struct
    {
        const char* content;
        bool splitOn;
        std::initializer_list<const char*> storedAfterwards;
    } cases[] = {
        { "StereoMode=0 <not xml", false, { "VolumeMix=0", "VolumeCh1=0", "VolumeCh2=0", "StereoMode=1" } },
        { "<PROPERTIES><VALUE name=\"StereoMode\" val=\"0\"/><VALUE name=\"Note\" val=\"a < b\"/></PROPERTIES>",
          true,
          { "StereoMode=0", "VolumeMix=0", "VolumeCh1=0", "VolumeCh2=0" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.content);
        // Each case needs a fresh folder: a file set aside by the case before would still hold the
        // plain ".unreadable" name, and this one would get a numbered name instead.
        userFile.getParentDirectory().deleteRecursively();
        userFile.getParentDirectory().createDirectory();
        ASSERT_TRUE (userFile.replaceWithText (c.content));

        makePanel();
        EXPECT_EQ (child<juce::TextButton> ("btnSplit").getToggleState(), c.splitOn);

        // Said until the next save, with the name it was kept under.
        const auto keptAs = userFile.getSiblingFile ("DunmorvelTavrin.settings.unreadable");
        EXPECT_EQ (store->getSaveStatus().state, SettingsStore::SaveStatus::State::setAside);
        EXPECT_EQ (store->getSaveStatus().file, keptAs);
        closeStore();

        // Read after the store has closed, so the new settings file has been written beside the
        // kept one by then.
        EXPECT_EQ (keptAs.loadFileAsString(), c.content);
        EXPECT_EQ (entriesInFile (userFile), juce::StringArray (c.storedAfterwards));
    }
}

// A file without a single byte holds nothing worth keeping, so the run goes like a first one and
// writes the defaults in its place.
TEST_F (SettingsFileTest, AnEmptyFileIsNotSetAside)
{
    userFile.getParentDirectory().createDirectory();
    ASSERT_TRUE (userFile.create());

    makePanel();
    closeStore();

    EXPECT_FALSE (userFile.getSiblingFile ("DunmorvelTavrin.settings.unreadable").exists());
    EXPECT_EQ (entriesInFile (userFile),
               juce::StringArray ({ "VolumeMix=0", "VolumeCh1=0", "VolumeCh2=0", "StereoMode=1" }));
}

#if ! JUCE_WINDOWS
namespace
{
// Follows links and keeps just the permission bits, so a regular file's 0100640 becomes 0640. The
// -1 for a failed call equals no mode, so a missing file fails the comparison.
int modeOf (const juce::File& file)
{
    struct stat info;
    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 ? (int) (info.st_mode & 0777) : -1;
}
} // namespace

TEST_F (SettingsFileTest, SavingReplacesASymbolicLinksTargetAndKeepsTheLink)
{
    // The target lies in a folder of its own, so that whatever a save leaves beside it can be
    // counted apart from the settings folder.
    const auto dotfiles = sandbox.getFile().getChildFile ("dotfiles");
    const auto target = dotfiles.getChildFile ("tavrin.settings");
    ASSERT_TRUE (dotfiles.createDirectory());
    writeSettings (target, { { "StereoMode", "0" } });
    userFile.getParentDirectory().createDirectory();
    ASSERT_TRUE (target.createSymbolicLink (userFile, true));

    makePanel();
    // Split comes from the target's StereoMode=0, which shows that reading goes through the link.
    EXPECT_TRUE (child<juce::TextButton> ("btnSplit").getToggleState());
    click ("btnStereo");
    closeStore();

    // Renaming a new file onto the link's own path would put a regular file there and leave the
    // target with its old content; this check and the next one catch both.
    EXPECT_TRUE (userFile.isSymbolicLink());
    EXPECT_EQ (entriesInFile (target),
               juce::StringArray ({ "StereoMode=1", "VolumeMix=0", "VolumeCh1=0", "VolumeCh2=0" }));
    EXPECT_EQ (dotfiles.getNumberOfChildFiles (juce::File::findFiles), 1)
        << "a temporary file was left beside the target";
}

TEST_F (SettingsFileTest, SavingKeepsTheFilesPermissionsAndANewFileIsPrivate)
{
    for (const auto mode : { 0600, 0640, 0644, 0660, 0604 })
    {
        userFile.getParentDirectory().createDirectory();
        writeSettings (userFile, { { "StereoMode", "0" } });
        // Set explicitly, because the process's umask can take bits such as group write away from
        // a file as it is created.
        ASSERT_EQ (::chmod (userFile.getFullPathName().toRawUTF8(), (mode_t) mode), 0);

        makePanel();
        click ("btnStereo");
        closeStore();

        // A file that is written anew and renamed into place brings its own mode with it, so the
        // old one has to be carried over for this to hold.
        EXPECT_EQ (modeOf (userFile), mode);
    }

    // Removing the folder as well makes the store create both folder and file, so the modes below
    // are its own choice and not kept ones.
    userFile.getParentDirectory().deleteRecursively();
    makePanel();
    closeStore();

    EXPECT_EQ (modeOf (userFile), 0600);
    EXPECT_EQ (modeOf (userFile.getParentDirectory()), 0700);
}
#endif

#if JUCE_WINDOWS
TEST (SettingsLocation, IsTheRoamingApplicationDataFolder)
{
    // The expected paths are built from the same variables the system sets, since the folders
    // differ between machines and users.
    const auto folder = [] (const char* variable) { return juce::File (juce::String (std::getenv (variable))); };

    EXPECT_EQ (SettingsStore::getUserSettingsFile(),
               folder ("APPDATA").getChildFile ("Dunmorvel\\DunmorvelTavrin.settings"));
    EXPECT_EQ (SettingsStore::getAllUsersSettingsFiles(),
               juce::Array<juce::File> { folder ("PROGRAMDATA").getChildFile ("Dunmorvel\\DunmorvelTavrin.settings") });
}
#else
TEST (SettingsLocation, FollowsTheXdgBaseDirectories)
{
    // Joining the paths lets one comparison check their number and their order.
    const auto allUsersPaths = [] {
        juce::StringArray paths;

        for (const auto& file : SettingsStore::getAllUsersSettingsFiles())
            paths.add (file.getFullPathName());

        return paths.joinIntoString (" ");
    };
    // A copy taken before the first setenv, which may change the memory getenv points to. HOME
    // belongs to the whole process and is put back at the end.
    const juce::String home (std::getenv ("HOME"));
    ::setenv ("HOME", "/home/someone", 1);
    ::setenv ("XDG_CONFIG_HOME", "", 1);
    ::setenv ("XDG_CONFIG_DIRS", "", 1);
    // Variables that are set but empty count as unset, so the standard's defaults apply: .config
    // under HOME, and /etc/xdg.
    EXPECT_EQ (SettingsStore::getUserSettingsFile().getFullPathName(),
               "/home/someone/.config/Dunmorvel/DunmorvelTavrin.settings");
    EXPECT_EQ (allUsersPaths(), "/etc/xdg/Dunmorvel/DunmorvelTavrin.settings");

    ::setenv ("XDG_CONFIG_HOME", "relative/is/ignored", 1);
    // A relative XDG_CONFIG_HOME is not resolved against the current folder but gives the same
    // default as an empty one.
    EXPECT_EQ (SettingsStore::getUserSettingsFile().getFullPathName(),
               "/home/someone/.config/Dunmorvel/DunmorvelTavrin.settings");

    ::setenv ("XDG_CONFIG_HOME", "/cfg", 1);
    ::setenv ("XDG_CONFIG_DIRS", "/first:relative:/second", 1);
    EXPECT_EQ (SettingsStore::getUserSettingsFile().getFullPathName(), "/cfg/Dunmorvel/DunmorvelTavrin.settings");
    // Every folder, in order; one that is not absolute is passed over.
    EXPECT_EQ (allUsersPaths(), "/first/Dunmorvel/DunmorvelTavrin.settings /second/Dunmorvel/DunmorvelTavrin.settings");

    ::setenv ("HOME", home.toRawUTF8(), 1);
}
#endif

//==============================================================================
TEST_F (SettingsFileTest, FilesSetAsideInTurnAreAllKept)
{
    // The first name has no number and later ones count from 2: setAside (1) ends in
    // ".unreadable", setAside (2) in ".unreadable-2".
    const auto setAside = [this] (int n) {
        return userFile.getSiblingFile ("DunmorvelTavrin.settings.unreadable" + (n > 1 ? "-" + juce::String (n) : ""));
    };

    userFile.getParentDirectory().createDirectory();
    // Takes the second name in advance, so the store has to step over a file it did not put there.
    ASSERT_TRUE (setAside (2).replaceWithText ("kept by the user"));

    juce::StringArray contents;

    for (int run = 0; run < 2; ++run)
    {
        // The run's number is part of the content, so the two kept files can be told apart
        // afterwards.
        contents.add ("<PROPERTIES><VALUE name=\"StereoMode\" val=\"0\"/><VALUE name=\"Run" + juce::String (run)
                      + "\" val=\"a < b\"/></PROPERTIES>");
        ASSERT_TRUE (userFile.replaceWithText (contents[run]));
        makePanel();
        EXPECT_TRUE (child<juce::TextButton> ("btnSplit").getToggleState());
        closeStore();
    }

    // Run 0 finds the plain name free. Run 1 finds that name and "-2" taken and goes on to "-3",
    // so neither an earlier kept file nor the user's own is overwritten.
    EXPECT_TRUE (setAside (1).loadFileAsString() == contents[0]);
    EXPECT_EQ (setAside (2).loadFileAsString(), "kept by the user");
    EXPECT_TRUE (setAside (3).loadFileAsString() == contents[1]);
    EXPECT_EQ (entriesInFile (userFile),
               juce::StringArray ({ "StereoMode=0", "VolumeMix=0", "VolumeCh1=0", "VolumeCh2=0" }));
}

TEST_F (SettingsFileTest, AnAllUsersFileNotReadWholeIsUsedAsFarAsReadAndLeftAlone)
{
    allUsersFile.getParentDirectory().createDirectory();
    // The VolumeMix element is complete before the trouble starts. The StereoMode element is still
    // open when 100000 nested tags begin that are never closed, so its 0 does not count. The depth
    // also shows that reading does not run out of stack on such a file.
    const juce::String deep = "<PROPERTIES><VALUE name=\"VolumeMix\" val=\"4\"/><VALUE name=\"StereoMode\" val=\"0\">"
                              + juce::String::repeatedString ("<a>", 100000) + "</VALUE></PROPERTIES>";
    ASSERT_TRUE (allUsersFile.replaceWithText (deep, false, false, "\n"));

    makePanel();
    // Stereo is the default here, not a value from the file, while the 4 checked next was read
    // before the fault.
    EXPECT_TRUE (child<juce::TextButton> ("btnStereo").getToggleState());
    EXPECT_EQ (store->getUserSettings()->getValue ("VolumeMix"), "4");
    closeStore();

    EXPECT_TRUE (allUsersFile.loadFileAsString() == deep);
    EXPECT_FALSE (allUsersFile.getSiblingFile ("DunmorvelTavrin.settings.unreadable").exists());
}

//==============================================================================
namespace
{
// A failed assertion returns from this helper alone; the test that called it carries on.
void makeReadOnly (const juce::File& file)
{
#if JUCE_WINDOWS
    ASSERT_TRUE (file.setReadOnly (true));
#else
    ASSERT_EQ (::chmod (file.getFullPathName().toRawUTF8(), 0444), 0);
#endif
}

// Waits for the store's own delayed save to report.
bool waitFor (const int& reports, int count)
{
    // The save hangs on a timer, so the message loop has to run while waiting; a plain sleep would
    // hold the timer up. The count is taken by reference to see what the callback adds, and three
    // save delays are the limit if no report comes.
    const auto deadline = juce::Time::getMillisecondCounter() + 3 * SettingsStore::saveDelayMilliseconds;

    while (reports < count && juce::Time::getMillisecondCounter() < deadline)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

    // Equality, so that more reports than expected fail as well.
    return reports == count;
}
} // namespace

TEST_F (SettingsFileTest, AFileItsOwnerMadeReadOnlyIsNotReplacedAndSaysSoOnce)
{
    writeSettings (userFile, { { "VolumeMix", "2" }, { "StereoMode", "1" } });
    // On POSIX, renaming a new file over this one needs write permission for the folder and not
    // for the file, so the mode alone would not stop a save. The store has to respect it by
    // itself.
    makeReadOnly (userFile);
    const auto before = userFile.loadFileAsString();

    int reports = 0;
    makePanel();
    // Set once the store is open, so the count covers status changes from here on.
    store->onSaveStatusChange = [&reports] { ++reports; };
    click ("btnSplit");

    ASSERT_TRUE (waitFor (reports, 1));
    EXPECT_EQ (store->getSaveStatus().state, SettingsStore::SaveStatus::State::readOnly);
    EXPECT_EQ (store->getSaveStatus().file, userFile);

    // The run goes on, and does not say so again.
    click ("btnStereo");
    EXPECT_TRUE (child<juce::TextButton> ("btnStereo").getToggleState());
    EXPECT_FALSE (store->saveChanges());
    // The callback refers to the local count while the store belongs to the fixture; closing the
    // store here keeps it from outliving the count.
    closeStore();

    // The refused saveChanges() and the closing of the store added nothing: a report stands for a
    // change of status, not for each save that fails.
    EXPECT_EQ (reports, 1);
    EXPECT_EQ (userFile.loadFileAsString(), before);
#if JUCE_WINDOWS
    // Windows does not delete a read-only file, so the attribute is removed before the test's
    // files can be cleared away.
    userFile.setReadOnly (false);
#else
    EXPECT_EQ (modeOf (userFile), 0444);
#endif
}

#if ! JUCE_WINDOWS
namespace
{
// Root passes every permission check, so as root the store is run as "nobody",
// with its effective ids, which are the ones the file system checks.
class AsAnotherUser
{
public:
    AsAnotherUser()
    {
        if (root)
        {
            // The group goes first: once the effective user is no longer root, the process may not
            // change its group to this one.
            EXPECT_TRUE (::setegid (uid) == 0 && ::seteuid (uid) == 0);
        }
    }

    ~AsAnotherUser()
    {
        if (root)
        {
            // The reverse order, for the same reason: the root user has to be back before the
            // group can be set to 0.
            EXPECT_TRUE (::seteuid (0) == 0 && ::setegid (0) == 0);
        }
    }

    // Gives a folder and all it holds to that user.
    static void give (const juce::File& folder)
    {
        // Without root the files already belong to the user the store runs as, and could not be
        // given away. With root, call this before an AsAnotherUser exists, since it needs the
        // rights that object gives up.
        if (::geteuid() != 0)
            return;

        // lchown changes a link itself and not what it leads to. With chown, the case that links
        // to /dev/zero would change the owner of the device.
        ASSERT_EQ (::lchown (folder.getFullPathName().toRawUTF8(), uid, uid), 0);

        for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories))
            ASSERT_EQ (::lchown (entry.getFile().getFullPathName().toRawUTF8(), uid, uid), 0);
    }

    static constexpr uid_t uid = 65534;

private:
    // Initialised before the constructor's body switches users, and stored because geteuid() gives
    // the other user's id by the time the destructor asks.
    const bool root = ::geteuid() == 0;
};

struct FailureCase
{
    const char* name;
    // Both get the path of the user's settings file and run outside AsAnotherUser, so they act
    // with the test's own rights.
    std::function<void (const juce::File&userFile)> breakIt, mendIt;
};

void setMode (const juce::File& file, int mode)
{
    ASSERT_EQ (::chmod (file.getFullPathName().toRawUTF8(), (mode_t) mode), 0);
}

// Mode 0500 lets a folder be read and entered, but nothing can be created or renamed in it. The
// first case blocks the new file itself, the second puts a folder where the file must go, and the
// third removes the settings folder and keeps the store from creating it again.
const FailureCase failureCases[] = {
    { "the settings folder is read-only",
      [] (const juce::File& f) { setMode (f.getParentDirectory(), 0500); },
      [] (const juce::File& f) { setMode (f.getParentDirectory(), 0700); } },
    { "the file is replaced by a folder",
      [] (const juce::File& f) { ASSERT_TRUE (f.deleteFile() && f.createDirectory()); },
      [] (const juce::File& f) { ASSERT_TRUE (f.deleteRecursively()); } },
    { "the configuration folder cannot be written",
      [] (const juce::File& f) {
          // Deleted first, because the settings folder cannot be removed once its parent is
          // read-only.
          ASSERT_TRUE (f.getParentDirectory().deleteRecursively());
          setMode (f.getParentDirectory().getParentDirectory(), 0500);
      },
      [] (const juce::File& f) { setMode (f.getParentDirectory().getParentDirectory(), 0700); } },
};

class SaveFailureTest : public PanelFixture, public ::testing::WithParamInterface<FailureCase>
{};
} // namespace

TEST_P (SaveFailureTest, IsReportedWithItsPlaceAndTriedAgainWithoutHarm)
{
    // Two levels up from the file, since the third case changes the folder that holds the settings
    // folder.
    const auto config = userFile.getParentDirectory().getParentDirectory();
    writeSettings (userFile, { { "VolumeMix", "2" }, { "StereoMode", "1" } });
    GetParam().breakIt (userFile);
    // Comes after breakIt so that a folder made there changes hands too; otherwise the store would
    // fail over root's ownership instead of the fault under test.
    AsAnotherUser::give (config);

    const auto folderBefore = userFile.getParentDirectory().findChildFiles (juce::File::findFilesAndDirectories, true);
    const auto bytesBefore = userFile.loadFileAsString();
    int reports = 0;

    {
        // Covers just the part in which the store works. The checks after the block and mendIt
        // need the test's own rights again, though the store stays open.
        AsAnotherUser user;
        makePanel();
        store->onSaveStatusChange = [&reports] { ++reports; };

        // Two changes, so that a second failure in the same state is tried as well. The last click
        // leaves the mode at stereo.
        for (const auto* button : { "btnSplit", "btnStereo" })
        {
            click (button);
            EXPECT_FALSE (store->saveChanges());
            EXPECT_EQ (store->getSaveStatus().state, SettingsStore::SaveStatus::State::failed);
            EXPECT_EQ (store->getSaveStatus().file, userFile);
            EXPECT_TRUE (store->getSaveStatus().reason.isNotEmpty());
            // A failed save must leave the settings marked as changed, or the closing store would
            // see nothing to write and the change would be lost.
            EXPECT_TRUE (store->getUserSettings()->needsToBeSaved());
        }
    }

    EXPECT_EQ (reports, 1);
    EXPECT_EQ (userFile.loadFileAsString(), bytesBefore);
    // This compares paths alone, which shows a temporary file left behind; the bytes are checked
    // separately above.
    EXPECT_EQ (userFile.getParentDirectory().findChildFiles (juce::File::findFilesAndDirectories, true), folderBefore);

    // Tried again at the end of the run.
    GetParam().mendIt (userFile);
    {
        AsAnotherUser user;
        closeStore();
    }

    // StereoMode=1 was in the file at the start, but VolumeCh2=0 was not, so the second line
    // proves a new save. Whole lists are not compared, because the cases leave the store different
    // files to start from.
    EXPECT_TRUE (entriesInFile (userFile).contains ("StereoMode=1"));
    EXPECT_TRUE (entriesInFile (userFile).contains ("VolumeCh2=0"));
}

INSTANTIATE_TEST_SUITE_P (Cases, SaveFailureTest, ::testing::ValuesIn (failureCases), testNameOf<FailureCase>);

//==============================================================================
namespace
{
struct UnreadableCase
{
    const char* name;
    std::function<void (const juce::File& settingsFile)> make;
};

void makePipe (const juce::File& file)
{
    // mkfifo does not create missing folders.
    file.getParentDirectory().createDirectory();
    // Opening a pipe to read waits until someone opens it to write. Nobody does here, so a store
    // that simply opened it would hang the test.
    ASSERT_EQ (::mkfifo (file.getFullPathName().toRawUTF8(), 0600), 0);
}

// The link cases fail a check that looks at the link instead of its target. /dev/zero opens at
// once but has no end, so reading it whole would not finish.
const UnreadableCase unreadableCases[] = {
    { "a named pipe", makePipe },
    { "a link to a named pipe",
      [] (const juce::File& f) {
          makePipe (f.getSiblingFile ("pipe"));
          ASSERT_TRUE (f.getSiblingFile ("pipe").createSymbolicLink (f, false));
      } },
    { "a device", [] (const juce::File& f) { ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (f, false)); } },
    // As a file of another user's is, with mode 0600.
    { "a file its user cannot read",
      [] (const juce::File& f) {
          // Both values differ from the defaults, so the stereo button being on shows that nothing
          // of this file was used.
          PanelFixture::writeSettings (f, { { "StereoMode", "0" }, { "VolumeCh1", "7" } });
          ASSERT_EQ (::chmod (f.getFullPathName().toRawUTF8(), 0), 0);
      } },
};

class UnreadableFileTest : public PanelFixture, public ::testing::WithParamInterface<UnreadableCase>
{};

// What is at the path, without opening it: its kind and mode, and a file's bytes.
juce::String describeEntry (const juce::File& file)
{
    // lstat describes a link itself, so a link replaced by a copy of its target would show.
    struct stat info;

    if (::lstat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return "(none)";

    // Kind and permissions together in octal: a pipe with mode 0600 gives "10600". The mode has at
    // most six such digits here, so the buffer is large enough.
    char mode[16];
    std::snprintf (mode, sizeof (mode), "%o", (unsigned int) info.st_mode);

    return juce::String (mode)
           + (S_ISLNK (info.st_mode) ? " -> " + file.getLinkedTarget().getFullPathName() : juce::String())
           + (S_ISREG (info.st_mode) ? " " + file.loadFileAsString() : juce::String());
}
} // namespace

// Not the user's file to lose, nor a start to hold up: the run goes on from the
// defaults, and the file is neither set aside nor replaced.
TEST_P (UnreadableFileTest, IsNeitherWaitedForNorSetAsideNorReplaced)
{
    userFile.getParentDirectory().createDirectory();
    GetParam().make (userFile);
    // Gives the file to the user the store runs as, so that mode 0 and not a foreign owner is what
    // keeps it from being read.
    AsAnotherUser::give (userFile.getParentDirectory().getParentDirectory());
    const auto before = describeEntry (userFile);
    const auto folderBefore = userFile.getParentDirectory().findChildFiles (juce::File::findFilesAndDirectories, false);

    {
        AsAnotherUser user;
        ports.setPorts ({ "TAVRIN" });
        makePanel();
        pump();
        EXPECT_TRUE (child<juce::TextButton> ("btnStereo").getToggleState());
        EXPECT_EQ (store->getSaveStatus().state, SettingsStore::SaveStatus::State::unreadable);
        EXPECT_EQ (store->getSaveStatus().file, userFile);

        click ("btnSplit");
        // The state stays unreadable and does not turn into failed: the save is refused because
        // the store does not know what it would overwrite.
        EXPECT_FALSE (store->saveChanges());
        EXPECT_EQ (store->getSaveStatus().state, SettingsStore::SaveStatus::State::unreadable);
        // Closed while still the other user, since root could read and replace the file that has
        // mode 0.
        closeStore();
    }

    EXPECT_EQ (describeEntry (userFile), before);
    EXPECT_EQ (userFile.getParentDirectory().findChildFiles (juce::File::findFilesAndDirectories, false), folderBefore);
}

INSTANTIATE_TEST_SUITE_P (Cases, UnreadableFileTest, ::testing::ValuesIn (unreadableCases), testNameOf<UnreadableCase>);

TEST_F (SettingsFileTest, ANamedPipeAtTheAllUsersPathIsPassedOver)
{
    makePipe (allUsersFile);
    writeSettings (userFile, { { "VolumeMix", "4" } });

    makePanel();
    closeStore();

    // The user's 4 is read as usual and the rest are defaults; getting this far also shows that
    // the start did not wait at the pipe.
    EXPECT_EQ (entriesInFile (userFile),
               juce::StringArray ({ "VolumeMix=4", "VolumeCh1=0", "VolumeCh2=0", "StereoMode=1" }));
    EXPECT_EQ (describeEntry (allUsersFile), "10600"); // still the pipe it was
}

//==============================================================================
// A save killed between its write and its rename leaves its temporary file behind;
// the next save removes the user's own regular files of that name, and nothing else.
TEST_F (SettingsFileTest, ASaveRemovesTemporaryFilesLeftByAnEarlierOneAndNothingElse)
{
    const auto folder = userFile.getParentDirectory();
    writeSettings (userFile, { { "StereoMode", "0" } });

    // Names juce::TemporaryFile gives; the last two as it gives them where the first
    // it chose was taken.
    const char* const leftovers[] = { "DunmorvelTavrin_temp1f3a9c.settings",
                                      "DunmorvelTavrin_tempdeadbeef.settings",
                                      "DunmorvelTavrin_temp0.settings",
                                      "DunmorvelTavrin_temp7_2.settings",
                                      "DunmorvelTavrin_tempab3.settings" };
    // Close to the names above but each off in some point: no number, capital digits, a leading
    // zero, nine digits where eight are the most, "_1" where counting starts at 2, something after
    // the extension, other case, a leading dot or another file's name.
    const char* const lookAlikes[] = { "DunmorvelTavrin.settings.unreadable",    "DunmorvelTavrin_temp.settings",
                                       "DunmorvelTavrin_temp1F3A.settings",      "DunmorvelTavrin_temp01f3.settings",
                                       "DunmorvelTavrin_temp123456789.settings", "DunmorvelTavrin_temp7_1.settings",
                                       "DunmorvelTavrin_temp7.settings.bak",     "dunmorveltavrin_temp7.settings",
                                       ".DunmorvelTavrin_temp7.settings",        "Notes_temp7.settings" };

    for (const auto* name : leftovers)
        ASSERT_TRUE (folder.getChildFile (name).replaceWithText ("left over"));

    // And one named by the framework itself, which removes its own when it goes.
    const auto framework = juce::TemporaryFile (userFile).getFile();
    // The TemporaryFile object ended with the line above and left just its name, so nothing but
    // the store's save will remove this file.
    ASSERT_TRUE (framework.replaceWithText ("left over"));

    // Holds what must still be there at the end. The leftovers and the framework's file are left
    // out, so one that survives fails the comparison.
    juce::StringArray expected { userFile.getFileName() };

    for (const auto* name : lookAlikes)
    {
        ASSERT_TRUE (folder.getChildFile (name).replaceWithText ("someone's"));
        expected.add (name);
    }

    // A leftover's name, but a folder, a link to a file elsewhere and, where the test
    // may make one, another user's file.
    const auto elsewhere = sandbox.getFile().getChildFile ("elsewhere");
    ASSERT_TRUE (elsewhere.replaceWithText ("someone's"));
    ASSERT_TRUE (folder.getChildFile ("DunmorvelTavrin_temp2b.settings").createDirectory());
    ASSERT_TRUE (elsewhere.createSymbolicLink (folder.getChildFile ("DunmorvelTavrin_temp3c.settings"), false));
    expected.addArray ({ "DunmorvelTavrin_temp2b.settings", "DunmorvelTavrin_temp3c.settings" });

    // Giving a file to another user takes root. The store runs as root here too, so the file is
    // foreign to it and has to stay, although root could delete it.
    if (::geteuid() == 0)
    {
        const auto othersFile = folder.getChildFile ("DunmorvelTavrin_temp4d.settings");
        ASSERT_TRUE (othersFile.replaceWithText ("someone's"));
        ASSERT_EQ (::chown (othersFile.getFullPathName().toRawUTF8(), AsAnotherUser::uid, AsAnotherUser::uid), 0);
        expected.add (othersFile.getFileName());
    }

    makePanel();
    // Changes a value so that there is something to save; the clearing up is part of a save.
    click ("btnStereo");
    closeStore();

    juce::StringArray found;

    for (const auto& entry : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
        found.add (entry.getFileName());

    // A folder's entries come in no fixed order, so both lists are sorted alike before they are
    // compared.
    found.sort (false);
    expected.sort (false);
    EXPECT_EQ (found.joinIntoString ("\n"), expected.joinIntoString ("\n"));
    // Removing the link's target would not show in the folder's list, so it is checked by itself.
    EXPECT_EQ (elsewhere.loadFileAsString(), "someone's");
    EXPECT_EQ (entriesInFile (userFile),
               juce::StringArray ({ "StereoMode=1", "VolumeMix=0", "VolumeCh1=0", "VolumeCh2=0" }));
}
#endif
