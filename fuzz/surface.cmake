panorel_fuzz(vexelarchive_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/vexelarchive_fuzz.cpp LIBS vexel)
panorel_fuzz(vexelbmp_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/vexelbmp_fuzz.cpp LIBS vexel)
panorel_fuzz(surfacereceiver_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/surfacereceiver_fuzz.cpp LIBS surfaceviewer)
