panorel_fuzz(installer_package_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/installer_package_fuzz.cpp LIBS installerformats)
panorel_fuzz(installer_script_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/installer_script_fuzz.cpp LIBS installerformats)
