# Cross build for Windows with Debian's mingw-w64, one file for both
# machines and both thread models:
#   VEMRA_MINGW_ARCH    i686 (32-bit, the default) or x86_64 (64-bit)
#   VEMRA_THREAD_MODEL  posix (the default: std::thread in the programs) or
#                       win32, for Vemra.dll alone: under the posix model the
#                       run time's start-up goes through winpthreads, which
#                       keeps a TLS slot, a thread handle and an event per
#                       load that no unload gives back. GCC 12 offers no
#                       std::thread or std::mutex in this model; the module
#                       needs neither.
if(NOT VEMRA_MINGW_ARCH)
  set(VEMRA_MINGW_ARCH i686)
endif()
if(NOT VEMRA_THREAD_MODEL)
  set(VEMRA_THREAD_MODEL posix)
endif()
if(NOT VEMRA_MINGW_ARCH MATCHES "^(i686|x86_64)$" OR NOT VEMRA_THREAD_MODEL MATCHES "^(posix|win32)$")
  message(FATAL_ERROR "cmake/mingw.cmake: VEMRA_MINGW_ARCH is i686 or x86_64 (not "
                      "\"${VEMRA_MINGW_ARCH}\"), VEMRA_THREAD_MODEL posix or win32 (not "
                      "\"${VEMRA_THREAD_MODEL}\")")
endif()
# The checks' own builds (try_compile) see the same choice.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VEMRA_MINGW_ARCH VEMRA_THREAD_MODEL)

set(CMAKE_SYSTEM_NAME Windows)
if(VEMRA_MINGW_ARCH STREQUAL "x86_64")
  set(CMAKE_SYSTEM_PROCESSOR AMD64)
  set(wine_arch win64)
else()
  set(CMAKE_SYSTEM_PROCESSOR x86)
  set(wine_arch win32)
endif()
set(triplet ${VEMRA_MINGW_ARCH}-w64-mingw32)

set(CMAKE_C_COMPILER ${triplet}-gcc-${VEMRA_THREAD_MODEL})
set(CMAKE_CXX_COMPILER ${triplet}-g++-${VEMRA_THREAD_MODEL})
set(CMAKE_RC_COMPILER ${triplet}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${triplet})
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

# Test programs run under Wine, in a prefix of the machine's width private
# to the build tree.
set(CMAKE_CROSSCOMPILING_EMULATOR env VEMRA_WINEARCH=${wine_arch} ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh)
