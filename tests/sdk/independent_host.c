/*
** An installation host written against nothing but the public header: it loads
** KELMARIS.DLL with dlopen, finds the entry points with dlsym and fills HostParams itself,
** as any C program that loads a plug-in would. No function of the system library is
** called directly; the machine comes from TALVEN_MACHINE.
**
**   independent_host MODULE STEP...
**     secondary        SELECTED_SECONDARY; the adapter reader chooses its second text
**     primary          DEFAULT_PRIMARY; ChooseMode takes the last offered mode
**     mode=TEXT        DEFAULT_PRIMARY with TEXT as the requested mode
**     utility=COMMAND  DEFAULT_PRIMARY with COMMAND as the utility command
**     maps             how many copies of KELMARIS.DLL the process has mapped
**     ordinals         the names that the module's ordinal table gives ordinals 0 to 5
**     without=CALLBACK,...@ENTRY
**                      ENTRY (found by its ordinal through the ordinal table) with those
**                      callbacks none: any of GetInstallEntries, ChooseMode,
**                      ReadMonitorConfig, ReadAdapterConfig, LogText; "callbacks" for
**                      all but LogText, "all" for all five
**     noparams@ENTRY   ENTRY without a parameter block
**
** Each call prints "NAME result N", the modes ChooseMode was offered and the lists as
** they are after the call. Exit status 0 once every step has run; 2 for a bad command
** line or a module that cannot be loaded.
*/
#include <dlfcn.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "kelmaris/kelmaris.h"

enum { PRIMARY_ENTRIES = 6, SECONDARY_ENTRIES = 2 };

static InstallEntry Primary[PRIMARY_ENTRIES];
static InstallEntry Secondary[SECONDARY_ENTRIES];

static char* HeapText(const char* text, size_t size) {
  char* block = (char*)calloc(1, size);
  if (block == NULL) {
    fprintf(stderr, "out of memory\n");
    exit(2);
  }
  memcpy(block, text, strlen(text) < size ? strlen(text) : size - 1);
  return block;
}

/* Every node holds one name block: its own, or for the head after a primary call the block
** the module handed over in place of the one it freed. */
static void FreeNames(InstallEntry* nodes, int count) {
  int i;
  for (i = 0; i < count; i++) {
    free(nodes[i].name);
    nodes[i].name = NULL;
  }
}

/* The head, three mode-specific entries and two plain ones, as a driver package gives;
** made afresh for every primary call, as for a new installation. */
static void MakePrimaryList(void) {
  static const char* const names[PRIMARY_ENTRIES] = {
      "SVGA",       "640x480 256 colours", "800x600 256 colours", "1024x768 256 colours",
      "SVGA fonts", "SVGA utilities"};
  static const char* const modes[PRIMARY_ENTRIES] = {NULL,           "640x480x256", "800x600x256",
                                                     "1024x768x256", NULL,          NULL};
  int i;
  FreeNames(Primary, PRIMARY_ENTRIES);
  for (i = 0; i < PRIMARY_ENTRIES; i++) {
    Primary[i].next = i + 1 < PRIMARY_ENTRIES ? &Primary[i + 1] : NULL;
    Primary[i].name = HeapText(names[i], strlen(names[i]) + 1);
    Primary[i].mode = modes[i];
  }
}

static void MakeSecondaryList(void) {
  int i;
  for (i = 0; i < SECONDARY_ENTRIES; i++) {
    Secondary[i].next = i + 1 < SECONDARY_ENTRIES ? &Secondary[i + 1] : NULL;
    Secondary[i].name = HeapText(i == 0 ? "Secondary driver" : "Secondary fonts", 64);
  }
}

static uint32_t GetEntries(InstallEntry** head, uint32_t zero1, uint32_t zero2) {
  (void)zero1;
  (void)zero2;
  *head = &Primary[0];
  return 0;
}

static uint32_t ChooseLast(KelmarisWindow owner, ModeRecord* offered, uint32_t count,
                           uint32_t zero) {
  uint32_t i;
  (void)owner;
  (void)zero;
  printf("offered");
  for (i = 0; i < count; i++)
    printf(" %s", offered[i].modeText);
  printf("\n");
  if (count == 0)
    return 1223;
  offered[count - 1].chosen = 1;
  return 0;
}

static uint32_t ReadMonitor(KelmarisWindow owner, const char* fileName, void* area) {
  (void)owner;
  memset(area, 0, KELMARIS_MONITOR_CONFIG_AREA_SIZE);
  printf("read %s\n", fileName);
  return 0;
}

static uint32_t ReadAdapter(KelmarisWindow owner, const char* fileName,
                            ConfigSelection* selection) {
  static const char texts[] = "S3 Trio64\0Generic VESA\0";
  (void)owner;
  printf("read %s\n", fileName);
  memcpy(selection->choiceTexts, texts, sizeof texts);
  selection->selectionIndex = 2;
  return 0;
}

static uint32_t Log(const char* text) {
  printf("log \"%s\"\n", text);
  return 0;
}

static void PrintList(const char* title, const InstallEntry* entry) {
  printf("%s:", title);
  for (; entry != NULL; entry = entry->next)
    printf(" [%s|%s]", entry->name, entry->mode != NULL ? entry->mode : "");
  printf("\n");
}

/* Mappings in /proc/self/maps of the first page of a file named KELMARIS.DLL (in any
** letter case, from any folder): one per copy of the module mapped. */
static int ModuleMappings(void) {
  char line[8192];
  int count = 0;
  FILE* maps = fopen("/proc/self/maps", "r");
  if (maps == NULL)
    return -1;
  while (fgets(line, sizeof line, maps) != NULL) {
    unsigned long long offset = 0;
    char* name = strrchr(line, '/');
    size_t length;
    if (name == NULL)
      continue;
    name++;
    length = strlen(name);
    if (length > 0 && name[length - 1] == '\n')
      name[length - 1] = '\0';
    if (strcasecmp(name, KELMARIS_MODULE_FILE) == 0 && sscanf(line, "%*s %*s %llx", &offset) == 1 &&
        offset == 0)
      count++;
  }
  fclose(maps);
  return count;
}

static const char* const EntryNames[] = {
    KELMARIS_DEFAULT_PRIMARY_NAME, KELMARIS_SELECTED_PRIMARY_NAME, KELMARIS_DEFAULT_SECONDARY_NAME,
    KELMARIS_SELECTED_SECONDARY_NAME};

/* The entry point named name, found as a host that knows it by ordinal finds it: the
** ordinal is its place in EntryNames, and the module's table gives the exported name. */
static KelmarisEntryPointFn EntryByOrdinal(void* module, const char* name) {
  const KelmarisOrdinal* table;
  const char* exported;
  KelmarisEntryPointFn entry = NULL;
  uint32_t ordinal;
  for (ordinal = 1; ordinal <= 4; ordinal++) {
    if (strcmp(EntryNames[ordinal - 1], name) == 0)
      break;
  }
  if (ordinal > 4)
    return NULL;
  table = (const KelmarisOrdinal*)dlsym(module, KELMARIS_ORDINAL_TABLE_SYMBOL);
  exported = KelmarisOrdinalName(table, ordinal);
  if (exported != NULL)
    *(void**)&entry = dlsym(module, exported);
  return entry;
}

/* The five callbacks of HostParams by name, LogText last. */
static const struct {
  const char* name;
  size_t offset;
} Callbacks[] = {
    {"GetInstallEntries", offsetof(HostParams, GetInstallEntries)},
    {"ChooseMode", offsetof(HostParams, ChooseMode)},
    {"ReadMonitorConfig", offsetof(HostParams, ReadMonitorConfig)},
    {"ReadAdapterConfig", offsetof(HostParams, ReadAdapterConfig)},
    {"LogText", offsetof(HostParams, LogText)},
};
enum { CALLBACKS = sizeof Callbacks / sizeof Callbacks[0] };

/* Sets the callbacks that list names ("A,B,...", "callbacks" for all but LogText, "all")
** to none; 0 for a name it does not know. A null function pointer is all zero bits here. */
static int DropCallbacks(HostParams* params, const char* list) {
  char names[256];
  char* name;
  snprintf(names, sizeof names, "%s", list);
  for (name = strtok(names, ","); name != NULL; name = strtok(NULL, ",")) {
    int dropped = 0;
    int i;
    for (i = 0; i < CALLBACKS; i++) {
      const int inGroup =
          strcmp(name, "all") == 0 || (strcmp(name, "callbacks") == 0 && i < CALLBACKS - 1);
      if (inGroup || strcmp(name, Callbacks[i].name) == 0) {
        memset((char*)params + Callbacks[i].offset, 0, sizeof params->LogText);
        dropped = 1;
      }
    }
    if (!dropped)
      return 0;
  }
  return 1;
}

/* The misuse steps: without=LIST@ENTRY and noparams@ENTRY. 0 for a step it cannot run. */
static int RunMisuse(void* module, const char* step, HostParams* params) {
  const char* at = strchr(step, '@');
  char list[256];
  KelmarisEntryPointFn entry;
  uint32_t result;
  if (at == NULL || (entry = EntryByOrdinal(module, at + 1)) == NULL)
    return 0;
  if (strncmp(step, "without=", 8) == 0) {
    snprintf(list, sizeof list, "%.*s", (int)(at - step - 8), step + 8);
    if (!DropCallbacks(params, list))
      return 0;
    MakePrimaryList();
    result = entry(1, params);
  } else if (strncmp(step, "noparams@", 9) == 0) {
    result = entry(1, NULL);
  } else {
    return 0;
  }
  printf("%s result %u\n", at + 1, (unsigned)result);
  PrintList("primary", &Primary[0]);
  PrintList("secondary", &Secondary[0]);
  return 1;
}

int main(int argc, char** argv) {
  void* module;
  KelmarisEntryPointFn primary;
  KelmarisEntryPointFn selectedSecondary;
  HostParams params;
  int i;

  if (argc < 2) {
    fprintf(stderr, "usage: independent_host MODULE STEP...\n");
    return 2;
  }
  setvbuf(stdout, NULL, _IOLBF, 0);
  module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (module == NULL) {
    fprintf(stderr, "dlopen: %s\n", dlerror());
    return 2;
  }
  /* dlsym gives a data pointer; POSIX guarantees it converts to a function pointer. */
  *(void**)&primary = dlsym(module, KELMARIS_DEFAULT_PRIMARY_NAME);
  *(void**)&selectedSecondary = dlsym(module, KELMARIS_SELECTED_SECONDARY_NAME);
  if (primary == NULL || selectedSecondary == NULL) {
    fprintf(stderr, "dlsym: %s\n", dlerror());
    return 2;
  }
  MakeSecondaryList();

  for (i = 2; i < argc; i++) {
    const char* step = argv[i];
    memset(&params, 0, sizeof params);
    params.GetInstallEntries = GetEntries;
    params.ChooseMode = ChooseLast;
    params.ReadMonitorConfig = ReadMonitor;
    params.ReadAdapterConfig = ReadAdapter;
    params.LogText = Log;
    params.secondaryEntries = &Secondary[0];
    if (strcmp(step, "maps") == 0) {
      printf("maps %d\n", ModuleMappings());
      continue;
    }
    if (strcmp(step, "ordinals") == 0) {
      const KelmarisOrdinal* table =
          (const KelmarisOrdinal*)dlsym(module, KELMARIS_ORDINAL_TABLE_SYMBOL);
      uint32_t ordinal;
      for (ordinal = 0; ordinal <= 5; ordinal++) {
        const char* name = KelmarisOrdinalName(table, ordinal);
        printf("ordinal %u %s\n", (unsigned)ordinal, name != NULL ? name : "none");
      }
      continue;
    }
    if (strncmp(step, "without=", 8) == 0 || strncmp(step, "noparams@", 9) == 0) {
      if (!RunMisuse(module, step, &params)) {
        fprintf(stderr, "bad step %s\n", step);
        return 2;
      }
      continue;
    }
    if (strcmp(step, "secondary") == 0) {
      printf("SELECTED_SECONDARY result %u\n", (unsigned)selectedSecondary(1, &params));
      PrintList("secondary", &Secondary[0]);
      continue;
    }
    if (strncmp(step, "mode=", 5) == 0) {
      params.requestedMode = step + 5;
    } else if (strncmp(step, "utility=", 8) == 0) {
      params.utilityCommand = step + 8;
    } else if (strcmp(step, "primary") != 0) {
      fprintf(stderr, "unknown step %s\n", step);
      return 2;
    }
    MakePrimaryList();
    printf("DEFAULT_PRIMARY result %u\n", (unsigned)primary(1, &params));
    PrintList("primary", &Primary[0]);
  }
  FreeNames(Primary, PRIMARY_ENTRIES);
  FreeNames(Secondary, SECONDARY_ENTRIES);
  dlclose(module);
  return 0;
}
