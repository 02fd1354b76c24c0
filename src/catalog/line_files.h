// Reading line files in every form the program meets: plain text (UTF-8 with or without a
// byte-order mark, UTF-16LE with its mark, else Windows-1252), a whole file compressed as one zlib
// stream, and the compressed container of catalog databases (a text header, the bytes 00 00 01,
// then a zlib stream). Lines end at CR LF, LF or CR; the result is UTF-8.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace lodexa {

struct TLoadLinesResult {
  bool Ok = false;
  std::string Error;  // why not, for the user: which file, what went wrong
};

// Loads every line. A truncated or corrupt compressed body is an error (Ok false), never a
// silently shorter list.
TLoadLinesResult LoadLinesFromFile(const std::string& path, std::vector<std::string>& lines);

// The same, handing each line to `onLine` while decompressing instead of keeping them all;
// `onLine` returns false to stop early (Ok stays true).
TLoadLinesResult ForEachLineInFile(const std::string& path, const std::function<bool(std::string_view)>& onLine);

}  // namespace lodexa
