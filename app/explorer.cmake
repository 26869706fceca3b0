list(APPEND mainprogramsources directorylistform.cpp picturelistmodel.cpp thumbnailcache.cpp)
