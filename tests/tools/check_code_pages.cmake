# Regenerates the code-page tables and compares them with the committed ones.
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${PYTHON} ${GENERATOR} ${WORK}/code_page_tables.cpp RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "make_code_pages.py failed: ${status}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK}/code_page_tables.cpp ${TABLES}
                RESULT_VARIABLE differ)
if(differ)
  message(FATAL_ERROR "tools/text/code_page_tables.cpp is not what scripts/make_code_pages.py writes "
                      "now; run: scripts/make_code_pages.py tools/text/code_page_tables.cpp")
endif()
