# fmt comes from the distribution. A cross build uses it header-only, through a
# folder that holds nothing but fmt/ (set QUORL_FMT_INCLUDE_DIR to it).
if(QUORL_FMT_INCLUDE_DIR)
  add_library(quorl_fmt INTERFACE)
  target_include_directories(quorl_fmt SYSTEM INTERFACE ${QUORL_FMT_INCLUDE_DIR})
  target_compile_definitions(quorl_fmt INTERFACE FMT_HEADER_ONLY=1)
  add_library(fmt::fmt ALIAS quorl_fmt)
else()
  find_package(fmt REQUIRED)
endif()
