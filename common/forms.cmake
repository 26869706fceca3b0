# The form base classes, the small controls and the root background's bitmap side.
list(APPEND windowcomponentsources
    advancedform.cpp
    colordialogex.cpp
    colorpalettebutton.cpp
    formbackdrop.cpp
    opendirectorydialog.cpp
    paintboxex.cpp
    primaryform.cpp
    rootbackgroundbitmap.cpp
    separater.cpp
    simpletreeview.cpp
    transparentform.cpp
    transparentprimaryform.cpp
    xconnection.cpp)
