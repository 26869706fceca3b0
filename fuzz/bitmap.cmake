# Readers of outside pictures: BMP files, packed DIBs from the clipboard, RLE streams.
panorel_fuzz(bmpfile_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/bitmap/bmpfile_fuzz.cpp LIBS common)
panorel_fuzz(packeddib_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/bitmap/packeddib_fuzz.cpp LIBS common)
panorel_fuzz(rle_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/bitmap/rle_fuzz.cpp LIBS common)

# The fuzzers steer by the coverage of the code they test, so the bitmap library itself is
# instrumented in the fuzz build.
if(PANOREL_FUZZ)
    target_compile_options(common PRIVATE -fsanitize=fuzzer-no-link)
endif()
