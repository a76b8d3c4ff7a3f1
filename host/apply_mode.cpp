/*
** Applying the chosen mode.
**
** The host's list is expected as: the head (no mode text), the mode-specific entries, then
** the plain entries. Afterwards the head is followed by the chosen entry and the chosen
** entry by the first plain entry; the other mode-specific entries drop out of the chain
** unchanged and unreleased. The head's new name is "C", its old name and the chosen
** entry's name run together.
**
** For lists outside that shape the rewriting never closes a loop and never writes outside
** the 64-byte save area and the 64-byte new name block:
**   - the head itself is never taken as the chosen entry, even when it carries the chosen
**     text: linking it to itself would close a loop; the search goes on behind it;
**   - the search stops at the first plain entry: a chosen entry behind it, linked to it,
**     would close a loop, so such an entry counts as not found (only the name changes);
**   - a chosen entry without a name adds nothing to the head's name;
**   - names too long for the 64-byte areas are cut so that the text and its NUL fit;
**   - a chosen record whose text has no NUL within its 64 bytes counts as no choice.
** Host and module agree that every entry name is a block of the process's C heap, so the
** old head name is released with free and the new one taken with malloc.
*/
#include "host/apply_mode.h"

#include <stdlib.h>
#include <string.h>

/* Size of the save area and of the new name block. */
enum { NAME_BLOCK_SIZE = 64 };

/* Appends text to the NUL-terminated name in a NAME_BLOCK_SIZE-byte block, as much of it
** as fits with the NUL. */
static void AppendName(char* block, const char* text) {
  size_t used = strlen(block);
  size_t room = NAME_BLOCK_SIZE - 1 - used;
  size_t length = strnlen(text, room);
  memcpy(block + used, text, length);
  block[used + length] = '\0';
}

/*
** FindFirstPlainEntry's walk, which also finds the entry that step 5 of ApplyChosenMode
** links: the first one behind the head, before the plain entry, whose mode text equals
** chosenText byte for byte (case and length included). *chosenEntry is none when there is
** no such entry or no chosen text. Once that entry is found, the rest of the walk only
** looks for the plain entry and compares no more texts.
*/
static InstallEntry* FindPlainAndChosenEntries(InstallEntry* head, const char* chosenText,
                                               InstallEntry** chosenEntry) {
  *chosenEntry = NULL;
  if (head == NULL) {
    return NULL;
  }
  InstallEntry* entry = head->next;
  if (chosenText != NULL) {
    for (; entry != NULL && entry->mode != NULL; entry = entry->next) {
      if (strcmp(entry->mode, chosenText) == 0) {
        *chosenEntry = entry;
        entry = entry->next;
        break;
      }
    }
  }
  for (; entry != NULL; entry = entry->next) {
    if (entry->mode == NULL) {
      return entry;
    }
  }
  return NULL;
}

void ApplyChosenMode(InstallEntry* head, ModeRecord* offered, uint32_t offeredCount) {
  if (head == NULL) {
    return;
  }

  /* 1. The chosen text, or none. */
  const char* chosenText = NULL;
  ModeRecord* chosen = FindChosenRecord(offered, offeredCount);
  if (chosen != NULL && strnlen(chosen->modeText, MODE_TEXT_SIZE) < MODE_TEXT_SIZE) {
    chosenText = chosen->modeText;
  }

  /* 2. The plain entry, found before anything changes; the same walk finds the entry that
  ** step 5 links. Step 5 looks at the entries behind the head up to the plain entry, in
  ** list order, and takes the first whose mode text equals the chosen text; steps 3 and 4
  ** change only the head's name, which it does not read. So one walk of the list gives
  ** both answers, where FindFirstPlainEntry and then step 5 would walk it twice: in a long
  ** list the chosen entry may lie as far down as the plain entry. */
  InstallEntry* chosenEntry = NULL;
  InstallEntry* plainEntry = FindPlainAndChosenEntries(head, chosenText, &chosenEntry);

  /* 3. Save the head's old name (at most 63 characters of it). */
  char savedName[NAME_BLOCK_SIZE];
  memset(savedName, 0, sizeof(savedName));
  if (head->name != NULL) {
    AppendName(savedName, head->name);
  }

  /* 4. The new name block: "C" and the old name. The block is taken before the old one
  ** is released, so that when none is to be had the head keeps the name it had and the
  ** list stays as it was. */
  char* newName = (char*)malloc(NAME_BLOCK_SIZE);
  if (newName == NULL) {
    return;
  }
  free(head->name);
  head->name = newName;
  strcpy(newName, "C");
  AppendName(newName, savedName);

  /* 6. Without a chosen text, or without an entry that carries it before the plain entry,
  ** nothing more changes. */
  if (chosenEntry == NULL) {
    return;
  }

  /* 5. The first entry behind the head, up to the plain entry, whose mode text equals the
  ** chosen text (found in step 2); 5.4 the search has stopped there. */
  head->next = chosenEntry; /* 5.1 */
  if (chosenEntry->name != NULL) {
    AppendName(newName, chosenEntry->name); /* 5.2 */
  }
  chosenEntry->next = plainEntry; /* 5.3 none when there is none */
}

ModeRecord* FindChosenRecord(ModeRecord* offered, uint32_t offeredCount) {
  for (uint32_t index = 0; index < offeredCount; index++) {
    if (offered[index].chosen != 0) {
      return &offered[index];
    }
  }
  return NULL;
}

InstallEntry* FindFirstPlainEntry(InstallEntry* head) {
  InstallEntry* none;
  return FindPlainAndChosenEntries(head, NULL, &none);
}
