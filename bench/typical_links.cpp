// Prints the typical error chain's link of kb_link_bench's fixtures, once per
// line, as many times as asked: the input of scripts/bench-batch.sh, which
// sets `kblink decode --batch` per line beside ReadLink of the same link.
//
//   kb_link_typical_links COUNT
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fixtures.h"
#include "lifecycle/library_state.h"
#include "link/error_link.h"

int main(int argc, char** argv) {
    const long count = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 1;
    std::string link;
    KbLink::BuildLinkByError(KbLinkBench::TypicalChain(), link, KbLinkBench::FixedProduct(),
                             KbLinkBench::FixedMachineFields(), KbLink::LoadedModulePath);
    link += '\n';
    for (long i = 0; i < count; ++i) {
        if (std::fwrite(link.data(), 1, link.size(), stdout) != link.size()) {
            return 1;
        }
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
