/* The plug-in interface compiled as C: the layout a C plug-in sees. */
#include "engine/susieabi.h"
#include "engine/unlha32abi.h"

#include <stddef.h>

/* Gives the size or offset that C compiles for the selector; the C++ test compares selectors 0 to
   11 with its own values, and any other selector returns (size_t)-1. */
size_t abilayout_c(int which) {
    switch (which) {
    case 0:
        return sizeof(susie_fileinfo);
    case 1:
        return offsetof(susie_fileinfo, position);
    case 2:
        return offsetof(susie_fileinfo, compsize);
    case 3:
        return offsetof(susie_fileinfo, filesize);
    case 4:
        return offsetof(susie_fileinfo, timestamp);
    case 5:
        return offsetof(susie_fileinfo, path);
    case 6:
        return offsetof(susie_fileinfo, filename);
    case 7:
        return offsetof(susie_fileinfo, crc);
    case 8:
        return sizeof(susie_bitmapinfoheader);
    case 9:
        return offsetof(susie_bitmapinfo, colors);
    case 10:
        return sizeof(susie_pictureinfo);
    case 11:
        return offsetof(susie_bitmapinfoheader, sizeimage);
    default:
        return (size_t)-1;
    }
}

/* A block made and read through the C inline helpers. */
int blockroundtrip_c(void) {
    susie_block block = susie_blockalloc(5);
    /* A failed allocation counts as a failed round trip and returns 0. */
    if (!block)
        return 0;
    memcpy(susie_blockdata(block), "abcde", 5);
    /* Reading at block + 8 checks that the bytes follow the 8-byte size header directly, without
       relying on susie_blockdata. */
    int ok = susie_blocksize(block) == 5 && memcmp((const char*)block + 8, "abcde", 5) == 0;
    free(block);
    return ok;
}
