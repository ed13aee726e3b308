# The 32-bit cross build with the win32 thread model, for Vemra.dll alone:
# under the posix model the run time's start-up goes through winpthreads,
# which keeps a TLS slot, a thread handle and an event per load that no
# unload gives back. GCC 12 offers no std::thread or std::mutex
# in this model; the module needs neither, the test programs stay on posix.
include(${CMAKE_CURRENT_LIST_DIR}/mingw-i686.cmake)
set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-win32)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-win32)
set(VEMRA_THREAD_MODEL win32)
