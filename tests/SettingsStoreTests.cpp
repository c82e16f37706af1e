#include "support/PanelFixture.h"

#include <cstdlib>
#include <functional>

#if ! JUCE_WINDOWS
#    include <sys/stat.h>
#endif

namespace
{
struct Entry
{
    const char* key;
    const char* value;
};

juce::StringPairArray entries (std::initializer_list<Entry> list)
{
    juce::StringPairArray result;

    for (const auto& e : list)
        result.set (e.key, e.value);

    return result;
}

/** The file's entries in file order, as "key=value". */
juce::StringArray entriesInFile (const juce::File& file)
{
    juce::StringArray result;

    if (auto xml = juce::parseXML (file))
        for (auto* e : xml->getChildWithTagNameIterator ("VALUE"))
            result.add (e->getStringAttribute ("name") + "=" + e->getStringAttribute ("val"));

    return result;
}

struct ReadCase
{
    const char* name;
    std::initializer_list<Entry> userEntries;
    std::initializer_list<Entry> allUsersEntries;
    bool splitOn;
    // What the run stores again at exit, in the file's order.
    std::initializer_list<const char*> storedAfterwards;
};

// The case shows by its name in test listings.
void PrintTo (const ReadCase& c, std::ostream* os) { *os << c.name; }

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

class SettingsReadTest : public PanelFixture, public ::testing::WithParamInterface<ReadCase>
{};
} // namespace

TEST_P (SettingsReadTest, ReadsLimitsAndStoresBack)
{
    const auto& c = GetParam();

    if (c.userEntries.size() > 0)
        writeSettings (userFile, entries (c.userEntries));

    if (c.allUsersEntries.size() > 0)
        writeSettings (allUsersFile, entries (c.allUsersEntries));

    const auto allUsersBefore = allUsersFile.loadFileAsString();

    makePanel();
    EXPECT_EQ (child<juce::TextButton> ("btnSplit").getToggleState(), c.splitOn);
    EXPECT_EQ (child<juce::TextButton> ("btnStereo").getToggleState(), ! c.splitOn);
    closeStore();

    EXPECT_EQ (entriesInFile (userFile), juce::StringArray (c.storedAfterwards));
    EXPECT_EQ (allUsersFile.loadFileAsString(), allUsersBefore);
}

INSTANTIATE_TEST_SUITE_P (Cases, SettingsReadTest, ::testing::ValuesIn (readCases), testNameOf<ReadCase>);

//==============================================================================
using SettingsFileTest = PanelFixture;

TEST_F (SettingsFileTest, FirstRunCreatesTheFileOnlyWhenTheStoreCloses)
{
    makePanel();
    EXPECT_TRUE (child<juce::TextButton> ("btnStereo").getToggleState());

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
    ASSERT_TRUE (store->saveChanges());

    EXPECT_EQ (entriesInFile (userFile),
               juce::StringArray ({ "VolumeMix=0", "VolumeCh1=0", "VolumeCh2=6", "StereoMode=0" }));
}

TEST_F (SettingsFileTest, ARunThatChangesNothingLeavesTheFileUntouched)
{
    makePanel();
    closeStore();

    const auto longAgo = juce::Time::getCurrentTime() - juce::RelativeTime::days (3);
    ASSERT_TRUE (userFile.setLastModificationTime (longAgo));
    const auto bytesBefore = userFile.loadFileAsString();

    makePanel();
    closeStore();

    EXPECT_EQ (userFile.loadFileAsString(), bytesBefore);
    EXPECT_EQ (userFile.getLastModificationTime().toMilliseconds() / 1000, longAgo.toMilliseconds() / 1000);
}

TEST_F (SettingsFileTest, AFileThatIsNotASettingsDocumentIsSetAsideNotReplaced)
{
    for (const auto* content :
         { "StereoMode=0 <not xml", "<PROPERTIES><VALUE name=\"StereoMode\" val=\"0\"></PROPERTIES>" })
    {
        userFile.getParentDirectory().deleteRecursively();
        userFile.getParentDirectory().createDirectory();
        ASSERT_TRUE (userFile.replaceWithText (content));

        makePanel();
        EXPECT_TRUE (child<juce::TextButton> ("btnStereo").getToggleState());
        closeStore();

        EXPECT_EQ (userFile.getSiblingFile ("DunmorvelTavrin.settings.unreadable").loadFileAsString(), content);
        EXPECT_EQ (entriesInFile (userFile),
                   juce::StringArray ({ "VolumeMix=0", "VolumeCh1=0", "VolumeCh2=0", "StereoMode=1" }));
    }
}

#if ! JUCE_WINDOWS
namespace
{
int modeOf (const juce::File& file)
{
    struct stat info;
    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 ? (int) (info.st_mode & 0777) : -1;
}
} // namespace

TEST_F (SettingsFileTest, SavingReplacesASymbolicLinksTargetAndKeepsTheLink)
{
    const auto dotfiles = sandbox.getFile().getChildFile ("dotfiles");
    const auto target = dotfiles.getChildFile ("tavrin.settings");
    ASSERT_TRUE (dotfiles.createDirectory());
    writeSettings (target, entries ({ { "StereoMode", "0" } }));
    userFile.getParentDirectory().createDirectory();
    ASSERT_TRUE (target.createSymbolicLink (userFile, true));

    makePanel();
    EXPECT_TRUE (child<juce::TextButton> ("btnSplit").getToggleState());
    click ("btnStereo");
    closeStore();

    EXPECT_TRUE (userFile.isSymbolicLink());
    EXPECT_EQ (entriesInFile (target),
               juce::StringArray ({ "StereoMode=1", "VolumeMix=0", "VolumeCh1=0", "VolumeCh2=0" }));
    EXPECT_EQ (dotfiles.getNumberOfChildFiles (juce::File::findFiles), 1)
        << "a temporary file was left beside the target";
}

TEST_F (SettingsFileTest, SavingKeepsTheFilesPermissionsAndANewFileIsPrivate)
{
    for (const auto mode : { 0600, 0640, 0644 })
    {
        userFile.getParentDirectory().createDirectory();
        writeSettings (userFile, entries ({ { "StereoMode", "0" } }));
        ASSERT_EQ (::chmod (userFile.getFullPathName().toRawUTF8(), (mode_t) mode), 0);

        makePanel();
        click ("btnStereo");
        closeStore();

        EXPECT_EQ (modeOf (userFile), mode);
    }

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
    const auto folder = [] (const char* variable) { return juce::File (juce::String (std::getenv (variable))); };

    EXPECT_EQ (SettingsStore::getUserSettingsFile(),
               folder ("APPDATA").getChildFile ("Dunmorvel\\DunmorvelTavrin.settings"));
    EXPECT_EQ (SettingsStore::getAllUsersSettingsFile(),
               folder ("PROGRAMDATA").getChildFile ("Dunmorvel\\DunmorvelTavrin.settings"));
}
#else
TEST (SettingsLocation, FollowsTheXdgBaseDirectories)
{
    const juce::String home (std::getenv ("HOME"));
    ::setenv ("HOME", "/home/someone", 1);
    ::setenv ("XDG_CONFIG_HOME", "", 1);
    ::setenv ("XDG_CONFIG_DIRS", "", 1);
    EXPECT_EQ (SettingsStore::getUserSettingsFile().getFullPathName(),
               "/home/someone/.config/Dunmorvel/DunmorvelTavrin.settings");
    EXPECT_EQ (SettingsStore::getAllUsersSettingsFile().getFullPathName(),
               "/etc/xdg/Dunmorvel/DunmorvelTavrin.settings");

    ::setenv ("XDG_CONFIG_HOME", "relative/is/ignored", 1);
    EXPECT_EQ (SettingsStore::getUserSettingsFile().getFullPathName(),
               "/home/someone/.config/Dunmorvel/DunmorvelTavrin.settings");

    ::setenv ("XDG_CONFIG_HOME", "/cfg", 1);
    ::setenv ("XDG_CONFIG_DIRS", "/first:/second", 1);
    EXPECT_EQ (SettingsStore::getUserSettingsFile().getFullPathName(), "/cfg/Dunmorvel/DunmorvelTavrin.settings");
    EXPECT_EQ (SettingsStore::getAllUsersSettingsFile().getFullPathName(), "/first/Dunmorvel/DunmorvelTavrin.settings");

    ::setenv ("HOME", home.toRawUTF8(), 1);
}
#endif

//==============================================================================
namespace
{
juce::String settingsText (const juce::String& body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n" + body + "</PROPERTIES>\n";
}

juce::String manyEntries (int count)
{
    juce::MemoryOutputStream body;

    for (int i = 0; i < count; ++i)
        body << "  <VALUE name=\"Key" << i << "\" val=\"" << i << "\"/>\n";

    return body.toString();
}

struct OversizeCase
{
    const char* name;
    std::function<juce::String()> content;
    bool loadable;
};

// The case shows by its name in test listings.
void PrintTo (const OversizeCase& c, std::ostream* os) { *os << c.name; }

const OversizeCase oversizeCases[] = {
    { "nested far too deep",
      [] {
          return settingsText ("<VALUE name=\"StereoMode\" val=\"0\">" + juce::String::repeatedString ("<a>", 100000)
                               + juce::String::repeatedString ("</a>", 100000) + "</VALUE>");
      },
      false },
    { "one hundred thousand entries",
      [] { return settingsText ("<VALUE name=\"StereoMode\" val=\"0\"/>\n" + manyEntries (100000)); },
      false },
    { "larger than a megabyte",
      [] {
          return settingsText ("<VALUE name=\"StereoMode\" val=\"0\"/>\n<VALUE name=\"Big\" val=\""
                               + juce::String::repeatedString ("x", 2 * 1024 * 1024) + "\"/>\n");
      },
      false },
    { "tags the depth count misses",
      [] {
          return settingsText ("<VALUE name=\"StereoMode\" val=\"0\">"
                               + juce::String::repeatedString ("<a b='/>'>", 3000));
      },
      false },
    { "an entity that expands itself",
      [] {
          return "<!DOCTYPE x [<!ENTITY a \"&&a;\">]>\n"
                 + settingsText ("<VALUE name=\"StereoMode\" val=\"0\"/>\n<VALUE name=\"Other\" val=\"&a;\"/>\n");
      },
      false },
    { "a value that is deep XML once unescaped",
      [] {
          return settingsText ("<VALUE name=\"StereoMode\" val=\"0\"/>\n<VALUE name=\"Other\" val=\""
                               + juce::String::repeatedString ("&lt;a&gt;", 20000) + "\"/>\n");
      },
      false },
    { "a value element with children after text",
      [] {
          return settingsText (
              "<VALUE name=\"StereoMode\" val=\"0\"/>\n<VALUE name=\"Other\"><a>t<b><c/></b></a></VALUE>\n");
      },
      false },
    { "a value element with long attributes after text",
      [] {
          return settingsText ("<VALUE name=\"StereoMode\" val=\"0\"/>\n<VALUE name=\"Other\"><a>t<b x=\""
                               + juce::String::repeatedString ("x", 70) + "\" y=\"1\"/></a></VALUE>\n");
      },
      false },
    { "a value with a character reference left unfinished",
      [] {
          return settingsText (
              "<VALUE name=\"StereoMode\" val=\"0\"/>\n<VALUE name=\"Other\" val=\"&lt;a&gt;x&amp;#x3c\"/>\n");
      },
      false },
    { "a processing instruction before text",
      [] { return settingsText ("<VALUE name=\"StereoMode\" val=\"0\"/>\n<?x?>text\n"); },
      false },
    { "a thousand entries are still read",
      [] { return settingsText ("<VALUE name=\"StereoMode\" val=\"0\"/>\n" + manyEntries (1000)); },
      true },
};

class OversizeSettingsTest : public PanelFixture, public ::testing::WithParamInterface<OversizeCase>
{};
} // namespace

TEST_P (OversizeSettingsTest, AFileBeyondReasonIsSetAsideNotLoaded)
{
    const auto& c = GetParam();
    const auto content = c.content();
    userFile.getParentDirectory().createDirectory();
    ASSERT_TRUE (userFile.replaceWithText (content, false, false, "\n"));

    makePanel();
    EXPECT_EQ (child<juce::TextButton> ("btnSplit").getToggleState(), c.loadable);
    closeStore();

    const auto setAside = userFile.getSiblingFile ("DunmorvelTavrin.settings.unreadable");

    if (c.loadable)
    {
        EXPECT_FALSE (setAside.exists());
        EXPECT_EQ (entriesInFile (userFile).size(), 1004);
    }
    else
    {
        EXPECT_TRUE (setAside.loadFileAsString() == content) << setAside.getFullPathName() << " holds something else";
        EXPECT_EQ (entriesInFile (userFile),
                   juce::StringArray ({ "VolumeMix=0", "VolumeCh1=0", "VolumeCh2=0", "StereoMode=1" }));
    }
}

INSTANTIATE_TEST_SUITE_P (Cases, OversizeSettingsTest, ::testing::ValuesIn (oversizeCases), testNameOf<OversizeCase>);

TEST_F (SettingsFileTest, FilesSetAsideInTurnAreAllKept)
{
    const auto setAside = [this] (int n) {
        return userFile.getSiblingFile ("DunmorvelTavrin.settings.unreadable" + (n > 1 ? "-" + juce::String (n) : ""));
    };

    userFile.getParentDirectory().createDirectory();
    ASSERT_TRUE (setAside (2).replaceWithText ("kept by the user"));

    juce::StringArray contents;

    for (int run = 0; run < 2; ++run)
    {
        contents.add (settingsText ("<VALUE name=\"StereoMode\" val=\"0\"/>\n" + manyEntries (2000 + run)));
        ASSERT_TRUE (userFile.replaceWithText (contents[run], false, false, "\n"));
        makePanel();
        EXPECT_TRUE (child<juce::TextButton> ("btnStereo").getToggleState());
        closeStore();
    }

    EXPECT_TRUE (setAside (1).loadFileAsString() == contents[0]);
    EXPECT_EQ (setAside (2).loadFileAsString(), "kept by the user");
    EXPECT_TRUE (setAside (3).loadFileAsString() == contents[1]);
    EXPECT_EQ (entriesInFile (userFile),
               juce::StringArray ({ "VolumeMix=0", "VolumeCh1=0", "VolumeCh2=0", "StereoMode=1" }));
}

TEST_F (SettingsFileTest, AnAllUsersFileBeyondReasonIsIgnoredAndLeftAlone)
{
    allUsersFile.getParentDirectory().createDirectory();
    const auto deep = settingsText ("<VALUE name=\"StereoMode\" val=\"0\">"
                                    + juce::String::repeatedString ("<a>", 100000) + "</VALUE>");
    ASSERT_TRUE (allUsersFile.replaceWithText (deep, false, false, "\n"));

    makePanel();
    EXPECT_TRUE (child<juce::TextButton> ("btnStereo").getToggleState());
    closeStore();

    EXPECT_TRUE (allUsersFile.loadFileAsString() == deep);
}
