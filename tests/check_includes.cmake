# tests/check_includes.cmake
#
# Calls go one way: conversion -> records -> runtime, and outdir -> runtime.
# The libraries' link lines catch an upward call, but not an upward #include,
# because every library sees the whole tree on its include path. This script
# does: it fails when a file under runtime/ includes a header of records/ or
# conversion/ (or of outdir/ or prepare/), a file under records/ includes one
# of conversion/, or a file under outdir/ includes one of any folder but
# runtime/. The page library, report/, uses none of ours: a file under it may
# include no header of runtime/, records/, conversion/, outdir/ or prepare/.
#
#   cmake -DTREE=<folder holding runtime/, records/, conversion/> -P check_includes.cmake

if(NOT TREE)
  message(FATAL_ERROR "check_includes: TREE is not set")
endif()

get_filename_component(TREE "${TREE}" ABSOLUTE)
set(found "")
foreach(layer runtime records outdir report)
  if(layer STREQUAL "runtime")
    set(above "records|conversion|outdir|prepare")
  elseif(layer STREQUAL "records")
    set(above "conversion")
  elseif(layer STREQUAL "outdir")
    set(above "records|conversion|prepare")
  else()
    set(above "runtime|records|conversion|outdir|prepare")
  endif()
  file(GLOB_RECURSE sources "${TREE}/${layer}/*")
  foreach(source IN LISTS sources)
    file(STRINGS "${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<](${above})/")
    foreach(line IN LISTS lines)
      file(RELATIVE_PATH name "${TREE}" "${source}")
      string(STRIP "${line}" line)
      string(APPEND found "  ${name}: ${line}\n")
    endforeach()
  endforeach()
endforeach()

if(NOT found STREQUAL "")
  message(FATAL_ERROR "Includes that go up a layer (conversion -> records -> runtime, outdir -> runtime; report uses none):\n${found}")
endif()
