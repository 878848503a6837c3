// decode_link BASE_URL KEY_FILE LINK_FILE: prints the key that opened the link,
// its records and the head of its error chain, or the fault.
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "kb_link_decoder.h"

namespace {

// Binary mode keeps the bytes as they are, line ends included. A file that cannot be opened gives
// an empty string, the same as an empty file.
std::string ReadFile(const char* path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

}  // namespace

// Exits with 0 when the link opened, 1 when it was refused, and 2 for a wrong argument count or a
// key file that does not parse.
int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: decode_link BASE_URL KEY_FILE LINK_FILE\n";
        return 2;
    }
    KbLinkDecoder::DecoderSettings settings;
    settings.baseUrl = argv[1];
    try {
        settings.keys = KbLinkDecoder::ParseKeyFile(ReadFile(argv[2]));
    } catch (const KbLinkDecoder::KeyFileError& error) {
        std::cerr << "key file: " << error.what() << '\n';
        return 2;
    }
    const std::string link = KbLinkDecoder::CleanPastedLink(ReadFile(argv[3]), settings.baseUrl);
    const KbLinkDecoder::ReadResult result = KbLinkDecoder::TryReadLink(link, settings);
    if (!result.report) {
        std::cerr << KbLinkDecoder::FaultName(result.fault) << ": " << result.message << '\n';
        return 1;
    }
    std::cout << "opened by " << result.report->keyLabel << '\n'
              << "records " << result.report->records.size() << '\n';
    // The chain may be absent or empty, and front() needs at least one record.
    if (const auto* chain = result.report->Chain(); chain != nullptr && !chain->empty()) {
        // std::hex stays set on the stream, so std::dec has to follow the code, or a chain of ten
        // records would print as "a".
        std::cout << "head code " << std::hex << chain->front().code << std::dec << '\n'
                  << "chain records " << chain->size() << '\n';
    }
    return 0;
}
