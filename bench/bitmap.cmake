add_executable(bench_bitmap ${CMAKE_CURRENT_LIST_DIR}/bench_bitmap.cpp)
target_compile_options(bench_bitmap PRIVATE ${PANOREL_WARNINGS})
target_link_libraries(bench_bitmap PRIVATE common benchmark::benchmark)
