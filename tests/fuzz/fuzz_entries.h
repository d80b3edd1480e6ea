#pragma once

#include <string_view>

namespace corvana::fuzz {

// One function per parser that reads outside input. The libFuzzer targets (built with
// CORVANA_FUZZ) and the corpus replay test of the normal build call the same functions, so an
// input that once broke a parser keeps being checked without clang. Each function either
// returns (the input was handled: accepted or refused cleanly) or aborts with a message when a
// rule the parser promises was broken.

// A server frame reaching a registered signaling client and the session behind it.
void signalingClientMessage(std::string_view data);
// A client frame reaching the signaling server (first byte: registered sender or not).
void signalServerMessage(std::string_view data);
// The JSON object of an "input" message, as the host decodes it.
void remoteInput(std::string_view data);
// One data-channel text on a connected session (first byte: host or viewer side).
void controlMessage(std::string_view data);
// The "turn" member of a registration reply.
void turnCredentials(std::string_view data);
// Arbitrary bytes as the box data file, then a few writes and a reopen.
void boxDataFile(std::string_view data);
// An address-book export file being imported.
void addressBookImport(std::string_view data);
// Arbitrary bytes as the preferences file, read, written and read again.
void preferencesFile(std::string_view data);

struct Entry {
    const char* name; // also the corpus folder's name
    void (*run)(std::string_view data);
};

inline constexpr Entry entries[] = {
    {"signaling_client", signalingClientMessage},
    {"signal_server", signalServerMessage},
    {"remote_input", remoteInput},
    {"control_message", controlMessage},
    {"turn_credentials", turnCredentials},
    {"box_file", boxDataFile},
    {"address_book_import", addressBookImport},
    {"preferences_file", preferencesFile},
};

} // namespace corvana::fuzz
