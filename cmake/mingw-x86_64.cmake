# Cross build for 64-bit Windows with Debian's mingw-w64 (x86_64).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
# The posix thread model, for std::thread in the programs; the module is
# built apart with the win32 model (mingw-x86_64-win32-threads.cmake).
set(VEMRA_THREAD_MODEL posix)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every program and module of the build runs on Windows 7 SP1 and later:
# the headers declare nothing newer, so a newer call is looked up at run
# time or does not build (tests/windows/imports_test.sh checks the imports).
set(VEMRA_WINDOWS_MINIMUM "-D_WIN32_WINNT=0x0601 -DWINVER=0x0601")
set(CMAKE_C_FLAGS_INIT "${VEMRA_WINDOWS_MINIMUM}")
set(CMAKE_CXX_FLAGS_INIT "${VEMRA_WINDOWS_MINIMUM}")
set(CMAKE_RC_FLAGS_INIT "${VEMRA_WINDOWS_MINIMUM}")

# Everything the modules need from the compiler's run time is linked in, so
# they depend on system DLLs only.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Test programs run under Wine, in a 64-bit prefix private to the build tree.
set(CMAKE_CROSSCOMPILING_EMULATOR env VEMRA_WINEARCH=win64 ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh)
