# The settings wizards, driven with QTest on a private X server.
find_package(Qt6 REQUIRED COMPONENTS Test)
foreach(suite test_propertywizard test_eventwizard)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${suite}.cpp)
        panorel_test(${suite}
            SOURCES ${suite}.cpp mainformfixture.cpp wizarddriver.cpp
            LIBS mainprogram Qt6::Test X11 TIMEOUT 300)
        set_tests_properties(${suite} PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
    endif()
endforeach()
add_dependencies(test_propertywizard ifpng axarchive)

if(EXISTS ${PROJECT_SOURCE_DIR}/tests/surface/test_viewerwizards.cpp)
    panorel_test(test_viewerwizards
        SOURCES ${PROJECT_SOURCE_DIR}/tests/surface/test_viewerwizards.cpp wizarddriver.cpp
        LIBS surfaceviewer Qt6::Test X11 TIMEOUT 300)
    set_tests_properties(test_viewerwizards PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
endif()
