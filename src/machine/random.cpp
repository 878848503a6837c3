#include "machine/random.h"

#include <cstdint>
#include <cstdlib>
#include <ctime>

namespace KbLink {

RandomSource::RandomSource(const Platform::Services& platform) : cryptoFill_(platform.openCryptoRandom()) {
    // The generator is seeded whether or not the cryptographic source opened, so
    // a source that fails later still finds it ready.
    std::srand(static_cast<unsigned>(static_cast<std::uint32_t>(std::time(nullptr))));
}

bool RandomSource::FillRandom(unsigned char* buffer, std::size_t count, bool strict) {
    if (cryptoFill_ && cryptoFill_(buffer, count)) {
        return true;
    }
    if (strict) {
        return false;
    }
    for (std::size_t i = 0; i < count; ++i) {
        buffer[i] = static_cast<unsigned char>(std::rand() & 0xFF);
    }
    return true;
}

}  // namespace KbLink
