# Decoders of bytes that reach the platform layer from outside the process.
panorel_fuzz(fuzz_messageframe SOURCES platform/messageframe_fuzz.cpp LIBS platform)
panorel_fuzz(fuzz_wavfile SOURCES platform/wavfile_fuzz.cpp LIBS platform)
panorel_fuzz(fuzz_registryhive SOURCES platform/registryhive_fuzz.cpp LIBS platform)
