#ifdef _WIN32
#    include <windows.h>
#endif

#include "platform/ParentConsole.h"

#ifdef _WIN32
#    include <cstdio>
#    include <io.h>

namespace
{
// A handle the parent passed on (a file, a pipe, its console) is kept: the
// caller redirected it on purpose.
bool isUsable (DWORD which)
{
    auto* handle = ::GetStdHandle (which);
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetFileType (handle) != FILE_TYPE_UNKNOWN;
}

void reopenOnConsole (DWORD which, FILE* stream)
{
    if (isUsable (which) || std::freopen ("CONOUT$", "w", stream) == nullptr)
        return;

    std::setvbuf (stream, nullptr, _IONBF, 0);
    ::SetStdHandle (which, reinterpret_cast<HANDLE> (::_get_osfhandle (::_fileno (stream))));
}
} // namespace

bool ParentConsole::attach()
{
    if (! ::AttachConsole (ATTACH_PARENT_PROCESS))
        return false;

    reopenOnConsole (STD_OUTPUT_HANDLE, stdout);
    reopenOnConsole (STD_ERROR_HANDLE, stderr);
    return true;
}

#else

bool ParentConsole::attach() { return false; }

#endif
