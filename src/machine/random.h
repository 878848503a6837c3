// Random bytes: the system's cryptographic source, else the runtime's seeded
// pseudo-random generator.
#ifndef KB_LINK_MACHINE_RANDOM_H
#define KB_LINK_MACHINE_RANDOM_H

#include <cstddef>

#include "platform/platform.h"

namespace KbLink {

// What FillRandom keeps for one load of the library. Constant-initialised, so
// the load-time construction may use it whatever the order of construction.
struct RandomState {
    bool started = false;     // the source was opened and the generator seeded
    bool cryptoOpen = false;  // the cryptographic source is open
};

// Fills `count` bytes. On the first call for `state` it opens the platform's
// cryptographic source and seeds the runtime's generator with the calendar time
// in seconds. Bytes come from the cryptographic source when it is open and
// delivers; otherwise a strict call returns false, and any other call takes the
// low 8 bits of one rand() result per byte and returns true.
bool FillRandom(const Platform::Services& platform, RandomState& state, unsigned char* buffer,
                std::size_t count, bool strict);

// This load's state, over the system's services.
RandomState& LoadRandomState();
bool FillRandom(unsigned char* buffer, std::size_t count, bool strict);

}  // namespace KbLink

#endif  // KB_LINK_MACHINE_RANDOM_H
