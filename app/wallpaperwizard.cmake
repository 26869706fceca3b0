list(APPEND mainprogramsources wallpaperpropertywizard.cpp wallpaperview.cpp unknownimage.cpp)
