add_executable(bench_wallpaperprofiler ${CMAKE_CURRENT_LIST_DIR}/bench_wallpaperprofiler.cpp)
target_compile_options(bench_wallpaperprofiler PRIVATE ${PANOREL_WARNINGS})
target_link_libraries(bench_wallpaperprofiler PRIVATE engine benchmark::benchmark)

add_executable(bench_filelist ${CMAKE_CURRENT_LIST_DIR}/bench_filelist.cpp)
target_compile_options(bench_filelist PRIVATE ${PANOREL_WARNINGS})
target_link_libraries(bench_filelist PRIVATE engine benchmark::benchmark)

add_executable(bench_wallpapercontroler ${CMAKE_CURRENT_LIST_DIR}/bench_wallpapercontroler.cpp)
target_compile_options(bench_wallpapercontroler PRIVATE ${PANOREL_WARNINGS})
target_link_libraries(bench_wallpapercontroler PRIVATE engine benchmark::benchmark)
