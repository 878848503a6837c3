// The machine facts that every link carries: system name, bitness, version and
// user-interface language, the firmware's names and the instance identifier.
#ifndef KB_LINK_MACHINE_MACHINE_FIELDS_H
#define KB_LINK_MACHINE_MACHINE_FIELDS_H

#include "kb_link.h"
#include "machine/random.h"
#include "platform/platform.h"

namespace KbLink {

// Keys 1, 2, 4 and 14 are always there; keys 3, 12 and 13 only when the facts
// could be read. A fact whose text is empty leaves its key out. The instance
// identifier draws on `random`. Allocation failures propagate.
FieldMap CollectMachineFields(const Platform::Services& platform, RandomSource& random);

}  // namespace KbLink

#endif  // KB_LINK_MACHINE_MACHINE_FIELDS_H
