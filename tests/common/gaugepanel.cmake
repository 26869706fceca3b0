# The status gauge, painted for real under Xvfb and read back pixel by pixel.
find_package(Qt6 REQUIRED COMPONENTS Test)
panorel_test(test_gaugepanel
    SOURCES
        test_gaugepanel.cpp
        scratchdirectory.cpp
    LIBS windowcomponents Qt6::Test
    X11)
set_tests_properties(test_gaugepanel PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
