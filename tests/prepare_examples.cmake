# Runs quillmore-prepare on the example NDBC files (examples/ndbc) with
# --convert, and checks everything it leaves (every file of its output folder,
# its standard output and standard error, its exit status) against
# prepare_examples.sha256. The run's time is fixed, since the report page
# shows it. The Linux and the Windows builds run this same check, so both are
# held to the same bytes.
#
# cmake -DPROGRAM=<quillmore-prepare> -DEXAMPLES=<examples/ndbc> -DWORK=<scratch folder>
#       -DSUMS=<prepare_examples.sha256> [-DEMULATOR=<command, words joined by |>]
#       -P prepare_examples.cmake
# With -DWRITE_SUMS=ON it writes SUMS instead of checking it.

cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
file(COPY "${EXAMPLES}/" DESTINATION "${WORK}/ndbc")
set(emulator "")
if(EMULATOR)
  string(REPLACE "|" ";" emulator "${EMULATOR}")
endif()
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env QUILLMORE_PREPARE_NOW=2026-01-02T03:04
          ${emulator} "${PROGRAM}" --stations ndbc/station_table.txt --out out --convert ndbc
  WORKING_DIRECTORY "${WORK}"
  INPUT_FILE /dev/null
  OUTPUT_FILE "${WORK}/stdout"
  ERROR_FILE "${WORK}/stderr"
  RESULT_VARIABLE status)

set(actual "exit status ${status}\n")
foreach(stream stdout stderr)
  file(SHA256 "${WORK}/${stream}" sum)
  string(APPEND actual "${sum}  (${stream})\n")
endforeach()
file(GLOB names RELATIVE "${WORK}/out" "${WORK}/out/*")
list(SORT names)
foreach(name IN LISTS names)
  file(SHA256 "${WORK}/out/${name}" sum)
  string(APPEND actual "${sum}  ${name}\n")
endforeach()

if(WRITE_SUMS)
  file(WRITE "${SUMS}" "${actual}")
  return()
endif()
file(READ "${SUMS}" expected)
if(NOT actual STREQUAL expected)
  file(READ "${WORK}/stderr" stderr_text)
  message(FATAL_ERROR "the preparer's results differ.\n--- expected:\n${expected}\n--- actual:\n"
                      "${actual}\n--- its standard error:\n${stderr_text}")
endif()
