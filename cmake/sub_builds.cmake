# The builds a build makes of these same sources, and the one variable that
# says what such a sub-build is for:
#   VEMRA_SUB_BUILD  empty: a whole build
#                    generator: only the build-time generator, for the build
#                               machine of a cross build
#                    module: only Vemra.dll, with the win32 thread model
include(ExternalProject)
set(VEMRA_SUB_BUILD "" CACHE STRING "What this build is a sub-build for: empty, generator or module")
if(NOT VEMRA_SUB_BUILD MATCHES "^(|generator|module)$")
  message(FATAL_ERROR "VEMRA_SUB_BUILD is empty, generator or module, not \"${VEMRA_SUB_BUILD}\"")
endif()
set(VEMRA_HOST_GENERATOR "" CACHE FILEPATH
    "A generator already built for the build machine, instead of a sub-build of its own")

# vemra_sub_build(NAME FOLDER MODE ARGS... TARGETS... BYPRODUCTS...): the
# target NAME, a sub-build in FOLDER/ of the build tree for MODE, configured
# with ARGS, building TARGETS.
function(vemra_sub_build name folder mode)
  cmake_parse_arguments(PARSE_ARGV 3 sub "" "" "ARGS;TARGETS;BYPRODUCTS")
  set(targets)
  foreach(target ${sub_TARGETS})
    list(APPEND targets --target ${target})
  endforeach()
  ExternalProject_Add(${name}
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${CMAKE_BINARY_DIR}/${folder}
    # A token's URI in the signing arguments holds ";", passed on as "|".
    LIST_SEPARATOR |
    # Configured afresh whenever its arguments change: a cache of other
    # arguments (another toolchain) is never carried over.
    CMAKE_ARGS --fresh -DVEMRA_SUB_BUILD=${mode} -DVEMRA_WERROR=${VEMRA_WERROR} ${sub_ARGS}
    BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> ${targets}
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON
    DEPENDS ${VEMRA_GEN_TARGET}
    BUILD_BYPRODUCTS ${sub_BYPRODUCTS})
endfunction()

# vemra_module_build(NAME FOLDER MODE ARCH TARGETS... BYPRODUCTS...): a cross
# sub-build with the win32 thread model for ARCH (i686, x86_64), using this
# build's generator.
function(vemra_module_build name folder mode arch)
  cmake_parse_arguments(PARSE_ARGV 4 sub "" "" "TARGETS;BYPRODUCTS")
  vemra_sub_build(${name} ${folder} "${mode}"
    ARGS -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/mingw.cmake -DVEMRA_MINGW_ARCH=${arch}
         -DVEMRA_THREAD_MODEL=win32 -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
         -DVEMRA_HOST_GENERATOR=${VEMRA_GEN}
         -DVEMRA_PACKAGE_VERSION=${VEMRA_PACKAGE_VERSION} ${VEMRA_SIGN_ARGS}
    TARGETS ${sub_TARGETS}
    BYPRODUCTS ${sub_BYPRODUCTS})
endfunction()

# A cross build needs the build-time generator as a program of the build
# machine: it is built from these same sources by a native sub-build.
if(CMAKE_CROSSCOMPILING AND VEMRA_HOST_GENERATOR)
  set(VEMRA_GEN ${VEMRA_HOST_GENERATOR})
  set(VEMRA_GEN_TARGET "")
elseif(CMAKE_CROSSCOMPILING)
  set(VEMRA_GEN_TARGET "")
  vemra_sub_build(host_tools host generator
    ARGS -DVEMRA_BUILD_TESTS=OFF -DCMAKE_BUILD_TYPE=Release
    TARGETS vemra_gen
    BYPRODUCTS ${CMAKE_BINARY_DIR}/host/component/vemra_gen)
  set(VEMRA_GEN ${CMAKE_BINARY_DIR}/host/component/vemra_gen)
  set(VEMRA_GEN_TARGET host_tools)
else()
  set(VEMRA_GEN $<TARGET_FILE:vemra_gen>)
  set(VEMRA_GEN_TARGET vemra_gen)
endif()
