# Why tests were skipped, said in ctest's own output. A test that skips itself for want of
# something writes one line, the reason, to a file of its own in the folder that
# TESSARY_SKIP_NOTES names; ctest clears the folder before the run and prints the lines after it
# (see CTestCustom.cmake.in).
#   cmake -DNOTES=DIR -DACTION=clear|show -P SkipNotes.cmake
if(ACTION STREQUAL "clear")
  file(REMOVE_RECURSE "${NOTES}")
  file(MAKE_DIRECTORY "${NOTES}")
elseif(ACTION STREQUAL "show")
  file(GLOB notes "${NOTES}/*")
  set(lines "")
  foreach(note IN LISTS notes)
    file(STRINGS "${note}" reasons)
    list(APPEND lines ${reasons})
  endforeach()
  list(REMOVE_DUPLICATES lines)
  list(SORT lines)
  foreach(line IN LISTS lines)
    execute_process(COMMAND ${CMAKE_COMMAND} -E echo "Skipped: ${line}")
  endforeach()
endif()
