# The Windows build's tests: the whole-program cases of cases/ run against
# quillmore.exe under Wine, compared with the same expected files as on Linux,
# and the Windows cases of windows_cases/. Cases that rest on something the
# Windows build lacks are listed here with the reason and not run.
set(quillmore_cases_not_on_windows
  # (none so far)
)

string(REPLACE ";" "|" quillmore_emulator "${CMAKE_CROSSCOMPILING_EMULATOR}")
file(GLOB case_dirs LIST_DIRECTORIES true CONFIGURE_DEPENDS
  "${CMAKE_CURRENT_SOURCE_DIR}/cases/*" "${CMAKE_CURRENT_SOURCE_DIR}/windows_cases/*")
foreach(case_dir IN LISTS case_dirs)
  if(IS_DIRECTORY "${case_dir}")
    get_filename_component(case_name "${case_dir}" NAME)
    if(case_name IN_LIST quillmore_cases_not_on_windows)
      continue()
    endif()
    add_test(NAME run.${case_name}
      COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:quillmore> "-DEMULATOR=${quillmore_emulator}"
              -DCASE=${case_dir} -DWORK=${CMAKE_CURRENT_BINARY_DIR}/cases/${case_name}
              -P ${CMAKE_CURRENT_SOURCE_DIR}/run_case.cmake)
  endif()
endforeach()

# The preparer on the example NDBC files: the same sums as on Linux.
add_test(NAME prepare.examples_give_the_same_bytes_on_every_system
  COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:quillmore-prepare> "-DEMULATOR=${quillmore_emulator}"
          -DEXAMPLES=${PROJECT_SOURCE_DIR}/examples/ndbc -DWORK=${CMAKE_CURRENT_BINARY_DIR}/prepare_examples
          -DSUMS=${CMAKE_CURRENT_SOURCE_DIR}/prepare_examples.sha256
          -P ${CMAKE_CURRENT_SOURCE_DIR}/prepare_examples.cmake)

# No netCDF library in this build: --netcdf is refused with a message.
add_test(NAME prepare.netcdf_refused_without_the_library
  COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:quillmore-prepare> "-DEMULATOR=${quillmore_emulator}"
          -DWORK=${CMAKE_CURRENT_BINARY_DIR}/prepare_netcdf_refused
          -P ${CMAKE_CURRENT_SOURCE_DIR}/prepare_netcdf_refused.cmake)

# quillmore-evaluate.exe (text files only: no netCDF in this build) on its
# whole cases, compared with the same expected files as on Linux.
file(GLOB evaluate_case_dirs LIST_DIRECTORIES true CONFIGURE_DEPENDS
  "${CMAKE_CURRENT_SOURCE_DIR}/evaluate/cases/*")
foreach(case_dir IN LISTS evaluate_case_dirs)
  get_filename_component(case_name "${case_dir}" NAME)
  add_test(NAME evaluate_run.${case_name}
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:quillmore-evaluate> "-DEMULATOR=${quillmore_emulator}"
            -DCASE=${case_dir} -DWORK=${CMAKE_CURRENT_BINARY_DIR}/evaluate_cases/${case_name}
            -P ${CMAKE_CURRENT_SOURCE_DIR}/evaluate/run_case.cmake)
endforeach()
