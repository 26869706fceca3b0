# The directory explorer and its thumbnail cache, driven on a private X server with the real
# plug-ins and the real LHA archiver.
find_package(Qt6 REQUIRED COMPONENTS Test)
panorel_test(test_explorer
    SOURCES test_explorer.cpp mainformfixture.cpp wizarddriver.cpp
    LIBS mainprogram Qt6::Test X11 TIMEOUT 300)
set_tests_properties(test_explorer PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
add_dependencies(test_explorer ifpng ifjpeg axarchive unlha32)
