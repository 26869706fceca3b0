// A small plug-in for the host tests, built several times with different behaviours (TESTKIND,
// TESTID, TESTMODE and TESTVERSION). Image plug-ins take data that begins with "IMG" and answer a 2
// x 2 picture of 24 bits whose colour tells which plug-in made it; archive plug-ins take data that
// begins with "ARC" and describe three members. The modes make a plug-in misbehave the ways an
// outside plug-in can: crash, abort, throw, or answer blocks that do not hold what they claim.
#include "engine/susieabi.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>

// TESTMODE is set to one of these numbers when the plug-in is built, and the #if blocks below
// compare against it; MODE_GOOD turns none of them on.
#define MODE_GOOD 0
#define MODE_CRASHPICTURE 1
#define MODE_ABORTPICTURE 2
#define MODE_THROWPICTURE 3
#define MODE_SHORTBLOCK 4
#define MODE_CRASHINFO 5
#define MODE_NOENTRY 6
#define MODE_NOEND 7
#define MODE_LIAR 8
#define MODE_CRASHLIST 9
#define MODE_CRASHSUPPORTED 10
#define MODE_FAILPICTURE 11

// Two levels are needed so that TESTID is replaced by its value before # turns it into text; with
// one level the result would be the text "TESTID".
#define STRINGIFY2(x) #x
#define STRINGIFY(x) STRINGIFY2(x)
#define TESTNAME STRINGIFY(TESTID)

namespace {

// Both volatile qualifiers keep the store through this null pointer from being dropped, so calling
// crash() really faults.
volatile int* volatile nowhere = nullptr;

[[maybe_unused]] void crash() {
    *nowhere = 1;
}

#if TESTKIND == 0 && TESTID == 1
// Image plug-in 1 claims the JPEG extensions, other image plug-ins claim *.tst, and archive
// plug-ins claim *.arc.
#define TESTFILTER "*.jpg;*.jpeg;*.jpe"
#elif TESTKIND == 0
#define TESTFILTER "*.tst"
#else
#define TESTFILTER "*.arc"
#endif

// Entry 0 is the version, followed by pairs of a filter and its description, so numbers 0 to 5 are
// answered and any other number gets an empty string.
const char* const information[] = {TESTVERSION, "test plug-in " TESTNAME,
                                   TESTFILTER,  "Test type " TESTNAME,
                                   "*.second",  "Second format"};

} // namespace

extern "C" {

SUSIE_EXPORT int GetPluginInfo(int number, char* buf, int buflen) {
#if TESTMODE == MODE_CRASHINFO
    // Only entry 1 crashes, so entry 0, the version, can still be read.
    if (number == 1)
        crash();
#endif
    if (buflen <= 0)
        return 0;
    if (number < 0 || number >= static_cast<int>(sizeof information / sizeof *information)) {
        buf[0] = 0;
        return 0;
    }
    // strncpy adds no terminator when the text fills buflen, hence the forced zero. The answer is
    // the copied length; for example, buflen 4 with "*.tst" gives "*.t" and 3.
    std::strncpy(buf, information[number], static_cast<std::size_t>(buflen));
    buf[buflen - 1] = 0;
    return static_cast<int>(std::strlen(buf));
}

SUSIE_EXPORT int IsSupported(const char*, const void* data) {
#if TESTMODE == MODE_CRASHSUPPORTED
    crash();
#endif
    const char* magic = TESTKIND == 0 ? "IMG" : "ARC";
    // Reads exactly three bytes of data and answers 1 on a match, otherwise 0.
    return std::memcmp(data, magic, 3) == 0;
}

#if TESTKIND == 0

SUSIE_EXPORT int GetPictureInfo(const char*, intptr_t, unsigned int, susie_pictureinfo*) {
    return SUSIE_NOTIMPLEMENTED;
}

#if TESTMODE != MODE_NOENTRY
// Both outputs are cleared first, so the failing modes return with them null; MODE_NOENTRY builds
// no GetPicture at all.
SUSIE_EXPORT int GetPicture(const char*, intptr_t, unsigned int, susie_block* info,
                            susie_block* bits, susie_progress progress, intptr_t data) {
    *info = nullptr;
    *bits = nullptr;
#if TESTMODE == MODE_CRASHPICTURE
    crash();
#elif TESTMODE == MODE_ABORTPICTURE
    std::abort();
#elif TESTMODE == MODE_THROWPICTURE
    throw std::runtime_error("thrown inside a plug-in");
#elif TESTMODE == MODE_FAILPICTURE
    return SUSIE_BROKENDATA;
#endif
    // Reports steps 0, 1 and 2 of 2. A nonzero answer from progress stops with SUSIE_ABORTED
    // before any block is allocated.
    for (int step = 0; step <= 2; ++step) {
        if (progress && progress(step, 2, data))
            return SUSIE_ABORTED;
    }
    susie_bitmapinfoheader header{};
    header.size = 40;
    header.width = 2;
    header.height = 2;
    header.planes = 1;
    header.bitcount = 24;
    // A 24-bit row of 2 pixels takes 6 bytes and is padded to a multiple of 4, so each row is 8
    // bytes and both rows take 16.
    header.sizeimage = 16;
    *info = susie_blockalloc(sizeof header);
    std::memcpy(susie_blockdata(*info), &header, sizeof header);
#if TESTMODE == MODE_SHORTBLOCK
    // Claims the whole picture but holds one row.
    *bits = std::malloc(SUSIE_BLOCKHEADER + 8);
    // The claimed size of 16 goes into the block's leading 8 bytes, yet only 8 data bytes were
    // allocated after them.
    const std::uint64_t claimed = 16;
    std::memcpy(*bits, &claimed, sizeof claimed);
    std::memset(susie_blockdata(*bits), 0x7F, 8);
#else
    *bits = susie_blockalloc(16);
    unsigned char* row = susie_blockdata(*bits);
    std::memset(row, 0, 16);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 2; ++x) {
            // Bytes are stored as blue, green, red. Red is TESTID * 10, for example 30 for plug-in
            // 3, which tells the plug-ins' pictures apart.
            row[y * 8 + x * 3 + 0] = 30;          // blue
            row[y * 8 + x * 3 + 1] = 20;          // green
            row[y * 8 + x * 3 + 2] = TESTID * 10; // red
        }
    }
#endif
    return SUSIE_SUCCESS;
}
#endif

#else

SUSIE_EXPORT int GetArchiveInfo(const char*, intptr_t, unsigned int, susie_block* records) {
    *records = nullptr;
#if TESTMODE == MODE_CRASHLIST
    crash();
#endif
    const int members = 3;
    // One record more than the members, zeroed by the memset, marks the end of the list;
    // MODE_NOEND leaves it out.
    std::uint64_t size = sizeof(susie_fileinfo) * (members + 1);
#if TESTMODE == MODE_NOEND
    size = sizeof(susie_fileinfo) * members;
#endif
    *records = susie_blockalloc(size);
    std::memset(susie_blockdata(*records), 0, size);
    for (int i = 0; i < members; ++i) {
        susie_fileinfo record{};
        std::memcpy(record.method, "-tst-", 5);
        // The members sit at positions 3, 13 and 23 with sizes of 0, 1 and 2 bytes.
        record.position = 3 + 10 * static_cast<std::uint32_t>(i);
        record.filesize = static_cast<std::uint32_t>(i);
        record.timestamp = 1000 + i;
        std::strcpy(record.filename, i == 1 ? "Upper.JPG" : i == 0 ? "zero.bmp" : "two.png");
        std::memcpy(susie_blockdata(*records) + i * sizeof record, &record, sizeof record);
    }
#if TESTMODE == MODE_LIAR
    // Overwrites the block's leading size with a value near the 64-bit maximum.
    const std::uint64_t claimed = ~std::uint64_t{0} - 4;
    std::memcpy(*records, &claimed, sizeof claimed);
#endif
    return SUSIE_SUCCESS;
}

SUSIE_EXPORT int GetFile(const char* src, intptr_t len, char* dest, unsigned int flag,
                         susie_progress progress, intptr_t data) {
    susie_block* out = reinterpret_cast<susie_block*>(dest);
    *out = nullptr;
    // Only output to memory is handled, and src must hold the two bytes copied below.
    if ((flag & SUSIE_OUTPUTMASK) != SUSIE_OUTPUTMEMORY || len < 2)
        return SUSIE_NOTIMPLEMENTED;
    if (progress)
        progress(1, 1, data);
    // The member's bytes: the two bytes at its position, then which plug-in extracted it.
    const char text[] = {src[0], src[1], '-', static_cast<char>('0' + TESTID)};
    *out = susie_blockalloc(sizeof text);
    // For example, member bytes "ab" extracted by plug-in 2 come out as the four bytes "ab-2",
    // with no terminator.
    std::memcpy(susie_blockdata(*out), text, sizeof text);
    return SUSIE_SUCCESS;
}

SUSIE_EXPORT int GetFileInfo(const char*, intptr_t, const char*, unsigned int, susie_fileinfo*) {
    return SUSIE_NOTIMPLEMENTED;
}

#endif
}
