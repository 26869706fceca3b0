list(APPEND mainprogramsources directorylistform.cpp folderentries.cpp picturelistmodel.cpp thumbnailcache.cpp)
