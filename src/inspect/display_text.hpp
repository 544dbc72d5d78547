#pragma once
// The texts of a map file made printable. A file with a code page stores UTF-16LE; a file with code
// page 0 stores the MP file's own bytes, which are shown as they are when they happen to be UTF-8.

#include <cstdint>
#include <string>
#include <string_view>

namespace zelm::inspect {

struct DecodedText {
    std::string utf8;
    // False when something could not be shown as it is: a byte that is not UTF-8 (code page 0),
    // written as \xNN, or an unpaired UTF-16 surrogate, written as U+FFFD.
    bool exact = true;
};

// stored: the counted text's bytes after the count byte.
[[nodiscard]] DecodedText decodeText(std::int32_t codePage, std::string_view stored);

// UTF-8 for a terminal: control characters (below 0x20, and 0x7F) as \xNN.
[[nodiscard]] std::string terminalText(std::string_view utf8);

// A JSON string literal, quotes included.
[[nodiscard]] std::string jsonString(std::string_view utf8);

// Bytes as lower-case hexadecimal pairs without separators.
[[nodiscard]] std::string hexBytes(std::string_view bytes);

}  // namespace zelm::inspect
