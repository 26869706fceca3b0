# The main program's wallpaper change beside feh and djpeg, its start-up with 10 000 pictures and
# its idle CPU; run under a private Xvfb of the picture's size:
#   PANOREL_SCREEN=3840x2160x24 scripts/with-xvfb.sh build/bench/bin/bench_panorel
add_executable(bench_panorel ${CMAKE_CURRENT_LIST_DIR}/bench_panorel.cpp)
target_compile_options(bench_panorel PRIVATE ${PANOREL_WARNINGS})
target_link_libraries(bench_panorel PRIVATE mainprogram benchmark::benchmark)
add_dependencies(bench_panorel panorel surface ifjpeg)
