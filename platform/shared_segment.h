/*
** Machine-wide shared segments.
**
** A shared segment is a named block of memory of a fixed size that every process of the
** machine maps at the same time: a byte written by one process is seen by all the others.
** Each process maps it at an address of its own, so what goes into a segment must not be
** a pointer; offsets and handles that mean the same in every process are fine.
**
** Life of a segment (docs/shared-state.md):
**   - The first process to map a segment while no other live process has it mapped gets
**     it zeroed and is told to initialise it (*first = 1). Until it calls
**     SharedSegmentReady, every other process and thread that maps the same segment
**     waits, so nobody sees it half initialised.
**   - Later mappers get the segment as the live processes left it (*first = 0).
**   - When the last process unmaps it, or ends in any way (a crash or SIGKILL included),
**     the contents are gone for good: the next mapper is first again.
**
** Names are 1 to TV_SEGMENT_NAME_MAX letters, digits, '_' or '-', without regard to case
** ("kelmaris" and "KELMARIS" are one segment). All three calls are thread-safe.
*/
#ifndef TALVEN_PLATFORM_SHARED_SEGMENT_H
#define TALVEN_PLATFORM_SHARED_SEGMENT_H

#include <stdint.h>

#include "platform/export.h"
#include "platform/os_services.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
  TV_SEGMENT_NAME_MAX = 32,         /* characters of a segment name */
  TV_SEGMENT_SIZE_MAX = 0x04000000u /* 64 MiB */
};

/* Maps segment name, size bytes long (1 to TV_SEGMENT_SIZE_MAX), into this process and
** puts its address into *base.
**
** *first = 1: nobody else has the segment; it is zeroed and this caller must initialise
** it and then call SharedSegmentReady (or give up with UnmapSharedSegment, which leaves
** the initialising to the next mapper). Every other mapper waits until then.
** *first = 0: the segment is in use and initialised; its size must match.
**
** A name already mapped in this process is not mapped again: the call returns the same
** address with *first = 0 and counts one more use; each use needs its own
** UnmapSharedSegment.
**
** Errors: TV_ERROR_PATH_NOT_FOUND (the process has no machine yet), TV_ERROR_INVALID_NAME (bad
*name), TV_ERROR_INVALID_PARAMETER (a null pointer, a
** size of 0 or above the limit, or a size other than that of the segment in use),
** TV_ERROR_INVALID_FUNCTION (the calling thread is itself initialising this segment and
** has not called SharedSegmentReady yet), TV_ERROR_ACCESS_DENIED,
** TV_ERROR_NOT_ENOUGH_MEMORY, TV_ERROR_TOO_MANY_OPEN_FILES (the machine's files could not
** be made or mapped). On an error *base and *first are left alone. */
TV_API TvResult MapSharedSegment(const char* name, uint32_t size, void** base, uint32_t* first);

/* Ends the initialising of a segment that MapSharedSegment gave with *first = 1: the
** waiting mappers go on. TV_ERROR_INVALID_HANDLE when the name is not mapped in this
** process, TV_ERROR_INVALID_FUNCTION when it is not being initialised,
** TV_ERROR_INVALID_NAME for a bad name. */
TV_API TvResult SharedSegmentReady(const char* name);

/* Drops one use of a segment mapped in this process; the last use unmaps it, and the
** address given by MapSharedSegment is no longer valid. TV_ERROR_INVALID_HANDLE when the
** name is not mapped in this process, TV_ERROR_INVALID_NAME for a bad name.
**
** Both calls reach the mapping that MapSharedSegment made even when the process has
** selected another machine since; with the name mapped on several machines, the current
** machine's mapping is meant, or else the one mapped last. */
TV_API TvResult UnmapSharedSegment(const char* name);

#ifdef __cplusplus
}
#endif

#endif
