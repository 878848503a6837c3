#include "machine/random.h"

#include <cstdint>
#include <cstdlib>
#include <ctime>

namespace KbLink {
namespace {

RandomState gLoadState;

void Start(const Platform::Services& platform, RandomState& state) {
    state.cryptoOpen = platform.openCryptoRandom();
    // The generator is seeded whether or not the cryptographic source opened, so
    // a source that fails later still finds it ready.
    std::srand(static_cast<unsigned>(static_cast<std::uint32_t>(std::time(nullptr))));
    state.started = true;
}

}  // namespace

bool FillRandom(const Platform::Services& platform, RandomState& state, unsigned char* buffer,
                std::size_t count, bool strict) {
    if (!state.started) {
        Start(platform, state);
    }
    if (state.cryptoOpen && platform.fillCryptoRandom(buffer, count)) {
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

RandomState& LoadRandomState() { return gLoadState; }

bool FillRandom(unsigned char* buffer, std::size_t count, bool strict) {
    return FillRandom(Platform::System(), gLoadState, buffer, count, strict);
}

}  // namespace KbLink
