#pragma once

// How a fuzzer's input becomes the settings files, the same for every settings
// fuzzer so that they share one corpus.
//
// The first byte chooses. With bit 1 clear, the rest is one file: the user's when
// bit 0 is clear, the all-users file when it is set. With bit 1 set, both files
// exist: the user's holds what comes before the first separator, the all-users
// file what follows it (nothing, when there is no separator).

#include "app/SettingsStore.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <unistd.h>

namespace FuzzedSettingsFiles
{
constexpr char separator[] = "\n--all-users--\n";

// Points the settings folders into $FUZZ_SANDBOX (or a temporary folder), best on tmpfs.
inline void useSandboxFolders()
{
    const auto* folderName = std::getenv ("FUZZ_SANDBOX");
    const auto folder = folderName != nullptr ? juce::File (folderName) : juce::File::createTempFile ("settings-fuzz");

    ::setenv ("XDG_CONFIG_HOME", folder.getChildFile ("config").getFullPathName().toRawUTF8(), 1);
    ::setenv ("XDG_CONFIG_DIRS", folder.getChildFile ("xdg").getFullPathName().toRawUTF8(), 1);
}

struct Span
{
    const uint8_t* data = nullptr;
    size_t size = 0;
    bool exists = false;
};

struct Files
{
    Span user, allUsers;
};

inline Files split (const uint8_t* data, size_t size)
{
    Files files;

    if (size == 0)
        return files;

    const auto choice = data[0];
    const auto* begin = data + 1;
    const auto* end = data + size;

    if ((choice & 2) == 0)
    {
        ((choice & 1) == 0 ? files.user : files.allUsers) = { begin, (size_t) (end - begin), true };
        return files;
    }

    const auto* found = std::search (begin, end, separator, separator + sizeof (separator) - 1);
    const auto* allUsersBegin = found == end ? end : found + sizeof (separator) - 1;
    files.user = { begin, (size_t) (found - begin), true };
    files.allUsers = { allUsersBegin, (size_t) (end - allUsersBegin), true };
    return files;
}

// Plain stdio and POSIX calls: the framework's writers would sync each file and
// would not write an empty one, and its path handling costs more than the store's
// own work once it runs under the sanitizers.
inline void write (const Span& span, const std::string& path)
{
    if (! span.exists)
        return;

    auto* stream = std::fopen (path.c_str(), "wb");

    if (stream == nullptr)
        return;

    if (span.size > 0)
        std::fwrite (span.data, 1, span.size, stream);

    std::fclose (stream);
}

inline void emptyFolder (const std::string& folder)
{
    auto* entries = ::opendir (folder.c_str());

    if (entries == nullptr)
    {
        juce::File (folder).createDirectory();
        return;
    }

    while (const auto* entry = ::readdir (entries))
    {
        if (std::strcmp (entry->d_name, ".") == 0 || std::strcmp (entry->d_name, "..") == 0)
            continue;

        const auto path = folder + "/" + entry->d_name;

        if (::unlink (path.c_str()) != 0)
            juce::File (path).deleteRecursively();
    }

    ::closedir (entries);
}

/** Empties both settings folders and writes the files the input holds. */
inline Files writeFiles (const uint8_t* data, size_t size)
{
    static const auto userFile = SettingsStore::getUserSettingsFile();
    static const auto allUsersFile = SettingsStore::getAllUsersSettingsFiles().getFirst();
    static const std::string userPath = userFile.getFullPathName().toStdString();
    static const std::string allUsersPath = allUsersFile.getFullPathName().toStdString();
    static const std::string userFolder = userFile.getParentDirectory().getFullPathName().toStdString();
    static const std::string allUsersFolder = allUsersFile.getParentDirectory().getFullPathName().toStdString();

    emptyFolder (userFolder);
    emptyFolder (allUsersFolder);

    const auto files = split (data, size);
    write (files.user, userPath);
    write (files.allUsers, allUsersPath);
    return files;
}
} // namespace FuzzedSettingsFiles
