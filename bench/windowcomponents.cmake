# The status gauge's repaints; run under a private Xvfb:
#   scripts/with-xvfb.sh build/bench/bin/bench_gaugepanel
# With QT_QPA_PLATFORM=offscreen instead, the times leave out the transfer to the X server.
add_executable(bench_gaugepanel ${CMAKE_CURRENT_LIST_DIR}/bench_gaugepanel.cpp)
target_compile_options(bench_gaugepanel PRIVATE ${PANOREL_WARNINGS})
find_package(Qt6 REQUIRED COMPONENTS Test)
target_link_libraries(bench_gaugepanel PRIVATE windowcomponents Qt6::Test benchmark::benchmark)
