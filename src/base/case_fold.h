// Letter case and word characters for every script: Unicode simple case folding (one code point
// for one code point) and the characters whole-word matching counts as parts of a word.
#pragma once

#include <string>
#include <string_view>

namespace lodexa {

// True when no byte is above 0x7F.
bool IsAsciiText(std::string_view s);

// Folds the case of every letter: A-Z directly, every other code point by Unicode simple case
// folding. Bytes that are not well-formed UTF-8 are copied as they are (a file name need not be
// valid UTF-8), so folding never loses a byte that could tell two names apart.
std::string FoldCase(std::string_view s);
void FoldCaseInPlace(std::string& s);
// Appends the folded form of `s` to `out`.
void AppendFoldCase(std::string_view s, std::string& out);

// One code point folded (simple case folding); itself when it has no folding.
char32_t FoldCodePoint(char32_t c);

// Characters of a word in whole-word matching: "_", the letters and decimal digits of every
// script, and the combining marks that belong to them (so a decomposed "é" or a vowel sign keeps
// its word whole). A character and its folded form are always alike here.
bool IsWordCodePoint(char32_t c);

}  // namespace lodexa
