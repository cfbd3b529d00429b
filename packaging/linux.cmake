# Linux: the usual places under the prefix, and a Debian package.
install(TARGETS ${quorl_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Man pages carry the version; compressed as Debian keeps them (man reads both).
find_program(QUORL_GZIP gzip REQUIRED)
set(man_pages quorl.1)
if(TARGET quorl-report)
  list(APPEND man_pages quorl-report.1)
endif()
set(compressed_pages)
foreach(page IN LISTS man_pages)
  configure_file(man/${page}.in ${page} @ONLY)
  add_custom_command(
    OUTPUT ${page}.gz
    COMMAND ${QUORL_GZIP} -9nkf ${page}
    DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/${page}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    COMMENT "Compressing the man page ${page}")
  list(APPEND compressed_pages ${CMAKE_CURRENT_BINARY_DIR}/${page}.gz)
endforeach()
set(quorl_package_documents quorl_man_pages)
add_custom_target(quorl_man_pages ALL DEPENDS ${compressed_pages})
install(FILES ${compressed_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The unit starts the program where this install puts it: the prefix is known
# only when installing (cpack installs under its own).
install(CODE "
  set(QUORL_INSTALLED_PROGRAM \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/quorl\")
  configure_file(\"${CMAKE_CURRENT_SOURCE_DIR}/quorl@.service.in\"
                 \"${CMAKE_CURRENT_BINARY_DIR}/quorl@.service\" @ONLY)")
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/quorl@.service DESTINATION lib/systemd/system)
install(FILES quorl.sysusers DESTINATION lib/sysusers.d RENAME quorl.conf)

# Debian wants the licence as doc/quorl/copyright, in its own format.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
string(REGEX REPLACE "\n+$" "" license "${license}")
string(REPLACE "\n\n" "\n.\n" license "${license}")
string(REPLACE "\n" "\n " license "${license}")
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/copyright
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
  "Upstream-Name: quorl\n\n"
  "Files: *\nCopyright: 2026 The quorl developers\nLicense: Expat\n ${license}\n")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)

install(FILES
  ${PROJECT_SOURCE_DIR}/README.md
  ${PROJECT_SOURCE_DIR}/LICENSE
  ${PROJECT_SOURCE_DIR}/docs/RUNNING.md
  ${CMAKE_CURRENT_BINARY_DIR}/copyright
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES quorl.logrotate DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

# The figures for Prometheus: the alert rules, and a unit that follows an
# instance's journal with quorl-report, started like quorl@.service's.
install(FILES prometheus/quorl-alerts.yml DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
if(TARGET quorl-report)
  install(CODE "
    set(QUORL_INSTALLED_REPORT \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/quorl-report\")
    configure_file(\"${CMAKE_CURRENT_SOURCE_DIR}/quorl-metrics@.service.in\"
                   \"${CMAKE_CURRENT_BINARY_DIR}/quorl-metrics@.service\" @ONLY)")
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/quorl-metrics@.service DESTINATION lib/systemd/system)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(QUORL_DEBIAN_MAINTAINER "The quorl developers" CACHE STRING "Maintainer field of the Debian package")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QUORL_DEBIAN_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "quorl polls the devices on a half-duplex RS-485 bus with sixteen fixed
Modbus-RTU read commands and logs every reply, byte for byte. It watches the
bus for a second master sending the same commands and pauses its polling
while that conflict lasts. quorl-report turns its log into a summary and an
HTML page. A systemd template unit, quorl@.service, runs it on a port.")
# Library dependencies come from the programs themselves (dpkg-shlibdeps).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS logrotate)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${CMAKE_CURRENT_SOURCE_DIR}/debian/postinst
  ${CMAKE_CURRENT_SOURCE_DIR}/debian/prerm
  ${CMAKE_CURRENT_SOURCE_DIR}/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
