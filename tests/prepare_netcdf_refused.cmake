# A build without the netCDF library (QUILLMORE_NETCDF off, as the Windows
# build is) refuses --netcdf with a message and status 2, and writes nothing.
#
# cmake -DPROGRAM=<quillmore-prepare> -DWORK=<scratch folder>
#       [-DEMULATOR=<command, words joined by |>] -P prepare_netcdf_refused.cmake

cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/in")
file(WRITE "${WORK}/in/41001.txt"
  "#YY  MM DD hh mm WDIR WSPD GST  WVHT   DPD   APD MWD   PRES  ATMP  WTMP  DEWP  VIS PTDY  TIDE\n"
  "#yr  mo dy hr mn degT m/s  m/s     m   sec   sec degT   hPa  degC  degC  degC  nmi  hPa    ft\n"
  "2024 03 02 00 50 220 6.0 7.0 1.4 10 6.2 195 1012.5 9.9 11.1 MM MM MM MM\n")
set(emulator "")
if(EMULATOR)
  string(REPLACE "|" ";" emulator "${EMULATOR}")
endif()
execute_process(
  COMMAND ${emulator} "${PROGRAM}" --position 41001,34.5,-72.25 --out out --convert --netcdf in
  WORKING_DIRECTORY "${WORK}"
  INPUT_FILE /dev/null
  # Files, not pipes: a Wine service started with the program may hold a
  # pipe open long after it ends.
  OUTPUT_FILE "${WORK}/stdout"
  ERROR_FILE "${WORK}/stderr"
  RESULT_VARIABLE status)
file(READ "${WORK}/stdout" out)
file(READ "${WORK}/stderr" err)

string(CONCAT expected_err
  "quillmore-prepare: --netcdf: this build of quillmore-prepare cannot write netCDF (it was made "
  "without the netCDF library, QUILLMORE_NETCDF off); the IMEDS text files are written with "
  "--convert\nRun 'quillmore-prepare --help' for the options.\n")
if(NOT status EQUAL 2 OR NOT out STREQUAL "" OR NOT err STREQUAL expected_err)
  message(FATAL_ERROR "expected status 2, no output and:\n${expected_err}\n"
                      "got status ${status}, output:\n${out}\nerror:\n${err}")
endif()
if(EXISTS "${WORK}/out")
  message(FATAL_ERROR "a refused run made ${WORK}/out")
endif()
