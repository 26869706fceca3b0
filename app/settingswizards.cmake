list(APPEND mainprogramsources propertywizard.cpp eventwizard.cpp wizardfiles.cpp)
