/*
** The host interface of KELMARIS.DLL: the records that cross between the installation
** host and the module, and the four entry points.
**
** In the 32-bit build every record has exactly the byte layout that hosts are written
** against; the static_asserts at the end check each offset the module uses. In the
** 64-bit builds each pointer field widens to 8 bytes and the field order stays.
*/
#ifndef KELMARIS_HOST_INTERFACE_H
#define KELMARIS_HOST_INTERFACE_H

#include <stddef.h>
#include <stdint.h>

#include "platform/window_services.h"

#ifdef __cplusplus
extern "C" {
#endif

#define KELMARIS_EXPORT __attribute__((visibility("default")))

/* A display mode offered to the host: 68 bytes. */
typedef struct ModeRecord {
  char modeText[64]; /* NUL-terminated, at most 63 characters */
  uint32_t chosen;   /* nonzero marks the record that was chosen */
} ModeRecord;

enum { MODE_TABLE_RECORDS = 128, MODE_TEXT_SIZE = 64 };

/* Node of the host's singly linked list of install entries. The module uses next, name
** and mode and never touches the rest of the node. */
typedef struct InstallEntry {
  uint32_t reserved00;
  struct InstallEntry* next; /* 0x04: the following entry, none at the end */
  char* name;                /* 0x08: NUL-terminated name, a block of the C heap */
  uint32_t reserved0C[3];
  const char* mode; /* 0x18: mode text, or none for a plain entry */
} InstallEntry;

/* The area filled by the host's reader of "ADAPTER.CFG". */
typedef struct ConfigSelection {
  uint8_t hostArea[256];   /* the reader's own; the module does not read it */
  uint32_t selectionIndex; /* 256: 1-based number of the chosen text */
  char choiceTexts[256];   /* 260: NUL-terminated texts packed one behind the other */
} ConfigSelection;

enum { MONITOR_CONFIG_AREA_SIZE = 2600 };

typedef uint32_t (*GetInstallEntriesFn)(InstallEntry** head, uint32_t zero1, uint32_t zero2);
typedef uint32_t (*ChooseModeFn)(TvWindow owner, ModeRecord* offered, uint32_t offeredCount,
                                 uint32_t zero);
typedef uint32_t (*ReadMonitorConfigFn)(TvWindow owner, const char* fileName, void* area);
typedef uint32_t (*ReadAdapterConfigFn)(TvWindow owner, const char* fileName,
                                        ConfigSelection* selection);
typedef uint32_t (*LogTextFn)(const char* text);

/* The host's parameter block. The module only reads it. */
typedef struct HostParams {
  uint32_t reserved00[3];
  GetInstallEntriesFn GetInstallEntries; /* 0x0C */
  void* reserved10;
  ChooseModeFn ChooseMode;               /* 0x14 */
  ReadMonitorConfigFn ReadMonitorConfig; /* 0x18 */
  ReadAdapterConfigFn ReadAdapterConfig; /* 0x1C */
  LogTextFn LogText;                     /* 0x20, or none */
  InstallEntry* secondaryEntries;        /* 0x24, or none */
  void* reserved28[3];
  const char* requestedMode;  /* 0x34, or none */
  const char* utilityCommand; /* 0x38, or none */
} HostParams;

/* The four entry points, exported by name and by ordinal 1 to 4. */
KELMARIS_EXPORT uint32_t DEFAULT_PRIMARY(TvWindow owner, const HostParams* params);
KELMARIS_EXPORT uint32_t SELECTED_PRIMARY(TvWindow owner, const HostParams* params);
KELMARIS_EXPORT uint32_t DEFAULT_SECONDARY(TvWindow owner, const HostParams* params);
KELMARIS_EXPORT uint32_t SELECTED_SECONDARY(TvWindow owner, const HostParams* params);

typedef uint32_t (*EntryPointFn)(TvWindow owner, const HostParams* params);
enum {
  ORDINAL_DEFAULT_PRIMARY = 1,
  ORDINAL_SELECTED_PRIMARY = 2,
  ORDINAL_DEFAULT_SECONDARY = 3,
  ORDINAL_SELECTED_SECONDARY = 4
};

/* Result of an entry point for a failure that the module detects itself. */
#define ENTRY_FAILED 0xFFFFu

#ifdef __cplusplus
}
#endif

#if UINTPTR_MAX == 0xFFFFFFFFu
#ifdef __cplusplus
#define KELMARIS_STATIC_ASSERT static_assert
#else
#define KELMARIS_STATIC_ASSERT _Static_assert
#endif
KELMARIS_STATIC_ASSERT(sizeof(ModeRecord) == 68, "ModeRecord is 68 bytes");
KELMARIS_STATIC_ASSERT(offsetof(ModeRecord, chosen) == 64, "ModeRecord.chosen");
KELMARIS_STATIC_ASSERT(offsetof(InstallEntry, next) == 0x04, "InstallEntry.next");
KELMARIS_STATIC_ASSERT(offsetof(InstallEntry, name) == 0x08, "InstallEntry.name");
KELMARIS_STATIC_ASSERT(offsetof(InstallEntry, mode) == 0x18, "InstallEntry.mode");
KELMARIS_STATIC_ASSERT(sizeof(ConfigSelection) == 516, "ConfigSelection is 516 bytes");
KELMARIS_STATIC_ASSERT(offsetof(ConfigSelection, selectionIndex) == 256, "selectionIndex");
KELMARIS_STATIC_ASSERT(offsetof(ConfigSelection, choiceTexts) == 260, "choiceTexts");
KELMARIS_STATIC_ASSERT(offsetof(HostParams, GetInstallEntries) == 0x0C, "GetInstallEntries");
KELMARIS_STATIC_ASSERT(offsetof(HostParams, ChooseMode) == 0x14, "ChooseMode");
KELMARIS_STATIC_ASSERT(offsetof(HostParams, ReadMonitorConfig) == 0x18, "ReadMonitorConfig");
KELMARIS_STATIC_ASSERT(offsetof(HostParams, ReadAdapterConfig) == 0x1C, "ReadAdapterConfig");
KELMARIS_STATIC_ASSERT(offsetof(HostParams, LogText) == 0x20, "LogText");
KELMARIS_STATIC_ASSERT(offsetof(HostParams, secondaryEntries) == 0x24, "secondaryEntries");
KELMARIS_STATIC_ASSERT(offsetof(HostParams, requestedMode) == 0x34, "requestedMode");
KELMARIS_STATIC_ASSERT(offsetof(HostParams, utilityCommand) == 0x38, "utilityCommand");
KELMARIS_STATIC_ASSERT(sizeof(HostParams) == 60, "HostParams is at least 60 bytes");
#endif

#endif
