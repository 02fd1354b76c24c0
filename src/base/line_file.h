// Line files: UTF-8 with a byte-order mark, CR LF after every line. Written atomically: a
// temporary file in the same folder, flushed, then renamed over the target.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lodexa {

// Writes bytes to path atomically (temporary file in the same folder, fsync, rename). Keeps the
// permission bits of a file it replaces; a new file gets 0644 less the umask. A symbolic link
// stays in place and the file it points to is replaced. On failure the old file is untouched, the temporary
// is removed and `error` (when given) says why.
bool WriteFileAtomic(const std::string& path, std::string_view bytes, std::string* error = nullptr);

// A list whose last line is empty is written without that line.
bool SaveLinesToFile(const std::vector<std::string>& lines, const std::string& path,
                     std::string* error = nullptr);

// Splits on CR LF, LF or CR. A line end at the very end does not start another line, so "a\r\n"
// is one line and "" is none.
std::vector<std::string> SplitLines(std::string_view text);

// Reads a text file as lines (BOM dropped, CR LF / LF / CR line ends). False when unreadable.
bool LoadTextLines(const std::string& path, std::vector<std::string>& lines);

}  // namespace lodexa
