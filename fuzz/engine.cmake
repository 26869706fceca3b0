# What the plug-in hosts read from the blocks that plug-ins hand back.
panorel_fuzz(fuzz_memberrecords SOURCES engine/memberrecords_fuzz.cpp LIBS engine)
panorel_fuzz(fuzz_pictureblocks SOURCES engine/pictureblocks_fuzz.cpp LIBS engine)
