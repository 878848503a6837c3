// Random bytes: the system's cryptographic source, else the runtime's seeded
// pseudo-random generator.
#ifndef KB_LINK_MACHINE_RANDOM_H
#define KB_LINK_MACHINE_RANDOM_H

#include <cstddef>

#include "platform/platform.h"

namespace KbLink {

// The random bytes of one load of the library. Making the source opens the
// platform's cryptographic source and seeds the runtime's generator with the
// calendar time in seconds, so the load-time construction, which makes the one
// source of a load, opens and seeds exactly once per load.
class RandomSource {
public:
    explicit RandomSource(const Platform::Services& platform);

    // Bytes come from the cryptographic source when it is open and delivers;
    // otherwise a strict call returns false, and any other call takes the low 8
    // bits of one rand() result per byte and returns true.
    bool FillRandom(unsigned char* buffer, std::size_t count, bool strict);

private:
    Platform::CryptoFill cryptoFill_;
};

}  // namespace KbLink

#endif  // KB_LINK_MACHINE_RANDOM_H
