#The frame that every wizard's pages sit on.
list(APPEND windowcomponentsources wizardframe.cpp choicebox.cpp)
