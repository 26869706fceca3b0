add_executable(bench_platform ${CMAKE_CURRENT_LIST_DIR}/bench_platform.cpp)
target_compile_options(bench_platform PRIVATE ${PANOREL_WARNINGS})
target_link_libraries(bench_platform PRIVATE platform surfacesender benchmark::benchmark)
