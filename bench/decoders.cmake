# The decoder front end and the archive host beside cat, memcpy and unzip -l, in the same run.
add_executable(bench_decoders ${CMAKE_CURRENT_LIST_DIR}/bench_decoders.cpp)
target_compile_options(bench_decoders PRIVATE ${PANOREL_WARNINGS})
target_include_directories(bench_decoders PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(bench_decoders PRIVATE engine platform benchmark::benchmark)
add_dependencies(bench_decoders axarchive)
