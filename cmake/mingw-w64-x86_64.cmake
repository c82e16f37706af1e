# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 (the POSIX-threads
# variant, which has std::thread and std::mutex). The program is linked statically,
# so it runs without any MinGW DLL beside it.
#
# TAVRIN_WINDOWS_DEPS names the folder where scripts/windows-build installed the
# static libjpeg, libpng and expat; zlib comes from Debian's libz-mingw-w64-dev.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(mingw_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${mingw_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingw_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${mingw_triple}-windres)

set(TAVRIN_WINDOWS_DEPS "" CACHE PATH "Prefix of the static libraries built for Windows")
set(CMAKE_FIND_ROOT_PATH /usr/${mingw_triple} ${TAVRIN_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# zlib's static archive, not its import library: the program needs no DLL beside it.
set(ZLIB_USE_STATIC_LIBS ON)
