/*
 * Binds the options of the decode command to the fields of a DecodeOptions, which parsing fills.
 * CLI11 keeps references to those fields, so the struct must outlive the parse, and a field whose
 * option is absent keeps its earlier value. No key or link is read here.
 */
#include <CLI/CLI.hpp>

#include "commands.h"

namespace KbLinkTool {

void AddDecodeOptions(CLI::App& decode, DecodeOptions& options) {
    decode.footer(std::string("The link may be pasted as it came: wrapped over lines, in quotes, with a query or "
                              "fragment after it, or as a bare token. Keys come from --keys, else --key, else the "
                              "environment variable ") +
                  KeyVariable + ", else this build's key.");
    decode.add_option("LINK", options.link, "the link; read from stdin when absent or -")->type_name("");
    // The default shown in the help is captured at this point, so baseUrl must be set before the
    // call.
    decode.add_option("--base-url", options.baseUrl, "base URL the link starts with")
        ->type_name("URL")
        ->capture_default_str();
    // No default is ever shown for a key: the help would print it.
    decode.add_option("--keys", options.keysPath,
                      "a key file: one key per line after an optional label, tried in order")
        ->type_name("FILE");
    decode.add_option("--key", options.key, "a 16-character link key")
        ->type_name("KEY")
        ->check([](const std::string& key) {
            // An empty string accepts the value; any other is the refusal message.
            return key.size() == 16 ? std::string() : std::string("a link key has 16 characters");
        });
    decode.add_option("--codepage", options.codePage,
                      "read narrow text that is not UTF-8 in this Windows code page: 1252 or 28591")
        ->type_name("NUMBER")
        ->check([](const std::string& text) {
            // Compares the text as typed, before conversion, so 01252 is refused.
            return text == "1252" || text == "28591" ? std::string() : std::string("the code page is 1252 or 28591");
        });
    decode.add_flag("--json", options.json, "print JSON instead of a table");
    decode.add_flag("--batch", options.batch,
                    "read one link per line and print one JSON line for each, a fault on its own line");
}

}  // namespace KbLinkTool
