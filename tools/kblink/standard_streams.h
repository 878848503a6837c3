// What the standard streams are connected to, one file per platform: a batch
// flushes each line where someone waits for it and shows progress where a
// person watches.
#ifndef KB_LINK_TOOLS_KBLINK_STANDARD_STREAMS_H
#define KB_LINK_TOOLS_KBLINK_STANDARD_STREAMS_H

namespace KbLinkTool {

// Whether standard output is a pipe, a socket or a terminal, whose reader
// waits for each line, rather than a file.
bool StandardOutputIsLive();

// Whether standard error is a terminal.
bool StandardErrorIsTerminal();

// Whether standard input is a terminal, where a person would have to type
// what the command waits for.
bool StandardInputIsTerminal();

// What decode says on standard error before it waits for a person to type
// or paste a link (or, for a batch, links), with how to end the input here.
const char* ReadingFromTerminalNotice(bool batch);

}  // namespace KbLinkTool

#endif  // KB_LINK_TOOLS_KBLINK_STANDARD_STREAMS_H
