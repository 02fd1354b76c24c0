// Replace in files: the contents text replaced by another text in the selected files, line by
// line, in the way of matching the search uses. Each file is backed up before anything is written
// and then replaced as a whole (a temporary file in its folder, renamed over it), in the encoding
// it had; a file is never left half-written.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/prompter.h"
#include "base/datetime.h"

namespace lodexa {

// An expression with the contents search's modifiers (lazy quantifiers, "." not matching line
// breaks, caseless unless asked otherwise) that reports where it matches. With literal the
// pattern is plain text (caseless then ignores case for every letter, not only A-Z). Every match
// runs under the search's backtracking and memory limits (TRegex::kMatchLimit, kHeapLimitKiB), so
// an expression that backtracks without end gives up on a line with the engine's message.
class TLineRegex {
 public:
  TLineRegex(std::string_view pattern, bool caseless, bool literal = false);
  ~TLineRegex();
  TLineRegex(const TLineRegex&) = delete;
  TLineRegex& operator=(const TLineRegex&) = delete;

  bool Valid() const { return code_ != nullptr; }
  const std::string& Error() const { return error_; }
  // Every match in the text as (start, end) byte offsets, left to right; each search starts where
  // the previous match ended (one character further after an empty match). False when the engine
  // failed on the text (`out` is then empty, *engineError the engine's message, e.g. "match limit
  // exceeded").
  bool FindAll(std::string_view text, std::vector<std::pair<size_t, size_t>>& out,
               std::string* engineError = nullptr) const;

 private:
  std::string error_;
  void* code_ = nullptr;     // pcre2_code_8*
  void* data_ = nullptr;     // pcre2_match_data_8*
  void* context_ = nullptr;  // pcre2_match_context_8*
};

// Text positions as whole-word matching counts them: in UTF-16 units. The input is valid UTF-8;
// a lone surrogate comes back as U+FFFD (and clears *exact when given).
std::u16string Utf8ToUnits(std::string_view text);
std::string UnitsToUtf8(std::u16string_view units, bool* exact = nullptr);
// The separator form of a line in units: every character that is not a word character (see
// IsWordCodePoint) becomes a space per unit, and one space is added at each end; every letter
// folded (simple case folding) unless caseSensitive.
void WordSeparatorForm(std::u16string_view line, bool caseSensitive, std::u16string& out);
// A-Z to a-z.
std::u16string FoldAsciiUnits(std::u16string units);
// Every letter folded as in WordSeparatorForm (the units keep their positions).
std::u16string FoldUnits(std::u16string_view units);
// Whole-word search that starts again after an occurrence, as if the rest of the line from unit
// `base` on were a line of its own: `form` is the separator form of the whole line, `needle` is
// " " + word + " " (both folded alike), separatorBefore tells whether what stands before `base`
// counts as a separator (always for a line of its own). Returns the unit where the next word
// starts, or npos. Linear in the line, however many occurrences follow.
size_t FindWholeWord(std::u16string_view form, std::u16string_view needle, size_t base, bool separatorBefore);

struct TReplaceRequest {
  std::string Text;         // what to find: the contents text as typed
  std::string Replacement;  // inserted literally (no group references); may be empty
  bool RegularExpression = false;
  bool CaseSensitive = false;
  bool WholeWords = false;
};

// How one line changes. Built once per file.
class TLineReplacer {
 public:
  explicit TLineReplacer(const TReplaceRequest& request);
  ~TLineReplacer();
  // False when the expression does not compile; Error() then holds the engine's text.
  bool Valid() const;
  const std::string& Error() const;
  // The line (valid UTF-8) with every occurrence replaced; false when nothing changed, or when the
  // engine failed on the line (EngineError() then holds its message).
  bool Change(std::string_view line, std::string& out) const;
  // The engine's message for the last line it gave up on (a match limit); empty when none.
  const std::string& EngineError() const { return engineError_; }

 private:
  bool ChangeWholeWords(std::string_view line, std::string& out) const;

  TReplaceRequest request_;
  std::string text_, replacement_;  // decoded (malformed bytes as U+FFFD)
  std::u16string wordNeedle_, text16_, replacement16_;
  std::unique_ptr<TLineRegex> regex_;
  mutable std::string engineError_;
};

struct TReplaceCounters {
  int64_t ChangedLines = 0;
  int64_t AffectedFiles = 0;
};

enum class TReplaceFileResult {
  Unchanged,  // missing, empty, or nothing to replace: not touched
  Replaced,   // backed up and written
  Skipped,    // binary
  Failed,     // could not be read, backed up or saved: left as it was (message shown)
  Aborted,    // the whole operation must end (message shown)
  Cancelled,  // hooks.Cancel stopped it inside the file: left as it was, nothing of it stays behind
};

// Points of one file's processing, reported as they are passed.
enum class TReplaceStep {
  Scanned,   // the file was read, something changes and it may be written; nothing written yet
  BackedUp,  // the backup is on disk; the file itself not yet written
  Saved,     // the file holds the new text
};

struct TReplaceHooks {
  // Lines for the Messages panel ("binary file skipped: ..."); without it they go to the prompter.
  std::function<void(const std::string&)> Note;
  // Before each file: its position (from 1) and the number of files.
  std::function<void(size_t, size_t)> Progress;
  // Checked between files; true ends the operation there (no file is left half-done).
  std::function<bool()> Stop;
  // Checked inside a file as it is read and written: true drops the file's new text and its
  // backup, leaves the file as it was and ends the operation (the outcome says Stopped).
  std::function<bool()> Cancel;
  std::function<void(TReplaceStep, const std::string&)> OnStep;
  // The local time that names the backups; NowLocal when not set.
  std::function<TDateTime()> Now;
};

// The backup name of a file: the file name + ".bak" with "_" and the time as "yyyymmdd_hhnnss_zzz"
// inserted before ".bak" ("/d/a.txt" gives "/d/a.txt_20240131_235959_123.bak"). A name so long that
// the result would not fit a file name (255 bytes) is shortened first, never inside a UTF-8
// character, so that even the longest names can be backed up.
std::string BackupFileName(const std::string& fileName, TDateTime now);

// One file: read whole as lines (UTF-8 with its mark, UTF-16LE with its mark, otherwise
// Windows-1252), each line changed, and when something changed: a backup beside it, then the file
// replaced by the changed lines in the same encoding and mark, every line ending with CR LF
// (a UTF-8 file loses up to two empty lines at its end). Permissions and owner are kept. Lines
// that do not change keep their bytes. The file is read up to the size it had when opened. A
// symbolic link is never followed (it is refused with a message), and the file is written only
// when its name still holds the very file that was read. Problems are reported through the
// prompter (binary files and a broken hard link through hooks.Note) and leave the file as it
// was. Adds to the counters only what was saved.
TReplaceFileResult SearchAndReplaceInFile(const std::string& fileName, const TReplaceRequest& request,
                                          TReplaceCounters& counters, IPrompter& prompter,
                                          const TReplaceHooks& hooks = {});

struct TReplaceOutcome {
  bool Started = false;  // the question was answered Yes and files were processed
  bool Aborted = false;  // an error ended the operation early
  bool Stopped = false;  // hooks.Stop ended it early
  int64_t Failed = 0;    // files that could not be read, backed up or saved
  TReplaceCounters Counters;
};

// The "Replace" command on the given full paths (the selected results in list order): checks the
// text, asks "Are you sure ...", replaces in every file whose extension is not ".bak", and ends
// with one summary message.
TReplaceOutcome ReplaceInFiles(const std::vector<std::string>& paths, const TReplaceRequest& request,
                               IPrompter& prompter, const TReplaceHooks& hooks = {});

// The template panel of the replace bar: "F:" (Find), "R:" (Replace), "%1:" (Value) and "%1^:"
// (SubValue). v is Value with every "%1^" replaced by SubValue; the contents text becomes Find and
// the replacement becomes Replace, each with every "%1" replaced by v (case-sensitive).
struct TReplaceTemplate {
  std::string Find, Replace, Value, SubValue;
};
void ApplyReplaceTemplate(const TReplaceTemplate& t, std::string& contentsText, std::string& replacement);

// Numbers with "," between groups of three digits.
std::string FormatThousands(int64_t value);

}  // namespace lodexa
