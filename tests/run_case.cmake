# Runs the converter on one whole-program case and compares everything it
# leaves, byte for byte.
#
# A case is a folder: input/ holds the files the run starts with (catalogue,
# station files, old output files); expected/ holds every file that the run
# creates or changes, as it must be afterwards; expected.exit, expected.stdout
# and expected.stderr hold the exit status and the two console streams. Files
# of input/ that are not in expected/ must be left unchanged, and the run may
# create no other file.
#
# A case may also hold read_only, a list of input files (one a line) that are
# made read-only before the run.
#
# cmake -DPROGRAM=<quillmore> -DCASE=<case folder> -DWORK=<scratch folder> -P run_case.cmake
# A cross-built program runs under -DEMULATOR=<command>, its words joined by |.

cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/run")
if(EXISTS "${CASE}/input")
  file(COPY "${CASE}/input/" DESTINATION "${WORK}/run")
endif()
file(GLOB_RECURSE before RELATIVE "${WORK}/run" "${WORK}/run/*")
if(EXISTS "${CASE}/read_only")
  file(STRINGS "${CASE}/read_only" read_only_names)
  foreach(name IN LISTS read_only_names)
    file(CHMOD "${WORK}/run/${name}" PERMISSIONS OWNER_READ GROUP_READ WORLD_READ)
  endforeach()
endif()

set(emulator "")
if(EMULATOR)
  string(REPLACE "|" ";" emulator "${EMULATOR}")
endif()

execute_process(
  COMMAND ${emulator} "${PROGRAM}"
  WORKING_DIRECTORY "${WORK}/run"
  INPUT_FILE /dev/null
  OUTPUT_FILE "${WORK}/stdout"
  ERROR_FILE "${WORK}/stderr"
  RESULT_VARIABLE status)

set(failures "")
macro(compare actual expected what)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${actual}" "${expected}"
                  RESULT_VARIABLE differ)
  if(differ)
    file(READ "${actual}" actual_text)
    file(READ "${expected}" expected_text)
    string(APPEND failures "\n${what} differs.\n--- expected:\n${expected_text}\n--- actual:\n${actual_text}\n")
  endif()
endmacro()

file(READ "${CASE}/expected.exit" expected_status)
string(STRIP "${expected_status}" expected_status)
if(NOT "${status}" STREQUAL "${expected_status}")
  string(APPEND failures "\nexit status ${status}, expected ${expected_status}\n")
endif()
compare("${WORK}/stdout" "${CASE}/expected.stdout" "standard output")
compare("${WORK}/stderr" "${CASE}/expected.stderr" "standard error")

file(GLOB_RECURSE after RELATIVE "${WORK}/run" "${WORK}/run/*")
foreach(name IN LISTS after)
  if(EXISTS "${CASE}/expected/${name}")
    compare("${WORK}/run/${name}" "${CASE}/expected/${name}" "${name}")
  elseif(name IN_LIST before)
    compare("${WORK}/run/${name}" "${CASE}/input/${name}" "${name} (must be unchanged)")
  else()
    string(APPEND failures "\nthe run made an unexpected file ${name}\n")
  endif()
endforeach()
file(GLOB_RECURSE wanted RELATIVE "${CASE}/expected" "${CASE}/expected/*")
foreach(name IN LISTS wanted)
  if(NOT EXISTS "${WORK}/run/${name}")
    string(APPEND failures "\n${name} was not made\n")
  endif()
endforeach()

if(failures)
  message(FATAL_ERROR "${failures}")
endif()
