/*
** kelmaris.h: the host interface of KELMARIS.DLL, "TALVEN 2.1 SVGA Display Driver
** Installation DLL", for installation hosts written in C or C++. The module itself is
** built against this header: its records are these.
**
** A host loads the module with dlopen and asks for an entry point by name with dlsym, or
** by ordinal through the module's ordinal table (KelmarisOrdinalName below); or it links
** against the module (pkg-config kelmaris-link) and calls the prototypes at the end. It
** fills a HostParams with its callbacks and data and calls the entry point with its owner
** window. Every call runs to completion on the calling thread and returns a 32-bit code:
** 0 for success, KELMARIS_FAILED (0xFFFF) for a failure that the module detects, or a
** callback's own nonzero code that the module passes on (ChooseMode's in the primary
** entry points, the readers' in SELECTED_SECONDARY). kelmaris(3) tells the whole.
**
** Records are little-endian with flat pointers. In a 32-bit build every offset is the
** one written beside the field; in a 64-bit build each pointer field widens to 8 bytes
** and the order of the fields stays. Both layouts are checked below at compile time.
**
** The only include is <stdint.h>; the header is C99 and C++.
*/
#ifndef KELMARIS_KELMARIS_H
#define KELMARIS_KELMARIS_H

#include <stdint.h>

/* The version of the module and of this header: 2.1. KELMARIS_VERSION is one number for
** comparisons in #if (0x0201). */
#define KELMARIS_VERSION_MAJOR 2
#define KELMARIS_VERSION_MINOR 1
#define KELMARIS_VERSION_STRING "2.1"
#define KELMARIS_VERSION ((KELMARIS_VERSION_MAJOR << 8) | KELMARIS_VERSION_MINOR)

#ifdef __cplusplus
extern "C" {
#endif

/* What the module exports (the entry points and its ordinal table) is declared with
** KELMARIS_API. */
#if defined(__GNUC__) || defined(__clang__)
#define KELMARIS_API __attribute__((visibility("default")))
#else
#define KELMARIS_API
#endif

/* The module's file; its module name is KELMARIS. */
#define KELMARIS_MODULE_FILE "KELMARIS.DLL"

/* A window handle of the host's. The module makes it the owner of its message boxes and
** passes it back to the callbacks; 0 is none, 1 the desktop (a host without windows of
** its own passes 1). */
typedef uint32_t KelmarisWindow;

/* The size of a mode text, with its NUL; the most records the module offers in one call. */
#define KELMARIS_MODE_TEXT_SIZE 64
#define KELMARIS_MAX_OFFERED_MODES 128

/* A display mode the module offers: a NUL-terminated text of at most 63 characters and a
** flag that the host's ChooseMode sets on the one chosen. 68 bytes. */
typedef struct ModeRecord {
  char modeText[KELMARIS_MODE_TEXT_SIZE]; /* 0 */
  uint32_t chosen;                        /* 64: nonzero marks the chosen record */
} ModeRecord;

/* A node of the host's singly linked list of install entries. The module reads next, name
** and mode and never touches the rest of the node. In the primary list it rewrites the
** head's name and next and one entry's next; in the secondary list it writes the chosen
** adapter text over every name, in place. Every name is a block of the process's C heap
** (malloc): the module frees and allocates head names there, and never writes past a
** block's size. */
typedef struct InstallEntry {
  uint32_t reserved00;       /* 0x00: the host's */
  struct InstallEntry* next; /* 0x04: the following entry, or none at the end */
  char* name;                /* 0x08: NUL-terminated name, a malloc block */
  uint32_t reserved0C[3];    /* 0x0C: the host's */
  const char* mode;          /* 0x18: the entry's mode text ("1024x768x256"), or none */
} InstallEntry;

/* The 516-byte area that the host's reader of "ADAPTER.CFG" fills. */
typedef struct ConfigSelection {
  uint8_t hostArea[256];   /* 0: the reader's own; the module does not read it */
  uint32_t selectionIndex; /* 256: 1-based number of the chosen text */
  char choiceTexts[256];   /* 260: NUL-terminated texts packed one behind the other */
} ConfigSelection;

/* The size of the area the module hands ReadMonitorConfig; it reads nothing from it. */
#define KELMARIS_MONITOR_CONFIG_AREA_SIZE 2600

/* The host's callbacks. Each returns 0 for success. */

/* Stores the head of the primary InstallEntry list (none for an empty list) at *head; the
** two further arguments are 0. */
typedef uint32_t (*GetInstallEntriesFn)(InstallEntry** head, uint32_t zero1, uint32_t zero2);

/* Has the user choose one of offeredCount records (at most KELMARIS_MAX_OFFERED_MODES)
** and sets its chosen flag; the last argument is 0. A nonzero result is the entry point's
** result, and the list stays. */
typedef uint32_t (*ChooseModeFn)(KelmarisWindow owner, ModeRecord* offered, uint32_t offeredCount,
                                 uint32_t zero);

/* Reads "MONITOR.CFG" into a KELMARIS_MONITOR_CONFIG_AREA_SIZE-byte area. */
typedef uint32_t (*ReadMonitorConfigFn)(KelmarisWindow owner, const char* fileName, void* area);

/* Reads "ADAPTER.CFG" and fills the selection. */
typedef uint32_t (*ReadAdapterConfigFn)(KelmarisWindow owner, const char* fileName,
                                        ConfigSelection* selection);

/* Appends a text to the host's installation log. Each entry comes as two calls: a time
** stamp (" MM/DD/YYYY  HH:MM:SS "), then the text; neither carries a line end. */
typedef uint32_t (*LogTextFn)(const char* text);

/* The host's parameter block, passed by pointer to every entry point; the module only
** reads it. Only LogText may be none among the callbacks that an entry point uses (one
** that is none all the same ends the call with KELMARIS_FAILED and a log line where the
** module would call it). Keep the reserved fields zero. */
typedef struct HostParams {
  uint32_t reserved00[3];                /* 0x00 */
  GetInstallEntriesFn GetInstallEntries; /* 0x0C: primary entry points */
  void* reserved10;                      /* 0x10 */
  ChooseModeFn ChooseMode;               /* 0x14: primary entry points */
  ReadMonitorConfigFn ReadMonitorConfig; /* 0x18: both secondary entry points */
  ReadAdapterConfigFn ReadAdapterConfig; /* 0x1C: SELECTED_SECONDARY */
  LogTextFn LogText;                     /* 0x20: all four, or none for no log */
  InstallEntry* secondaryEntries;        /* 0x24: SELECTED_SECONDARY's list, or none */
  void* reserved28[3];                   /* 0x28 */
  const char* requestedMode;             /* 0x34: a mode to choose unattended, or none */
  const char* utilityCommand;            /* 0x38: the monitor utility to run first, or none;
                                            at most 259 characters */
} HostParams;

/* An entry point: the owner window and the parameter block; the platform's default C
** calling convention. */
typedef uint32_t KelmarisEntryPoint(KelmarisWindow owner, const HostParams* params);
typedef KelmarisEntryPoint* KelmarisEntryPointFn;

/* The four entry points, by name and by ordinal. */
#define KELMARIS_DEFAULT_PRIMARY_NAME "DEFAULT_PRIMARY"
#define KELMARIS_SELECTED_PRIMARY_NAME "SELECTED_PRIMARY"
#define KELMARIS_DEFAULT_SECONDARY_NAME "DEFAULT_SECONDARY"
#define KELMARIS_SELECTED_SECONDARY_NAME "SELECTED_SECONDARY"
enum {
  KELMARIS_ORDINAL_DEFAULT_PRIMARY = 1,   /* the primary install sequence */
  KELMARIS_ORDINAL_SELECTED_PRIMARY = 2,  /* the same sequence */
  KELMARIS_ORDINAL_DEFAULT_SECONDARY = 3, /* reads "MONITOR.CFG" */
  KELMARIS_ORDINAL_SELECTED_SECONDARY = 4 /* "ADAPTER.CFG", adapter names, "MONITOR.CFG" */
};

/* The module's ordinal table, exported under the name KELMARIS_ORDINAL_TABLE_SYMBOL: one
** entry per entry point, ordinal and name, ended by an entry whose ordinal is 0. A host
** that knows an entry point by its ordinal looks the table up with dlsym, finds the name
** with KelmarisOrdinalName and then the entry point by that name:
**
**   const KelmarisOrdinal* table = dlsym(module, KELMARIS_ORDINAL_TABLE_SYMBOL);
**   const char* name = KelmarisOrdinalName(table, KELMARIS_ORDINAL_DEFAULT_SECONDARY);
**   *(void**)&entry = name != NULL ? dlsym(module, name) : NULL;
*/
#define KELMARIS_ORDINAL_TABLE_SYMBOL "TvModuleOrdinals"
typedef struct KelmarisOrdinal {
  uint32_t ordinal; /* 1 to 4; 0 ends the table */
  const char* name; /* the entry point's exported name */
} KelmarisOrdinal;

/* The name of the entry point of that ordinal in the table, or none (no table, no such
** ordinal, or ordinal 0). */
static inline const char* KelmarisOrdinalName(const KelmarisOrdinal* table, uint32_t ordinal) {
  if (table == 0 || ordinal == 0)
    return 0;
  for (; table->ordinal != 0; table++) {
    if (table->ordinal == ordinal)
      return table->name;
  }
  return 0;
}

/* The result of a failure that the module detects itself. */
#define KELMARIS_FAILED 0xFFFFu

/* The entry points themselves, for a host linked against the module (pkg-config
** kelmaris-link: -l:KELMARIS.DLL with the module's folder as its run path). A host that
** uses dlsym defines KELMARIS_NO_PROTOTYPES, or just does not call them. */
#ifndef KELMARIS_NO_PROTOTYPES
KELMARIS_API KelmarisEntryPoint DEFAULT_PRIMARY;
KELMARIS_API KelmarisEntryPoint SELECTED_PRIMARY;
KELMARIS_API KelmarisEntryPoint DEFAULT_SECONDARY;
KELMARIS_API KelmarisEntryPoint SELECTED_SECONDARY;
#endif

#ifdef __cplusplus
}
#endif

/* The layouts, checked at compile time (C99 and C++: an array of negative size is an
** error): the 32-bit one that hosts are written against, and the 64-bit one of the
** module's 64-bit build (each pointer 8 bytes and 8-aligned, the order kept). */
#if defined(__GNUC__) || defined(__clang__)
#define KELMARIS_OFFSET_IS(type, field, offset) \
  typedef char                                  \
      kelmaris_offset_##type##_##field[__builtin_offsetof(type, field) == (offset) ? 1 : -1]
#define KELMARIS_SIZE_IS(type, size) \
  typedef char kelmaris_size_##type[sizeof(type) == (size) ? 1 : -1]
#define KELMARIS_LAYOUT(p32, p64) (UINTPTR_MAX == 0xFFFFFFFFu ? (p32) : (p64))
#if UINTPTR_MAX == 0xFFFFFFFFu || UINTPTR_MAX == 0xFFFFFFFFFFFFFFFFu
KELMARIS_SIZE_IS(ModeRecord, 68);
KELMARIS_OFFSET_IS(ModeRecord, modeText, 0);
KELMARIS_OFFSET_IS(ModeRecord, chosen, 64);
KELMARIS_SIZE_IS(InstallEntry, KELMARIS_LAYOUT(28, 48));
KELMARIS_OFFSET_IS(InstallEntry, next, KELMARIS_LAYOUT(0x04, 8));
KELMARIS_OFFSET_IS(InstallEntry, name, KELMARIS_LAYOUT(0x08, 16));
KELMARIS_OFFSET_IS(InstallEntry, reserved0C, KELMARIS_LAYOUT(0x0C, 24));
KELMARIS_OFFSET_IS(InstallEntry, mode, KELMARIS_LAYOUT(0x18, 40));
KELMARIS_SIZE_IS(ConfigSelection, 516);
KELMARIS_OFFSET_IS(ConfigSelection, hostArea, 0);
KELMARIS_OFFSET_IS(ConfigSelection, selectionIndex, 256);
KELMARIS_OFFSET_IS(ConfigSelection, choiceTexts, 260);
KELMARIS_SIZE_IS(HostParams, KELMARIS_LAYOUT(60, 112));
KELMARIS_OFFSET_IS(HostParams, GetInstallEntries, KELMARIS_LAYOUT(0x0C, 16));
KELMARIS_OFFSET_IS(HostParams, reserved10, KELMARIS_LAYOUT(0x10, 24));
KELMARIS_OFFSET_IS(HostParams, ChooseMode, KELMARIS_LAYOUT(0x14, 32));
KELMARIS_OFFSET_IS(HostParams, ReadMonitorConfig, KELMARIS_LAYOUT(0x18, 40));
KELMARIS_OFFSET_IS(HostParams, ReadAdapterConfig, KELMARIS_LAYOUT(0x1C, 48));
KELMARIS_OFFSET_IS(HostParams, LogText, KELMARIS_LAYOUT(0x20, 56));
KELMARIS_OFFSET_IS(HostParams, secondaryEntries, KELMARIS_LAYOUT(0x24, 64));
KELMARIS_OFFSET_IS(HostParams, reserved28, KELMARIS_LAYOUT(0x28, 72));
KELMARIS_OFFSET_IS(HostParams, requestedMode, KELMARIS_LAYOUT(0x34, 96));
KELMARIS_OFFSET_IS(HostParams, utilityCommand, KELMARIS_LAYOUT(0x38, 104));
KELMARIS_SIZE_IS(KelmarisOrdinal, KELMARIS_LAYOUT(8, 16));
KELMARIS_OFFSET_IS(KelmarisOrdinal, name, KELMARIS_LAYOUT(4, 8));
#endif
#undef KELMARIS_LAYOUT
#undef KELMARIS_OFFSET_IS
#undef KELMARIS_SIZE_IS
#endif

#endif
