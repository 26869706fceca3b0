# The directory explorer with 500 pictures: every thumbnail made at the first opening and taken
# from the cache at the second, beside ImageMagick's convert -thumbnail on the same files, and
# the longest wait of an input event meanwhile; run under a private Xvfb:
#   scripts/with-xvfb.sh build/bench/bin/bench_explorer
add_executable(bench_explorer ${CMAKE_CURRENT_LIST_DIR}/bench_explorer.cpp)
target_compile_options(bench_explorer PRIVATE ${PANOREL_WARNINGS})
target_link_libraries(bench_explorer PRIVATE mainprogram benchmark::benchmark)
add_dependencies(bench_explorer ifjpeg ifpng axarchive unlha32)
