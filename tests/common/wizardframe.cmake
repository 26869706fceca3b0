# The frame of every wizard, driven with QTest under Xvfb.
find_package(Qt6 REQUIRED COMPONENTS Test)
panorel_test(test_wizardframe
    SOURCES test_wizardframe.cpp scratchdirectory.cpp
    LIBS windowcomponents Qt6::Test
    X11)
# Qt's D-Bus connection leaves an allocation that has no module name to suppress it by.
set_tests_properties(test_wizardframe PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
