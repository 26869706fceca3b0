list(APPEND windowcomponentsources gaugepanel.cpp fontface.cpp)
