// The pieces every reader words a fault with, so that all of them say a count
// and a file's own bytes alike.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// "12", and "0x1a2b".
std::string NumberWords(std::uint64_t value);
std::string HexWords(std::uint64_t value);

// "1 byte", "12 bytes".
std::string BytesWords(std::uint64_t count);

// `words` as one line of text: a control byte among them (a file's own zero,
// escape or line end, quoted in the words) written as \xNN.
std::string PrintableWords(std::string_view words);
