// The public header and the module's own records agree: every record the same size, every
// field at the same offset, in every build (the header's own checks hold the 32-bit
// offsets; these hold that both sides widen alike in a 64-bit build). The ordinals and the
// failure code are the module's.
#include <stddef.h>
#include <stdint.h>

#include "host/host_interface.h"

// The public header in a namespace of its own, so that its records and the module's can
// be compared; its entry-point prototypes would name the module's functions with other
// parameter types.
#define KELMARIS_NO_PROTOTYPES
namespace sdk {
#include "kelmaris/kelmaris.h"
}

#define SAME_SIZE(type) \
  static_assert(sizeof(sdk::type) == sizeof(::type), #type " has one size in both headers")
#define SAME_OFFSET(type, field)                                       \
  static_assert(offsetof(sdk::type, field) == offsetof(::type, field), \
                #type "." #field " lies alike in both headers")

SAME_SIZE(ModeRecord);
SAME_OFFSET(ModeRecord, modeText);
SAME_OFFSET(ModeRecord, chosen);

SAME_SIZE(InstallEntry);
SAME_OFFSET(InstallEntry, next);
SAME_OFFSET(InstallEntry, name);
SAME_OFFSET(InstallEntry, mode);

SAME_SIZE(ConfigSelection);
SAME_OFFSET(ConfigSelection, hostArea);
SAME_OFFSET(ConfigSelection, selectionIndex);
SAME_OFFSET(ConfigSelection, choiceTexts);

SAME_SIZE(HostParams);
SAME_OFFSET(HostParams, GetInstallEntries);
SAME_OFFSET(HostParams, ChooseMode);
SAME_OFFSET(HostParams, ReadMonitorConfig);
SAME_OFFSET(HostParams, ReadAdapterConfig);
SAME_OFFSET(HostParams, LogText);
SAME_OFFSET(HostParams, secondaryEntries);
SAME_OFFSET(HostParams, requestedMode);
SAME_OFFSET(HostParams, utilityCommand);

static_assert(sizeof(sdk::KelmarisWindow) == sizeof(TvWindow), "window handles are 32 bits");
static_assert(KELMARIS_MONITOR_CONFIG_AREA_SIZE == MONITOR_CONFIG_AREA_SIZE);
static_assert(int{sdk::KELMARIS_ORDINAL_DEFAULT_PRIMARY} == int{ORDINAL_DEFAULT_PRIMARY});
static_assert(int{sdk::KELMARIS_ORDINAL_SELECTED_PRIMARY} == int{ORDINAL_SELECTED_PRIMARY});
static_assert(int{sdk::KELMARIS_ORDINAL_DEFAULT_SECONDARY} == int{ORDINAL_DEFAULT_SECONDARY});
static_assert(int{sdk::KELMARIS_ORDINAL_SELECTED_SECONDARY} == int{ORDINAL_SELECTED_SECONDARY});
static_assert(KELMARIS_FAILED == ENTRY_FAILED);
