# The form base classes, the small controls and the root background, checked against a real X
# server (and a real window manager where the behaviour needs one).
find_package(Qt6 REQUIRED COMPONENTS Test)
panorel_program(formspeer SOURCES formspeer.cpp LIBS platform)
panorel_test(test_forms
    SOURCES
        test_advancedform.cpp
        test_primaryform.cpp
        test_smallcontrols.cpp
        test_transparentforms.cpp
        windowmanager.cpp
        formtesting.cpp
        scratchdirectory.cpp
        ${PROJECT_SOURCE_DIR}/tests/platform/peerprocess.cpp
        ${PROJECT_SOURCE_DIR}/tests/platform/testnamespace.cpp
    LIBS windowcomponents Qt6::Test X11
    X11
    TIMEOUT 300)
add_dependencies(test_forms formspeer)
set_tests_properties(test_forms PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
