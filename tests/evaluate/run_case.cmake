# Runs quillmore-evaluate on one whole case and compares everything it
# leaves, byte for byte, on Linux and (cross-built) under Wine.
#
# A case is a folder: input/ holds the files the run starts with; arguments
# the command line, one argument a line; expected/ every file the run makes
# (its output directory included); expected.exit, expected.stdout and
# expected.stderr the exit status and the two streams. The run may make no
# other file.
#
# cmake -DPROGRAM=<quillmore-evaluate> -DCASE=<case folder> -DWORK=<scratch folder> -P run_case.cmake
# A cross-built program runs under -DEMULATOR=<command>, its words joined by |.

cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/run")
file(COPY "${CASE}/input/" DESTINATION "${WORK}/run")
file(GLOB_RECURSE before RELATIVE "${WORK}/run" "${WORK}/run/*")
file(STRINGS "${CASE}/arguments" arguments)

set(emulator "")
if(EMULATOR)
  string(REPLACE "|" ";" emulator "${EMULATOR}")
endif()

execute_process(
  COMMAND ${emulator} "${PROGRAM}" ${arguments}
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
    file(READ "${expected}" expected_text)
    set(actual_text "(missing)")
    if(EXISTS "${actual}")
      file(READ "${actual}" actual_text)
    endif()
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

file(GLOB_RECURSE expected_files RELATIVE "${CASE}/expected" "${CASE}/expected/*")
foreach(name IN LISTS expected_files)
  compare("${WORK}/run/${name}" "${CASE}/expected/${name}" "${name}")
endforeach()
file(GLOB_RECURSE after RELATIVE "${WORK}/run" "${WORK}/run/*")
foreach(name IN LISTS after)
  if(NOT name IN_LIST before AND NOT name IN_LIST expected_files)
    string(APPEND failures "\n${name}: made by the run, not expected\n")
  endif()
endforeach()

if(NOT failures STREQUAL "")
  message(FATAL_ERROR "case ${CASE}:${failures}")
endif()
