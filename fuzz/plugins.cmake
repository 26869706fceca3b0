# Our plug-ins and the LHA reader on outside bytes. Each target compiles the plug-in's own source
# (so that the fuzzer sees its branches) with a lower picture-size limit, so that a header
# claiming a huge picture is refused quickly instead of being allocated.
find_package(JPEG REQUIRED)
find_package(PNG REQUIRED)
find_package(GIF REQUIRED)
find_package(LibArchive REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(WEBP REQUIRED IMPORTED_TARGET libwebp libwebpdemux)

function(plugin_fuzz name source)
    panorel_fuzz(${name} SOURCES ${ARGN} ${PROJECT_SOURCE_DIR}/plugins/${source}
                 ${PROJECT_SOURCE_DIR}/plugins/spisupport.cpp)
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
    target_compile_definitions(${name} PRIVATE "PANOREL_SPI_MAXPIXELS=(std::uint64_t{1} << 22)")
endfunction()

plugin_fuzz(ifjpeg_fuzz ifjpeg.cpp plugins/imageplugin_fuzz.cpp)
target_link_libraries(ifjpeg_fuzz PRIVATE JPEG::JPEG)
plugin_fuzz(ifpng_fuzz ifpng.cpp plugins/imageplugin_fuzz.cpp)
target_link_libraries(ifpng_fuzz PRIVATE PNG::PNG)
plugin_fuzz(ifgif_fuzz ifgif.cpp plugins/imageplugin_fuzz.cpp)
target_link_libraries(ifgif_fuzz PRIVATE GIF::GIF)
plugin_fuzz(ifwebp_fuzz ifwebp.cpp plugins/imageplugin_fuzz.cpp)
target_link_libraries(ifwebp_fuzz PRIVATE PkgConfig::WEBP)
plugin_fuzz(axarchive_fuzz axarchive.cpp plugins/archiveplugin_fuzz.cpp
            ${PROJECT_SOURCE_DIR}/plugins/membername.cpp)
target_link_libraries(axarchive_fuzz PRIVATE LibArchive::LibArchive)

panorel_fuzz(lhareader_fuzz SOURCES plugins/lhareader_fuzz.cpp
             ${PROJECT_SOURCE_DIR}/plugins/lhareader.cpp ${PROJECT_SOURCE_DIR}/plugins/membername.cpp)
target_include_directories(lhareader_fuzz PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(lhareader_fuzz PRIVATE LibArchive::LibArchive)

panorel_fuzz(lh5roundtrip_fuzz SOURCES plugins/lh5roundtrip_fuzz.cpp
             ${PROJECT_SOURCE_DIR}/plugins/lhareader.cpp ${PROJECT_SOURCE_DIR}/plugins/lhawriter.cpp
             ${PROJECT_SOURCE_DIR}/plugins/lh5encoder.cpp ${PROJECT_SOURCE_DIR}/plugins/lhacrc.cpp
             ${PROJECT_SOURCE_DIR}/plugins/membername.cpp)
target_include_directories(lh5roundtrip_fuzz PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(lh5roundtrip_fuzz PRIVATE LibArchive::LibArchive)
