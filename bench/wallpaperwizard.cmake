# The wallpaper property wizard's preview: one property change of a 3840 x 2160 picture with every
# effect on, until the preview panel is painted again; run under a private Xvfb:
#   scripts/with-xvfb.sh build/bench/bin/bench_wallpaperwizard
add_executable(bench_wallpaperwizard ${CMAKE_CURRENT_LIST_DIR}/bench_wallpaperwizard.cpp)
target_compile_options(bench_wallpaperwizard PRIVATE ${PANOREL_WARNINGS})
target_link_libraries(bench_wallpaperwizard PRIVATE mainprogram benchmark::benchmark)
