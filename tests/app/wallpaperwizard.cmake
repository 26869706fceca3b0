# The wallpaper property wizard and the wallpaper view, driven with QTest on a private X server;
# the viewer's receiving side is played in the test process.
find_package(Qt6 REQUIRED COMPONENTS Test)
panorel_test(test_wallpaperwizard
    SOURCES test_wallpaperwizard.cpp mainformfixture.cpp wizarddriver.cpp
    LIBS mainprogram surfaceviewer Qt6::Test X11 TIMEOUT 300)
set_tests_properties(test_wallpaperwizard PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
