# GoogleTest compiled by the cross compiler from the distribution's sources
# (nothing is downloaded); it brings the GTest::gtest... targets that
# find_package(GTest) would give.
if(NOT EXISTS ${QUORL_GTEST_SOURCE_DIR}/CMakeLists.txt)
  message(FATAL_ERROR "GoogleTest sources not found in '${QUORL_GTEST_SOURCE_DIR}' (Debian: googletest)")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(${QUORL_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
