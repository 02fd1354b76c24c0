// The content preview: an HTML page that shows, for each selected result, the lines holding the
// contents text with every occurrence highlighted (or the file's lines from the start when there
// is no text to mark). The page is made of one section per file, each with its own style block;
// the window's rich-text view or a browser displays it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace lodexa {

// The preview options (the pop-up menu beside the "File contents" field).
struct TPreviewOptions {
  bool ShowHeader = true;         // "Show header"
  bool ShowAllLines = false;      // "Show all lines (matching + non matching)"
  bool ShowPrevNextLine = false;  // "Show previous / next line"
  bool ShowFilename = false;      // "Show filename"
  bool ShowLineNumber = false;    // "Show line number"
};

// One contents alias: what the preview displays in place of a text.
struct TSearchContentsAliasesAr {
  std::string From;
  std::string To;
};

// The aliases of the setting "Search Contents Aliases (separate by >>>)": every line that splits
// on ">>>" into exactly two parts gives one alias, both parts trimmed; other lines are ignored.
std::vector<TSearchContentsAliasesAr> CreateSearchContentsAliases(std::string_view setting);

// "&", "<" and ">" as entities, in this order.
std::string StripHtmlTags(std::string_view text);

// What a preview is built from.
struct TPreviewSettings {
  std::string Text;  // the contents text as typed
  bool RegularExpression = false;
  bool CaseSensitive = false;
  bool WholeWords = false;
  bool SearchBinary = false;  // "Search In Binary Files"
  bool SearchPdf = false;     // "Search for text in PDF files"; off: PDFs show "pdf preview is disabled"
  TPreviewOptions Options;
  std::string AliasesSetting;  // the multi-line aliases setting
};

// The front end's part in a build. Every member is optional.
struct TPreviewHost {
  // The file whose text is shown for a result (documents become text files); the result's own
  // path when not set. An empty answer or an exception skips the result.
  std::function<std::string(const std::string&)> ExtractText;
  // Before each file: its position (from 1) and the number of results ("Preparing file k of n").
  std::function<void(size_t, size_t)> Progress;
  // The cancel request; asked once per line and once per file.
  std::function<bool()> Cancelled;
  // Asked before each file; true ends the build there (the selection changed).
  std::function<bool()> SelectionChanged;
  // Before each file: a chance to update the options and the aliases setting.
  std::function<void(TPreviewSettings&)> Refresh;
  // Lines for the Messages panel ("skipping locked file: ...", "skipping binary file: ...").
  std::function<void(const std::string&)> Message;
};

inline constexpr size_t kPreviewMaxLines = 10000;
// A shown line keeps at most this many bytes of the file's line (the rest is replaced by a note of
// how much was left out), and one file's part of the page stops growing at about this many bytes
// of HTML (with a gray note), so a page never holds much more than its lines as shown, however
// long the lines of the file.
inline constexpr size_t kPreviewMaxLineBytes = 10000;
inline constexpr size_t kPreviewMaxSectionBytes = 16u << 20;

// Builds the sections of one file after another; the page text grows in Page().
class TContentsPreview {
 public:
  TContentsPreview(TPreviewSettings settings, TPreviewHost host);

  TPreviewSettings& Settings() { return settings_; }
  // Re-reads the aliases from the settings (before each file).
  void CreateSearchContentsAliases();

  // One file's section, occurrences found as plain text. index: the result's position (from 0)
  // among the previewed results; fileToRead: the text that is read; displayName: the result's
  // path. No section when the file is locked or binary (a message says so). False when no
  // section was added.
  bool PrepareMatchingLines_webbrowser_Normal(size_t index, const std::string& fileToRead,
                                              const std::string& displayName, bool wholeWords,
                                              bool caseSensitive, const std::string& text);
  // The same with the text as a regular expression. An expression that gives up on a line (the
  // search's match limits) ends the file's part there with a red note naming the line and the
  // engine's message, which also goes to host.Message.
  bool PrepareMatchingLines_webbrowser_RegExpr(size_t index, const std::string& fileToRead,
                                               const std::string& displayName, bool caseSensitive,
                                               const std::string& text);

  // The line prefix: the display name + ": " with "Show filename", the line number + "> " with
  // "Show line number" (in marked-text form, see AddContentsResultHTML_Line).
  std::string LineNo(std::string_view displayName, int64_t lineNumber) const;
  // The line with every alias applied, in list order, each replacing all its occurrences.
  std::string LineStr(std::string_view line) const;

  // The sections so far (UTF-8, no byte-order mark); TakePage empties it.
  const std::string& Page() const { return page_; }
  std::string TakePage();
  bool WasCancelled() const { return cancelled_; }

 private:
  bool Section(size_t index, const std::string& fileToRead, const std::string& displayName, bool regexMode,
               bool wholeWords, bool caseSensitive, const std::string& text);
  std::string Header(size_t index, std::string_view displayName, std::string_view text, bool regexMode,
                     bool caseSensitive) const;
  bool IsCancelled();

  TPreviewSettings settings_;
  TPreviewHost host_;
  std::vector<TSearchContentsAliasesAr> aliases_;
  std::string page_;
  bool cancelled_ = false;
};

// The internal marks of a marked line (never part of a displayed text):
inline constexpr char kMarkStart = '\x01';    // start of one occurrence
inline constexpr char kMarkEnd = '\x02';      // its end
inline constexpr char kMarkStartLn = '\x03';  // start of a matching line
inline constexpr char kMarkEndLn = '\x04';    // its end
inline constexpr char kMarkGt = '\x05';       // the ">" after a line number

// Cuts a marked line to `cap` bytes (never inside a UTF-8 character), closes a mark left open by
// the cut and appends " [... N more bytes of this line not shown]". Shorter lines stay as they are.
void CutDisplayedLine(std::string& line, size_t cap);
// A marked line to HTML, appended to the list: escaped, the marks as spans (class h for an
// occurrence, class l for a matching line), every pair of blanks as " &nbsp;", then "<br>".
void AddContentsResultHTML_Line(std::vector<std::string>& list, std::string_view line);

// Appends one file's section (and CR LF) to the page: the style block, the body tag, the header,
// then the body ("no results" when it is empty).
void PrepareAndSaveHtml(std::string& page, std::string_view body, std::string_view header);

struct TPreviewResult {
  bool Hidden = false;     // nothing to show: an invalid expression, or no result exists
  bool Written = false;    // the page was written to the output path (at least one section)
  bool Cancelled = false;  // the cancel request ended the build
  bool Stopped = false;    // SelectionChanged ended the build
  size_t Sections = 0;
  std::string Error;  // the page could not be written
  bool ReplaceFailed = false;  // it was written, but could not be renamed over the old file
};

// Builds the preview of the given results (full paths, in list order) and writes the page to
// `outputPath` (UTF-8 with a byte-order mark; replaced as a whole). Nothing is written when no
// section came out.
TPreviewResult BuildContentsPreview(const std::vector<std::string>& paths, const TPreviewSettings& settings,
                                    const TPreviewHost& host, const std::string& outputPath);

}  // namespace lodexa
