# The form base classes, the small controls and the root background's bitmap side.
list(APPEND windowcomponentsources
    advancedform.cpp
    formbackdrop.cpp
    primaryform.cpp
    rootbackgroundbitmap.cpp
    transparentform.cpp
    transparentprimaryform.cpp)
