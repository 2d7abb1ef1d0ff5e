# tests/check_includes.cmake
#
# Calls go one way: conversion -> records -> runtime, and outdir -> runtime.
# The libraries' link lines catch an upward call, but not an upward #include,
# because every library sees the whole tree on its include path. This script
# does: it fails when a file under runtime/ includes a header of records/ or
# conversion/ (or of outdir/ or prepare/), a file under records/ includes one
# of conversion/, or a file under outdir/ includes one of any folder but
# runtime/. The page library, report/, uses none of ours. IMEDS files
# (imeds/) use the runtime only, and the evaluation (evaluate/) uses imeds/,
# report/, outdir/ and the runtime only.
#
#   cmake -DTREE=<folder holding runtime/, records/, conversion/> -P check_includes.cmake

if(NOT TREE)
  message(FATAL_ERROR "check_includes: TREE is not set")
endif()

get_filename_component(TREE "${TREE}" ABSOLUTE)
set(found "")
foreach(layer runtime records outdir report imeds evaluate)
  if(layer STREQUAL "runtime")
    set(above "records|conversion|outdir|prepare|report|imeds|evaluate")
  elseif(layer STREQUAL "records")
    set(above "conversion")
  elseif(layer STREQUAL "outdir")
    set(above "records|conversion|prepare|report|imeds|evaluate")
  elseif(layer STREQUAL "report")
    set(above "runtime|records|conversion|outdir|prepare|imeds|evaluate")
  elseif(layer STREQUAL "imeds")
    set(above "records|conversion|prepare|ndbc|download|report|outdir|evaluate")
  else()
    set(above "records|conversion|prepare|ndbc|download")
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
  message(FATAL_ERROR "Includes that go up a layer (conversion -> records -> runtime; outdir, imeds -> runtime; evaluate -> imeds, report, outdir, runtime; report uses none):\n${found}")
endif()
