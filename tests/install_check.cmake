# tests/install_check.cmake
#
# Installs the build into a scratch prefix and checks that every program is
# in its bin/ folder and runs (--version).
#
#   cmake -DBUILD=<build folder> -DPREFIX=<scratch folder> -DPROGRAMS="a;b" -P install_check.cmake

file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD}" --prefix "${PREFIX}"
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install ended with status ${status}")
endif()
foreach(program IN LISTS PROGRAMS)
  set(path "${PREFIX}/bin/${program}${CMAKE_EXECUTABLE_SUFFIX}")
  if(NOT EXISTS "${path}")
    message(FATAL_ERROR "cmake --install left out ${program}: no ${path}")
  endif()
  execute_process(COMMAND "${path}" --version RESULT_VARIABLE status OUTPUT_VARIABLE version)
  if(NOT status EQUAL 0 OR NOT version MATCHES "^${program} ")
    message(FATAL_ERROR "${path} --version: status ${status}, said '${version}'")
  endif()
endforeach()
