# Shared build settings and helpers for every target of the project.

set(PANOREL_WARNINGS -Wall -Wextra -Wnon-virtual-dtor -Wimplicit-fallthrough)

# In the fuzz build every library is instrumented for coverage, so that the fuzzers see the
# parsers they drive (the libFuzzer runtime itself is linked into the fuzz targets only).
if(PANOREL_FUZZ)
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()

if(PANOREL_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
endif()

# panorel_library(name SOURCES ... [LIBS ...]) : a static library of the project.
function(panorel_library name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_library(${name} STATIC ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_compile_options(${name} PRIVATE ${PANOREL_WARNINGS})
    target_link_libraries(${name} PUBLIC ${ARG_LIBS})
endfunction()

# panorel_program(name SOURCES ... [LIBS ...]) : an executable placed in bin/.
function(panorel_program name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_compile_options(${name} PRIVATE ${PANOREL_WARNINGS})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS})
endfunction()

# panorel_test(name SOURCES ... [LIBS ...] [X11]) : a GoogleTest suite registered with CTest.
# X11 suites run inside a private Xvfb server (scripts/with-xvfb.sh), one server per suite, so
# that suites running side by side never see each other's windows.
function(panorel_test name)
    cmake_parse_arguments(ARG "X11" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
    find_package(GTest REQUIRED)
    add_executable(${name} ${ARG_SOURCES})
    target_compile_options(${name} PRIVATE ${PANOREL_WARNINGS})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
    target_compile_definitions(${name} PRIVATE
        PANOREL_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
        PANOREL_BINARY_DIR="${CMAKE_BINARY_DIR}")
    if(ARG_X11)
        add_test(NAME ${name}
                 COMMAND ${PROJECT_SOURCE_DIR}/scripts/with-xvfb.sh $<TARGET_FILE:${name}>)
    else()
        add_test(NAME ${name} COMMAND ${name})
    endif()
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 600)
    endif()
    set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT})
endfunction()

# panorel_fuzz(name SOURCES ... [LIBS ...]) : a libFuzzer target over outside bytes.
# With PANOREL_FUZZ (clang) it is a real fuzzer. In the ordinary test build the same entry point
# is linked with a small driver that replays the kept inputs in fuzz/corpus/<name>/, so that every
# input that once found a fault stays a regression test.
function(panorel_fuzz name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_compile_options(${name} PRIVATE ${PANOREL_WARNINGS})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS})
    if(PANOREL_FUZZ)
        target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
        target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    else()
        target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/fuzz/replaymain.cpp)
        add_test(NAME ${name}
                 COMMAND ${name} ${PROJECT_SOURCE_DIR}/fuzz/corpus/${name})
        set_tests_properties(${name} PROPERTIES TIMEOUT 600)
    endif()
endfunction()
