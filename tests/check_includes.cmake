# tests/check_includes.cmake
#
# Calls go one way. The libraries' link lines catch an upward call, but not an
# upward #include, because every library sees the whole tree on its include
# path. This script does: each folder of the tree may include headers of its
# own and of the folders listed for it below, and of no other of ours.
#
#   cmake -DTREE=<folder holding runtime/, records/, ...> -P check_includes.cmake

if(NOT TREE)
  message(FATAL_ERROR "check_includes: TREE is not set")
endif()

set(ours runtime records conversion outdir ndbc imeds download report prepare evaluate)
set(may_use_runtime "")
set(may_use_records runtime)
set(may_use_conversion records runtime)
set(may_use_outdir runtime)
set(may_use_ndbc runtime)
set(may_use_imeds runtime)
set(may_use_download ndbc runtime)
set(may_use_report "")
set(may_use_prepare ndbc download outdir report imeds conversion runtime)
set(may_use_evaluate imeds report outdir runtime)

get_filename_component(TREE "${TREE}" ABSOLUTE)
set(found "")
foreach(layer IN LISTS ours)
  set(above ${ours})
  list(REMOVE_ITEM above ${layer} ${may_use_${layer}})
  list(JOIN above "|" above)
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
  message(FATAL_ERROR "Includes that go up a layer (each folder may use only those listed in tests/check_includes.cmake):\n${found}")
endif()
