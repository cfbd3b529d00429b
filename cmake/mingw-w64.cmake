# Cross build for 64-bit Windows with Debian's MinGW-w64 (posix threads),
# linked statically so the programs need no DLLs beside them. fmt is taken
# header-only from the distribution and GoogleTest is built from its sources;
# tests run under Wine when it is installed.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${MINGW_TRIPLET}-windres)

# Libraries and headers come from the MinGW tree only, never from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

find_program(QUORL_WINE wine)
if(QUORL_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QUORL_WINE})
endif()

set(QUORL_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources to build the tests with")

# fmt header-only: a folder of the build that holds nothing but fmt/, so the
# host's other headers stay out of the cross build.
get_property(quorl_in_try_compile GLOBAL PROPERTY IN_TRY_COMPILE)
if(NOT quorl_in_try_compile)
  set(QUORL_FMT_INCLUDE_DIR ${CMAKE_BINARY_DIR}/fmt-include CACHE PATH "Folder holding only fmt/")
  if(NOT EXISTS ${QUORL_FMT_INCLUDE_DIR}/fmt)
    file(MAKE_DIRECTORY ${QUORL_FMT_INCLUDE_DIR})
    file(CREATE_LINK /usr/include/fmt ${QUORL_FMT_INCLUDE_DIR}/fmt SYMBOLIC)
  endif()
  # The JSON library of the log report is header-only too.
  set(QUORL_NLOHMANN_INCLUDE_DIR ${CMAKE_BINARY_DIR}/nlohmann-include
      CACHE PATH "Folder holding only nlohmann/")
  if(NOT EXISTS ${QUORL_NLOHMANN_INCLUDE_DIR}/nlohmann)
    file(MAKE_DIRECTORY ${QUORL_NLOHMANN_INCLUDE_DIR})
    file(CREATE_LINK /usr/include/nlohmann ${QUORL_NLOHMANN_INCLUDE_DIR}/nlohmann SYMBOLIC)
  endif()
endif()
