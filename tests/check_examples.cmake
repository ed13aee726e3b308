# Regenerates the sample files and compares them with the committed ones.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${GENERATOR} ${WORK} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "make_examples failed: ${status}")
endif()
foreach(name experiment.dat environment.dat)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK}/${name} ${EXAMPLES}/${name}
                  RESULT_VARIABLE differ)
  if(differ)
    message(FATAL_ERROR "examples/${name} is not what make_examples writes now; "
                        "run: build/default/examples/make_examples examples")
  endif()
endforeach()
