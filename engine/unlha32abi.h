/*
 * The LHA archiver library's interface: what "unlha32.so" exports and what a caller may rely on.
 *
 * The library is loaded at run time (dlopen) and its entry points are resolved by these exact
 * names with C linkage. It creates and unpacks ".lzh" archives that other LHA tools read and
 * write (methods -lh0- and -lh5- written; -lh0-, -lh4- to -lh7- and -lhd- read; headers of
 * level 0, 1 and 2 read, level 2 written).
 *
 * Commands (the command line of Unlha; words are separated by blanks, a word holding blanks is
 * put in double quotes; switches start with "-" and may stand anywhere after the command):
 *
 *   x [-n1] <archive> <directory>/   extracts every member into the directory, creating
 *                                    subdirectories as the member paths say. A member whose path
 *                                    is absolute or climbs out ("..") is refused, and nothing is
 *                                    ever written outside the directory (links are not followed).
 *   m [-n1] <archive> <file>...      adds the files to the archive (creating it when missing),
 *                                    replacing members of the same name, then deletes the files.
 *                                    A file word may end in a pattern: "*.*" and "*" take every
 *                                    file of that directory. Members are stored by file name
 *                                    only. The archive is replaced atomically and the files are
 *                                    deleted only once it is safely written.
 *
 * "-n1" (no progress window) and any other switch are accepted and have no effect.
 *
 * Threads: Unlha may be called from any thread; a second call while one runs answers
 * UNLHA_ERROR_BUSY at once. UnlhaGetRunning may be called at any time from any thread.
 *
 * Usable from C (C99 or later) and C++.
 */
#ifndef PANOREL_UNLHA32ABI_H
#define PANOREL_UNLHA32ABI_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define UNLHA_EXPORT __attribute__((visibility("default")))

/* Answers of Unlha. */
enum {
    UNLHA_SUCCESS = 0,
    UNLHA_ERROR_COMMAND = 1,    /* an unknown command or missing words */
    UNLHA_ERROR_NOFILES = 2,    /* "m" found no file to add */
    UNLHA_ERROR_ARCHIVE = 3,    /* the archive is missing, unreadable or broken */
    UNLHA_ERROR_WRITE = 4,      /* a file or the archive could not be written */
    UNLHA_ERROR_UNSAFEPATH = 5, /* a member's path would leave the target directory (skipped) */
    UNLHA_ERROR_BUSY = 6,       /* another command is running */
    UNLHA_ERROR_INTERNAL = 7
};

/* Runs one command. window is the caller's window handle (only for the caller's own use; 0 is
   fine). commandline is a zero-terminated UTF-8 text. output receives the archiver's report, cut
   to at most size - 1 bytes and always zero-terminated when size > 0; output may be NULL when size
   is 0. Answers UNLHA_SUCCESS (0) when the whole command succeeded, else one of the errors above;
   with "x", members that could be extracted are extracted even when another one fails. */
typedef int (*unlha_command)(uintptr_t window, const char* commandline, char* output,
                             uint32_t size);

/* Non-zero while a command runs. */
typedef int (*unlha_getrunning)(void);

/* Whether the archiver runs in the background (mode 1) or not (0). Answers 0 (accepted). */
typedef int (*unlha_setbackgroundmode)(int mode);

/* Whether the archiver shows a busy cursor while it works (1) or not (0). Answers 0 (accepted). */
typedef int (*unlha_setcursormode)(int mode);

UNLHA_EXPORT int Unlha(uintptr_t window, const char* commandline, char* output, uint32_t size);
UNLHA_EXPORT int UnlhaGetRunning(void);
UNLHA_EXPORT int UnlhaSetBackGroundMode(int mode);
UNLHA_EXPORT int UnlhaSetCursorMode(int mode);

#ifdef __cplusplus
}
#endif

#endif
