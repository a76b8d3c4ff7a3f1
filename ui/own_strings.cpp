/*
** The module's own string table, read straight from the resources compiled into its
** image.
**
** Every string the module shows comes from ResourceModule through the windowing system.
** When there is no such handle (the module's file could not be loaded, or a secondary
** call runs before any primary call loaded it in this process), the texts are still
** there: they are part of this very image. The error box reads them from here rather
** than show a box that names only the string's id.
**
** The resources are the blob the resource compiler writes: "TVRS", a version, a
** directory of (type, id, offset, size) and the data. Strings are in bundles of 16 (type
** 2, bundle b holding ids (b-1)*16 to (b-1)*16+15): a 16-bit code page, then each string
** as a length byte (text length + 1), the text and a zero. Every read is checked against
** the blob's size, so a damaged blob gives no text rather than a read past it.
*/
#include "ui/own_strings.h"

#include <string.h>

extern "C" const unsigned char TvModuleResources[];
extern "C" const uint32_t TvModuleResourcesSize;

enum {
  BLOB_HEADER_SIZE = 8,      /* "TVRS", u16 version, u16 count */
  DIRECTORY_ENTRY_SIZE = 12, /* u16 type, u16 id, u32 offset, u32 size */
  STRING_BUNDLE_TYPE = 2,
  STRINGS_PER_BUNDLE = 16,
  BUNDLE_HEADER_SIZE = 2 /* u16 code page */
};

static uint32_t ReadU16(const unsigned char* at) {
  return (uint32_t)at[0] | ((uint32_t)at[1] << 8);
}

static uint32_t ReadU32(const unsigned char* at) {
  return ReadU16(at) | (ReadU16(at + 2) << 16);
}

/* The bundle of type 2 and that id: its first byte and size; 0 when there is none. */
static const unsigned char* FindBundle(uint32_t bundleId, uint32_t* size) {
  const unsigned char* blob = TvModuleResources;
  uint32_t blobSize = TvModuleResourcesSize;
  uint32_t count;
  uint32_t i;

  if (blobSize < BLOB_HEADER_SIZE || memcmp(blob, "TVRS", 4) != 0)
    return 0;
  count = ReadU16(blob + 6);
  if (count > (blobSize - BLOB_HEADER_SIZE) / DIRECTORY_ENTRY_SIZE)
    return 0;
  for (i = 0; i < count; i++) {
    const unsigned char* entry = blob + BLOB_HEADER_SIZE + i * DIRECTORY_ENTRY_SIZE;
    uint32_t offset = ReadU32(entry + 4);
    uint32_t length = ReadU32(entry + 8);
    if (ReadU16(entry) != STRING_BUNDLE_TYPE || ReadU16(entry + 2) != bundleId)
      continue;
    if (offset > blobSize || length > blobSize - offset)
      return 0;
    *size = length;
    return blob + offset;
  }
  return 0;
}

uint32_t LoadOwnString(uint32_t id, uint32_t bufferLength, char* buffer, uint32_t* inTable) {
  const unsigned char* bundle;
  uint32_t size = 0;
  uint32_t at = BUNDLE_HEADER_SIZE;
  uint32_t index;
  uint32_t length;

  *inTable = 0;
  if (bufferLength == 0)
    return 0;
  buffer[0] = '\0';
  bundle = FindBundle(id / STRINGS_PER_BUNDLE + 1, &size);
  if (bundle == 0 || size < BUNDLE_HEADER_SIZE)
    return 0;

  /* Step over the strings before this one: each takes its length byte and that many
  ** bytes (the text and its zero). */
  for (index = 0; index < id % STRINGS_PER_BUNDLE; index++) {
    if (at >= size || bundle[at] == 0)
      return 0;
    at += 1 + bundle[at];
  }
  if (at >= size || bundle[at] == 0 || bundle[at] > size - at - 1)
    return 0;
  /* The table holds the id, its text possibly empty (a length byte of 1). */
  *inTable = 1;

  /* The text without its zero, cut to the buffer. */
  length = bundle[at] - 1u;
  if (length > bufferLength - 1)
    length = bufferLength - 1;
  memcpy(buffer, bundle + at + 1, length);
  buffer[length] = '\0';
  return length;
}
