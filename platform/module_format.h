/*
** What a loadable module of the TALVEN machine carries besides its code, and what the
** system looks up in it when it loads the module:
**   TvModuleOrdinals   the ordinal table: ordinal -> exported name, ended by ordinal 0
**   TvModuleResources  the compiled resources (dialog templates, strings, help tables),
**                      TvModuleResourcesSize bytes, as the resource compiler writes them
** The host program carries TvModuleResources too; it is module 0.
*/
#ifndef TALVEN_PLATFORM_MODULE_FORMAT_H
#define TALVEN_PLATFORM_MODULE_FORMAT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct TvOrdinalEntry {
  uint32_t ordinal;
  const char* name;
} TvOrdinalEntry;

#define TV_ORDINAL_TABLE_SYMBOL "TvModuleOrdinals"
#define TV_RESOURCES_SYMBOL "TvModuleResources"
#define TV_RESOURCES_SIZE_SYMBOL "TvModuleResourcesSize"

#ifdef __cplusplus
}
#endif

#endif
