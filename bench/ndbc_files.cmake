# The generator of NDBC-layout files of our own (examples/ndbc and the
# preparer's benchmark input). A plain program that needs zlib only, so it is
# built with every configuration, with or without Google Benchmark.
find_package(ZLIB REQUIRED)
add_executable(make_ndbc_files ${CMAKE_CURRENT_LIST_DIR}/make_ndbc_files.cpp)
target_link_libraries(make_ndbc_files PRIVATE ZLIB::ZLIB)
target_compile_options(make_ndbc_files PRIVATE ${quillmore_warnings})
find_package(Threads REQUIRED)
target_link_libraries(make_ndbc_files PRIVATE Threads::Threads)
