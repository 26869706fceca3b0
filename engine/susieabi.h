/*
 * The decoder plug-in interface: what a "*.spi" file exports and what its host may rely on.
 *
 * A plug-in is an ELF shared object named "*.spi" that exports the entry points below with C
 * linkage and the platform's one calling convention. The host resolves them by these exact names
 * (dlsym). There are two kinds, told apart by the version text of GetPluginInfo(0):
 *
 *   "00IN"  image plug-in: decodes one picture into a packed device-independent bitmap
 *           (GetPluginInfo, IsSupported, GetPictureInfo, GetPicture);
 *   "00AM"  archive plug-in: lists and extracts the members of an archive
 *           (GetPluginInfo, IsSupported, GetArchiveInfo, GetFile, GetFileInfo).
 *
 * Threads: a host calls one plug-in from one thread at a time; a plug-in keeps no state between
 * calls that another call could see. Progress callbacks run on the calling thread, before the
 * entry point returns.
 *
 * Memory blocks: whatever a plug-in hands back lives in a "movable global memory block", here a
 * pointer to one malloc'd allocation laid out as [uint64 size][size bytes]. The plug-in makes it
 * (susie_blockalloc), the host owns it from then on and releases it with free(). A plug-in never
 * hands back a block on failure. The layout is fixed: the 8-byte size is little-endian (the only
 * byte order this interface runs on) and the bytes follow at offset 8.
 *
 * Every input buffer belongs to the host and is only read during the call; a plug-in never keeps
 * a pointer to it after returning. Lengths are byte counts; a plug-in never reads beyond them.
 *
 * Usable from C (C99 or later) and C++.
 */
#ifndef PANOREL_SUSIEABI_H
#define PANOREL_SUSIEABI_H

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#if !defined(__BYTE_ORDER__) || __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the plug-in records are little-endian and are read in place"
#endif

#ifdef __cplusplus
#define SUSIE_STATIC_ASSERT(condition, text) static_assert(condition, text)
extern "C" {
#else
#define SUSIE_STATIC_ASSERT(condition, text) _Static_assert(condition, text)
#endif

/* Marks an entry point for export from a plug-in built with hidden visibility. */
#define SUSIE_EXPORT __attribute__((visibility("default")))

/* ---- Answers of GetPicture, GetPictureInfo, GetArchiveInfo, GetFile, GetFileInfo ---------- */

enum {
    SUSIE_NOTIMPLEMENTED = -1, /* the plug-in does not offer this call or this flag */
    SUSIE_SUCCESS = 0,
    SUSIE_ABORTED = 1,       /* the progress callback answered non-zero */
    SUSIE_UNKNOWNFORMAT = 2, /* not a format of this plug-in */
    SUSIE_BROKENDATA = 3,    /* a format of this plug-in, but damaged or truncated */
    SUSIE_NOMEMORY = 4,      /* a block could not be allocated (or the picture is too large) */
    SUSIE_MEMORYERROR = 5,
    SUSIE_READERROR = 6, /* a file named by the host could not be read */
    SUSIE_INTERNALERROR = 8
};

/* ---- Input and output selection (the flag argument) ------------------------------------- */

/* Bits 0-2: where the input is. 0: buf is a zero-terminated file path and len the byte offset in
   that file where the data begin. 1: buf is the data in memory and len its length. */
#define SUSIE_INPUTMASK 0x0007u
#define SUSIE_INPUTFILE 0x0000u
#define SUSIE_INPUTMEMORY 0x0001u
/* Bits 8-10 (GetFile only): where the output goes. 0: dest names a directory on disk (our
   plug-ins refuse this with SUSIE_NOTIMPLEMENTED: they never write to disk). 1: dest is a
   susie_block* that receives a new block holding exactly the member's bytes. */
#define SUSIE_OUTPUTMASK 0x0700u
#define SUSIE_OUTPUTFILE 0x0000u
#define SUSIE_OUTPUTMEMORY 0x0100u

/* ---- Movable global memory blocks ------------------------------------------------------- */

typedef void* susie_block;

#define SUSIE_BLOCKHEADER 8u

/* A new block with room for size bytes (not cleared), or NULL when out of memory. */
static inline susie_block susie_blockalloc(uint64_t size) {
    if (size > (uint64_t)SIZE_MAX - SUSIE_BLOCKHEADER)
        return NULL;
    void* block = malloc((size_t)size + SUSIE_BLOCKHEADER);
    if (block)
        memcpy(block, &size, sizeof size);
    return block;
}

/* The size stored in a block's header. The host must not trust it beyond what it can check. */
static inline uint64_t susie_blocksize(const void* block) {
    uint64_t size;
    memcpy(&size, block, sizeof size);
    return size;
}

/* The first byte of a block's content ("locking" the block). */
static inline unsigned char* susie_blockdata(susie_block block) {
    return (unsigned char*)block + SUSIE_BLOCKHEADER;
}

/* ---- Progress --------------------------------------------------------------------------- */

/* Called by a plug-in while it works with the work done (numerator) out of the whole work
   (denominator), and the callback data the host passed. A non-zero answer asks the plug-in to
   stop: the entry point then frees what it made and answers SUSIE_ABORTED. May be NULL. */
typedef int (*susie_progress)(int numerator, int denominator, intptr_t data);

/* ---- Bitmap layout of GetPicture -------------------------------------------------------- */

#pragma pack(push, 1)

/* The 40-byte header of a device-independent bitmap, as in a BMP file. */
typedef struct susie_bitmapinfoheader {
    uint32_t size;        /* 40 */
    int32_t width;        /* pixels, > 0 */
    int32_t height;       /* pixels; > 0: the rows are stored bottom row first */
    uint16_t planes;      /* 1 */
    uint16_t bitcount;    /* 1, 4, 8 or 24 */
    uint32_t compression; /* 0: uncompressed */
    uint32_t sizeimage;   /* bytes of pixel data = stride * height, stride = ((width * bitcount +
                             31) / 32) * 4 */
    int32_t xpelspermeter;
    int32_t ypelspermeter;
    uint32_t clrused;      /* colour-table entries in use; 0 means all */
    uint32_t clrimportant; /* 0 */
} susie_bitmapinfoheader;

/* One colour-table entry. */
typedef struct susie_rgbquad {
    uint8_t blue;
    uint8_t green;
    uint8_t red;
    uint8_t reserved;
} susie_rgbquad;

/* The info block of GetPicture: the header, then the colour table. The table always has 2, 16
   or 256 entries for 1, 4 or 8 bits per pixel (whatever clrused says) and none for 24 bits, so
   that the block is exactly 40 + 4 * n bytes. */
typedef struct susie_bitmapinfo {
    susie_bitmapinfoheader header;
    susie_rgbquad colors[1];
} susie_bitmapinfo;

/* What GetPictureInfo answers. */
typedef struct susie_pictureinfo {
    int32_t left;
    int32_t top;    /* where the picture is placed; 0 for our plug-ins */
    int32_t width;  /* pixels */
    int32_t height; /* pixels */
    uint16_t xdensity;
    uint16_t ydensity;  /* pixels per metre, 0 when unknown */
    int16_t colordepth; /* bits per pixel of the picture GetPicture would answer */
    susie_block text;   /* a block of text about the picture, or NULL; the host frees it */
} susie_pictureinfo;

/* ---- Archive member record -------------------------------------------------------------- */

/* One member of an archive, 428 bytes, little-endian, packed. GetArchiveInfo answers a block of
   these back to back; a record whose first byte is 0 (or the end of the block) ends the array. */
typedef struct susie_fileinfo {
    unsigned char method[8]; /* compression method text, zero-padded; never empty in a member */
    uint32_t position;       /* byte offset of the member's header in the archive */
    uint32_t compsize;       /* bytes the member occupies in the archive */
    uint32_t filesize;       /* uncompressed size, limited to 0xFFFFFFFF */
    int32_t timestamp;       /* seconds since 1970-01-01 UTC */
    char path[200];          /* directory part inside the archive ("a/b/"), zero-terminated */
    char filename[200];      /* name without directory, zero-terminated */
    uint32_t crc;            /* the archive's check value of the member, 0 when not known */
} susie_fileinfo;

#pragma pack(pop)

SUSIE_STATIC_ASSERT(sizeof(susie_bitmapinfoheader) == 40, "BITMAPINFOHEADER is 40 bytes");
SUSIE_STATIC_ASSERT(sizeof(susie_rgbquad) == 4, "RGBQUAD is 4 bytes");
SUSIE_STATIC_ASSERT(sizeof(susie_fileinfo) == 428, "a member record is 428 bytes");
SUSIE_STATIC_ASSERT(offsetof(susie_fileinfo, position) == 8, "position at 8");
SUSIE_STATIC_ASSERT(offsetof(susie_fileinfo, compsize) == 12, "compressed size at 12");
SUSIE_STATIC_ASSERT(offsetof(susie_fileinfo, filesize) == 16, "uncompressed size at 16");
SUSIE_STATIC_ASSERT(offsetof(susie_fileinfo, timestamp) == 20, "time stamp at 20");
SUSIE_STATIC_ASSERT(offsetof(susie_fileinfo, path) == 24, "path at 24");
SUSIE_STATIC_ASSERT(offsetof(susie_fileinfo, filename) == 224, "file name at 224");
SUSIE_STATIC_ASSERT(offsetof(susie_fileinfo, crc) == 424, "CRC at 424");

/* ---- Entry points ----------------------------------------------------------------------- */

/* Both kinds. Writes information text number `number` into buf, at most buflen bytes including
   the terminating zero (a longer text is cut). 0: the version, "00IN" or "00AM"; 1: the plug-in's
   name; 2k+2: the k-th extension filter ("*.jpg;*.jpeg"); 2k+3: that filter's type name. Answers
   the number of bytes written without the zero, or 0 for a number it does not know (buf is then
   set to "" when buflen > 0). */
typedef int (*susie_getplugininfo)(int number, char* buf, int buflen);

/* Both kinds. Whether the plug-in handles the data. filename is a zero-terminated path (may be
   empty). data points to the first bytes of the file in memory; the host guarantees at least
   SUSIE_CHECKBYTES readable bytes there, padding a shorter file with zeros. Answers non-zero when
   the plug-in handles it. Never fails otherwise. */
typedef int (*susie_issupported)(const char* filename, const void* data);

#define SUSIE_CHECKBYTES 2048

/* Image plug-ins. Decodes the picture in buf (see the flag bits: file or memory, len the offset
   or the length) and answers SUSIE_SUCCESS with *info set to a new block holding the bitmap
   header and colour table (susie_bitmapinfo, 40 + 4n bytes) and *bits to a new block holding
   header.sizeimage bytes of pixel rows. The host owns and frees both. On any other answer
   neither block exists and *info and *bits are set to NULL. progress may be NULL; data is passed
   to it unchanged. */
typedef int (*susie_getpicture)(const char* buf, intptr_t len, unsigned int flag, susie_block* info,
                                susie_block* bits, susie_progress progress, intptr_t data);

/* Image plug-ins. Fills *info with the picture's size and depth without decoding the pixels
   (info->text is set to NULL or to a new block the host frees). */
typedef int (*susie_getpictureinfo)(const char* buf, intptr_t len, unsigned int flag,
                                    susie_pictureinfo* info);

/* Archive plug-ins. Lists the archive in buf (flag as above) and answers SUSIE_SUCCESS with
   *records set to a new block of susie_fileinfo records in archive order, ended by a record of
   zeros. Only members that can be extracted alone are listed: regular files whose header offset
   fits in 32 bits and whose name fits the record. On failure *records is NULL. */
typedef int (*susie_getarchiveinfo)(const char* buf, intptr_t len, unsigned int flag,
                                    susie_block* records);

/* Archive plug-ins. Extracts one member. With memory input, src points at the member's header
   (the archive's content plus the record's position) and len counts the bytes from there to the
   end of the archive; with file input, src is the archive's path and len the position. With
   SUSIE_OUTPUTMEMORY, dest is a susie_block* that receives a new block holding exactly the
   member's bytes. On failure nothing is made and the block pointer is set to NULL. progress may
   be NULL; data is passed to it unchanged. */
typedef int (*susie_getfile)(const char* src, intptr_t len, char* dest, unsigned int flag,
                             susie_progress progress, intptr_t data);

/* Archive plug-ins. Fills *info with the record of the member whose name (path and file name
   joined, compared without regard to ASCII case) equals filename. */
typedef int (*susie_getfileinfo)(const char* buf, intptr_t len, const char* filename,
                                 unsigned int flag, susie_fileinfo* info);

/* The exported entry points themselves, for plug-ins to define. */
SUSIE_EXPORT int GetPluginInfo(int number, char* buf, int buflen);
SUSIE_EXPORT int IsSupported(const char* filename, const void* data);
SUSIE_EXPORT int GetPictureInfo(const char* buf, intptr_t len, unsigned int flag,
                                susie_pictureinfo* info);
SUSIE_EXPORT int GetPicture(const char* buf, intptr_t len, unsigned int flag, susie_block* info,
                            susie_block* bits, susie_progress progress, intptr_t data);
SUSIE_EXPORT int GetArchiveInfo(const char* buf, intptr_t len, unsigned int flag,
                                susie_block* records);
SUSIE_EXPORT int GetFile(const char* src, intptr_t len, char* dest, unsigned int flag,
                         susie_progress progress, intptr_t data);
SUSIE_EXPORT int GetFileInfo(const char* buf, intptr_t len, const char* filename, unsigned int flag,
                             susie_fileinfo* info);

#ifdef __cplusplus
}
#endif

#endif
