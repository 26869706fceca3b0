# The viewer's frame time and CPU use on the software rasteriser; run under a private Xvfb:
#   scripts/with-xvfb.sh build/bench/bin/bench_surface
add_executable(bench_surface ${CMAKE_CURRENT_LIST_DIR}/bench_surface.cpp)
target_compile_options(bench_surface PRIVATE ${PANOREL_WARNINGS})
target_link_libraries(bench_surface PRIVATE surfaceviewer benchmark::benchmark)
