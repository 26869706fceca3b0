# The see-through windows' backdrop capture and the publication of wallpapers as the root
# background; run under a private Xvfb:
#   scripts/with-xvfb.sh build/bench/bin/bench_forms
add_executable(bench_forms ${CMAKE_CURRENT_LIST_DIR}/bench_forms.cpp)
target_compile_options(bench_forms PRIVATE ${PANOREL_WARNINGS})
target_link_libraries(bench_forms PRIVATE windowcomponents benchmark::benchmark)
