# Our plug-ins against djpeg and unzip -l on the same files, in the same run.
add_executable(bench_plugins ${CMAKE_CURRENT_LIST_DIR}/bench_plugins.cpp)
target_compile_options(bench_plugins PRIVATE ${PANOREL_WARNINGS})
target_include_directories(bench_plugins PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(bench_plugins PRIVATE engine platform benchmark::benchmark ${CMAKE_DL_LIBS})
add_dependencies(bench_plugins ifjpeg axarchive)
