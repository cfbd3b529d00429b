# Windows: a zip with the programs and the documents as text, all at its top.
install(TARGETS ${quorl_programs} RUNTIME DESTINATION .)

# Markdown is readable as it is; Notepad and its like want CRLF and .txt.
set(text_files)
foreach(doc IN ITEMS README.md LICENSE docs/RUNNING.md)
  get_filename_component(name ${doc} NAME_WE)
  set(text ${CMAKE_CURRENT_BINARY_DIR}/${name}.txt)
  add_custom_command(
    OUTPUT ${text}
    COMMAND ${CMAKE_COMMAND} -DIN=${PROJECT_SOURCE_DIR}/${doc} -DOUT=${text}
            -P ${CMAKE_CURRENT_SOURCE_DIR}/crlf_text.cmake
    DEPENDS ${PROJECT_SOURCE_DIR}/${doc} ${CMAKE_CURRENT_SOURCE_DIR}/crlf_text.cmake)
  list(APPEND text_files ${text})
endforeach()
set(quorl_package_documents quorl_text_docs)
add_custom_target(quorl_text_docs ALL DEPENDS ${text_files})
install(FILES ${text_files} DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_FILE_NAME quorl-${PROJECT_VERSION}-win64)
