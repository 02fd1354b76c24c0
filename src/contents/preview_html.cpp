/*
 * Builds the HTML page that shows where a text occurs in the selected files. BuildContentsPreview
 * gets a readable file for each path, has TContentsPreview build a section, and passes it to an
 * atomic writer that replaces the output file at the end. Within a section TLineMarker puts
 * one-byte marks around the occurrences, aliases and the length cap are applied to the marked
 * text, and AddContentsResultHTML_Line turns the marks into spans last. Lines are cleared of such
 * bytes before marking, because a stray one would come out as markup.
 */
#include "contents/preview_html.h"

#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "base/atomic_file.h"
#include "base/text.h"
#include "contents/replace.h"
#include "contents/stream_lines.h"
#include "contents/text_lines.h"
#include "search/regex.h"

namespace lodexa {

namespace {

// The classes are those that AddContentsResultHTML_Line puts on its spans: l for a matching line,
// h for an occurrence in it.
constexpr std::string_view kSectionStart =
    "<style>.l { background-color: #eeeeee; }.h { color:white; background-color:navy; }</style>"
    "<body topmargin=\"0\">";
// Ends inside the style attribute; PrepareAndSaveHtml adds the closing quote and bracket.
constexpr std::string_view kFontSpan = "<span style=\"font-family: Courier New; font-size: 11px;";

// None of the bytes that stand for the marks stays in a text that is displayed (they become
// U+FFFD), so that nothing in a file or a name can pass for a mark.
void ClearMarks(std::string& text) {
  size_t i = 0;
  while (i < text.size() && (text[i] < kMarkStart || text[i] > kMarkGt)) ++i;
  if (i == text.size()) return;
  // One mark byte becomes the three bytes of U+FFFD, so the text grows and is built anew from the
  // first mark on.
  std::string clean(text, 0, i);
  for (; i < text.size(); ++i) {
    if (text[i] >= kMarkStart && text[i] <= kMarkGt)
      clean += "\xEF\xBF\xBD";
    else
      clean.push_back(text[i]);
  }
  text.swap(clean);
}

// A text from outside the file (a name, the contents text, an alias) as it is displayed: valid
// UTF-8 without marks.
std::string DisplayText(std::string_view text) {
  std::string out = IsValidUtf8(text) ? std::string(text) : DecodeUtf8Lossy(text);
  ClearMarks(out);
  return out;
}

// stat follows links, so a link to a folder is refused too. A path where a conversion left nothing
// also fails here.
bool FileExistsNotFolder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// How the occurrences in one line are marked.
class TLineMarker {
 public:
  // Plain text (the text as typed; marks only when its trimmed form has at least 2 characters).
  TLineMarker(const std::string& text, bool wholeWords, bool caseSensitive)
      : wholeWords_(wholeWords), caseSensitive_(caseSensitive) {
    // The typed text gets the same clearing as the lines of the file, so a mark byte in either
    // compares as U+FFFD.
    std::string decoded = DisplayText(text);
    // Counted in UTF-16 units: " a " has one after trimming and marks nothing, "ab" has two. The
    // pattern itself keeps its outer spaces.
    markable_ = Utf8ToUnits(Trim(decoded)).size() >= 2;
    pattern_ = decoded;
    // Without case every letter folds; the engine's literal search gives the places in the line
    // itself (a folded letter may take more or fewer bytes).
    if (!caseSensitive && markable_ && !wholeWords)
      literal_ = std::make_unique<TLineRegex>(decoded, /*caseless=*/true, /*literal=*/true);
    if (wholeWords) {
      // "cat" becomes the needle " cat ", to be found in the line's separator form. patternUnits_
      // leaves out the two spaces, so the highlight covers the word alone.
      std::u16string p = caseSensitive ? Utf8ToUnits(pattern_) : FoldUnits(Utf8ToUnits(pattern_));
      patternUnits_ = p.size();
      needle_ = u" " + p + u" ";
    }
  }
  // A regular expression.
  TLineMarker(const std::string& text, bool caseSensitive)
      : regex_(std::make_unique<TLineRegex>(DecodeUtf8Lossy(text), !caseSensitive)) {
    // An expression that does not compile marks nothing. As regex_ is set, ShowsEveryLine stays
    // false for it, unlike for a plain text that is too short.
    markable_ = regex_->Valid();
  }

  // Whether unmarked lines are shown even without "Show all lines".
  bool ShowsEveryLine() const { return !regex_ && !markable_; }
  // The engine's message when it gave up on the last line marked (a match limit); empty otherwise.
  const std::string& EngineError() const { return engineError_; }

  // The line with its occurrences between kMarkStart and kMarkEnd; false when none was found.
  bool Mark(const std::string& line, std::string& out) {
    out.clear();
    // Also keeps an empty pattern out of the loop below, which would not advance with it.
    if (!markable_) return false;
    if (regex_) return MarkRegex(line, out);
    if (wholeWords_) return MarkWords(line, out);
    if (literal_) return MarkFound(*literal_, line, out);
    std::string_view hay = line;
    size_t pos = 0;
    // Occurrences do not overlap, as the search goes on behind the last one: "aa" in "aaa" marks
    // the first two letters.
    for (size_t g; (g = hay.find(pattern_, pos)) != std::string_view::npos; pos = g + pattern_.size()) {
      out.append(line, pos, g - pos);
      out.push_back(kMarkStart);
      out.append(line, g, pattern_.size());
      out.push_back(kMarkEnd);
    }
    // A hit pushes at least its marks, so an empty out means that none was found.
    if (out.empty()) return false;
    out.append(line, pos, std::string::npos);
    return true;
  }

 private:
  // Each search looks at the rest of the line after the previous occurrence as a line of its
  // own (with its own leading separator).
  bool MarkWords(const std::string& line, std::string& out) {
    std::u16string units = Utf8ToUnits(line);
    std::u16string marked;
    WordSeparatorForm(units, caseSensitive_, form_);
    size_t pos = 0;
    for (;;) {
      size_t g = FindWholeWord(form_, needle_, pos, true);
      if (g == std::u16string::npos) break;
      // g is used as a place in the original line: for "cd" in "ab cd" it is 3, so "ab " is copied
      // as it is and pos moves on to 5.
      marked.append(units, pos, g - pos);
      marked.push_back(char16_t(kMarkStart));
      marked.append(units, g, patternUnits_);
      marked.push_back(char16_t(kMarkEnd));
      pos = g + patternUnits_;
    }
    if (marked.empty()) return false;
    marked.append(units, pos, std::u16string::npos);
    out = UnitsToUtf8(marked);
    return true;
  }

  bool MarkRegex(const std::string& line, std::string& out) { return MarkFound(*regex_, line, out); }

  bool MarkFound(const TLineRegex& engine, const std::string& line, std::string& out) {
    // Cleared for each line, so EngineError after a failed Mark speaks of this line.
    engineError_.clear();
    if (!engine.FindAll(line, matches_, &engineError_) || matches_.empty()) return false;
    size_t last = 0;
    // b and e are byte offsets, the end exclusive. For (1,3) and (5,6) the loop copies byte 0,
    // marks 1 to 2, copies 3 to 4 and marks 5. The unsigned b - last relies on matches in order
    // and without overlap.
    for (const auto& [b, e] : matches_) {
      out.append(line, last, b - last);
      out.push_back(kMarkStart);
      out.append(line, b, e - b);
      out.push_back(kMarkEnd);
      last = e;
    }
    out.append(line, last, std::string::npos);
    return true;
  }

  bool wholeWords_ = false, caseSensitive_ = false, markable_ = false;
  std::string pattern_;
  std::u16string needle_, form_;
  size_t patternUnits_ = 0;
  std::unique_ptr<TLineRegex> regex_, literal_;
  // Reused from line to line like form_, which saves allocations but means that one marker must
  // not serve two threads at once.
  std::vector<std::pair<size_t, size_t>> matches_;
  std::string engineError_;
};

}  // namespace

std::vector<TSearchContentsAliasesAr> CreateSearchContentsAliases(std::string_view setting) {
  std::vector<TSearchContentsAliasesAr> aliases;
  for (const std::string& line : SplitLinesX(setting)) {
    size_t sep = line.find(">>>");
    // Exactly one >>> is needed: "foo >>> bar" gives From "foo" and To "bar", while "a>>>b>>>c" is
    // skipped.
    if (sep == std::string::npos || line.find(">>>", sep + 3) != std::string::npos) continue;
    TSearchContentsAliasesAr a;
    a.From = Trim(std::string_view(line).substr(0, sep));
    a.To = Trim(std::string_view(line).substr(sep + 3));
    aliases.push_back(std::move(a));
  }
  return aliases;
}

// Escapes the tags rather than removing them: "a<b" becomes "a&lt;b". The marks pass through
// unchanged.
std::string StripHtmlTags(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

// A cap of 2 on "aéb" (4 bytes) falls inside the é, so the cut moves back to 1 and the line
// becomes "a [... 3 more bytes of this line not shown]". The note comes on top of the cap.
void CutDisplayedLine(std::string& line, size_t cap) {
  if (line.size() <= cap) return;
  size_t cut = cap;
  while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;  // whole characters
  size_t more = 0;  // the line's own bytes left out (marks are not counted)
  for (size_t i = cut; i < line.size(); ++i)
    if (static_cast<unsigned char>(line[i]) > static_cast<unsigned char>(kMarkGt)) ++more;
  // Finds which marks are still open at the cut, since their closing marks may be in the part cut
  // off.
  bool inOccurrence = false, inLine = false;
  for (size_t i = 0; i < cut; ++i) {
    if (line[i] == kMarkStart) inOccurrence = true;
    if (line[i] == kMarkEnd) inOccurrence = false;
    if (line[i] == kMarkStartLn) inLine = true;
    if (line[i] == kMarkEndLn) inLine = false;
  }
  line.resize(cut);
  // The occurrence is closed before the note and the line after it, so the note has the line's
  // background without the highlight and the spans nest properly.
  if (inOccurrence) line.push_back(kMarkEnd);
  line += " [... " + std::to_string(more) + " more bytes of this line not shown]";
  if (inLine) line.push_back(kMarkEndLn);
}

void AddContentsResultHTML_Line(std::vector<std::string>& list, std::string_view line) {
  // Escaping has to come before the marks become spans, or the brackets of those spans would be
  // escaped as well.
  std::string escaped = StripHtmlTags(line);
  std::string html;
  html.reserve(escaped.size() + 64);
  for (size_t i = 0; i < escaped.size(); ++i) {
    char c = escaped[i];
    // HTML shows a run of spaces as one, so the second of each pair becomes &nbsp;. Three spaces
    // give " &nbsp; ", and the plain ones still allow a line break.
    if (c == ' ' && i + 1 < escaped.size() && escaped[i + 1] == ' ') {
      html += " &nbsp;";
      ++i;
      continue;
    }
    switch (c) {
      case kMarkGt:
        html += "&gt;";
        break;
      case kMarkStart:
        html += "<span class=h>";
        break;
      case kMarkStartLn:
        html += "<span class=l>";
        break;
      case kMarkEnd:
      case kMarkEndLn:
        html += "</span>";
        break;
      default:
        html.push_back(c);
    }
  }
  html += "<br>";
  list.push_back(std::move(html));
}

// Appends a section to page and writes nothing to disk. An empty body becomes "no results", so a
// file without a match still shows its header.
void PrepareAndSaveHtml(std::string& page, std::string_view body, std::string_view header) {
  if (body.empty()) body = "no results\r";
  page.append(kSectionStart);
  page.append(header);
  page.append("<br>");
  page.append(kFontSpan);
  page.append("\" >");
  page.append(body);
  page.append("\r\n");
}

// ---------------------------------------------------------------- one file

TContentsPreview::TContentsPreview(TPreviewSettings settings, TPreviewHost host)
    : settings_(std::move(settings)), host_(std::move(host)) {
  CreateSearchContentsAliases();
}

void TContentsPreview::CreateSearchContentsAliases() {
  aliases_ = lodexa::CreateSearchContentsAliases(settings_.AliasesSetting);
  // Aliases go into text that already carries marks, so a mark byte in an alias would turn into a
  // span; DisplayText takes it out.
  for (TSearchContentsAliasesAr& a : aliases_) {
    a.From = DisplayText(a.From);
    a.To = DisplayText(a.To);
  }
}

// The swap leaves page_ empty, so a section is handed over once and the next file starts afresh.
std::string TContentsPreview::TakePage() {
  std::string page;
  page.swap(page_);
  return page;
}

// Once the host says yes the answer sticks and the host is not asked again.
bool TContentsPreview::IsCancelled() {
  if (!cancelled_ && host_.Cancelled && host_.Cancelled()) cancelled_ = true;
  return cancelled_;
}

// With both options on it gives, for example, "notes.txt: 12> ", where the > is kMarkGt until the
// line becomes HTML.
std::string TContentsPreview::LineNo(std::string_view displayName, int64_t lineNumber) const {
  std::string prefix;
  if (settings_.Options.ShowFilename) prefix += DisplayText(displayName) + ": ";
  if (settings_.Options.ShowLineNumber) {
    prefix += std::to_string(lineNumber);
    prefix.push_back(kMarkGt);
    prefix.push_back(' ');
  }
  return prefix;
}

// Aliases run in order, each on the result of the one before: with a to b and b to c, "a" ends as
// "c". In a marked line the marks are part of the string, so an alias does not match across the
// edge of an occurrence.
std::string TContentsPreview::LineStr(std::string_view line) const {
  std::string s(line);
  for (const TSearchContentsAliasesAr& a : aliases_) s = ReplaceAll(s, a.From, a.To);
  return s;
}

std::string TContentsPreview::Header(size_t index, std::string_view displayName, std::string_view text,
                                     bool regexMode, bool caseSensitive) const {
  if (!settings_.Options.ShowHeader) return "";
  std::string h = index > 0 ? "<hr>" : "";
  h += "<span style=\"font-family: Courier New; font-size: 11px; color:black;\"><u>";
  h += StripHtmlTags(DisplayText(displayName));  // a name is text, never markup
  h += "</u></span>&nbsp;";
  h += "<span style=\"font-family: Courier New; font-size: 11px; background-color:blue; color:white\">";
  h += StripHtmlTags(DisplayText(text));
  h += "</span>&nbsp;";
  h += "<span style=\"font-family: Courier New; font-size: 11px; background-color:green; color:white\">";
  h += regexMode ? "Reg.Expr." : "--";
  h += "</span>&nbsp;";
  h += "<span style=\"font-family: Courier New; font-size: 11px; background-color:red; color:white\">";
  h += caseSensitive ? "case sensitive" : "--";
  h += "</span>&nbsp;";
  return h;
}

bool TContentsPreview::PrepareMatchingLines_webbrowser_Normal(size_t index, const std::string& fileToRead,
                                                              const std::string& displayName, bool wholeWords,
                                                              bool caseSensitive, const std::string& text) {
  return Section(index, fileToRead, displayName, false, wholeWords, caseSensitive, text);
}

bool TContentsPreview::PrepareMatchingLines_webbrowser_RegExpr(size_t index, const std::string& fileToRead,
                                                               const std::string& displayName,
                                                               bool caseSensitive, const std::string& text) {
  return Section(index, fileToRead, displayName, true, false, caseSensitive, text);
}

// Returns whether a part was added to page_. An unreadable or binary file gives a message and
// false, while a cancelled one still gets what was built so far.
bool TContentsPreview::Section(size_t index, const std::string& fileToRead, const std::string& displayName,
                               bool regexMode, bool wholeWords, bool caseSensitive, const std::string& text) {
  const std::string header = Header(index, displayName, text, regexMode, caseSensitive);
  if (!settings_.SearchPdf && EndsWith(fileToRead, ".pdf")) {
    PrepareAndSaveHtml(page_, "pdf preview is disabled", header);
    return true;
  }
  std::unique_ptr<TStreamLinesX> reader;
  // A throwing constructor is handled like the unreadable status below, so one locked file does
  // not end the whole page.
  try {
    reader = std::make_unique<TStreamLinesX>(fileToRead, settings_.SearchBinary);
  } catch (...) {
    reader.reset();  // could not be opened at this moment
  }
  if (!reader || reader->Status == kStreamStatusUnreadable) {
    if (host_.Message) host_.Message("skipping locked file: " + fileToRead);
    return false;
  }
  if (reader->Status == kStreamStatusBinary) {
    if (host_.Message) host_.Message("skipping binary file: " + fileToRead);
    return false;
  }

  // The number of arguments picks the constructor: two for an expression, three for a plain text.
  TLineMarker marker =
      regexMode ? TLineMarker(text, caseSensitive) : TLineMarker(text, wholeWords, caseSensitive);
  const TPreviewOptions& o = settings_.Options;
  // With all lines shown the neighbours appear anyway, and context would print them twice.
  const bool context = o.ShowPrevNextLine && !o.ShowAllLines;
  const bool everyLine = o.ShowAllLines || marker.ShowsEveryLine();
  std::vector<std::string> out;
  std::vector<std::string> lines;
  std::string marked, work;
  int64_t n = 0;
  int64_t lastNextShown = -1;  // the line last shown as the line after a match
  size_t outBytes = 0;
  auto emit = [&](int64_t lineNumber, std::string_view content) {
    work = LineNo(displayName, lineNumber);
    const size_t prefix = work.size();
    work += content;
    // The cap is raised by the prefix's length, so a long file name takes no room from the line's
    // text.
    CutDisplayedLine(work, prefix + kPreviewMaxLineBytes);
    AddContentsResultHTML_Line(out, work);
    outBytes += out.back().size();
  };
  auto full = [&] { return outBytes > kPreviewMaxSectionBytes; };
  for (bool reading = true; reading;) {
    // The line count is tested between blocks, so the block in hand is finished first. The byte
    // count is tested inside a block too, as a few long lines can use it up.
    if (out.size() > kPreviewMaxLines || full()) {
      out.push_back(full() ? "<br><font color=gray>displaying only the first " + std::to_string(out.size()) +
                                 " lines (size limit of one file's part)</font><br><br>"
                           : "<br><font color=gray>displaying only first " + std::to_string(kPreviewMaxLines) +
                                 " lines</font><br><br>");
      break;
    }
    try {
      lines = reader->NextLines();
    } catch (...) {
      lines.clear();  // a read error ends the file
    }
    if (lines.empty()) break;
    for (std::string& line : lines) ClearMarks(line);  // the readers give valid UTF-8
    for (size_t j = 0; j < lines.size() && !full(); ++j) {
      // Counts the lines of the file from 1 on across blocks, whether shown or not.
      ++n;
      if (IsCancelled()) {
        reading = false;
        break;
      }
      if (marker.Mark(lines[j], marked)) {
        if (context && j > 0 && lastNextShown != n - 1) emit(n - 1, LineStr(lines[j - 1]));
        std::string content(1, kMarkStartLn);
        content += LineStr(marked);
        content.push_back(kMarkEndLn);
        emit(n, content);
        if (context && j + 1 < lines.size()) {
          emit(n + 1, LineStr(lines[j + 1]));
          lastNextShown = n + 1;
        }
      } else if (!marker.EngineError().empty()) {
        // The expression gave up on this line (a match limit): the lines after it would cost as
        // much each, so the file's part ends here and says why.
        const std::string why = "the regular expression gave up on line " + std::to_string(n) + " (" +
                                marker.EngineError() + "); the rest of the file is not shown";
        out.push_back("<br><font color=red>" + StripHtmlTags(why) + "</font>");
        if (host_.Message) host_.Message("Preview of " + fileToRead + ": " + why);
        reading = false;
        break;
      } else if (everyLine) {
        emit(n, LineStr(lines[j]));
      }
    }
  }
  if (cancelled_) out.push_back("<br><font color=red>Cancel pressed</font>");
  PrepareAndSaveHtml(page_, Join(out, "\r\n"), header);
  return true;
}

// ---------------------------------------------------------------- the whole page

TPreviewResult BuildContentsPreview(const std::vector<std::string>& paths, const TPreviewSettings& settings,
                                    const TPreviewHost& host, const std::string& outputPath) {
  TPreviewResult result;
  // The text is decoded as in TLineMarker, so the check and the marking judge the same expression.
  if (settings.RegularExpression && !IsRegularExpressionValid(DecodeUtf8Lossy(settings.Text))) {
    result.Hidden = true;
    return result;
  }
  // One existing path is enough. Folders count here, but the loop below skips them.
  bool anyExists = false;
  for (const std::string& p : paths) {
    struct stat st;
    if (stat(p.c_str(), &st) == 0) {
      anyExists = true;
      break;
    }
  }
  if (!anyExists) {
    result.Hidden = true;
    return result;
  }

  TContentsPreview preview(settings, host);
  TAtomicFileWriter writer;
  bool opened = false;
  for (size_t k = 0; k < paths.size(); ++k) {
    // Sections already written are still committed after the loop, with Stopped telling the caller
    // that the page is partial.
    if (host.SelectionChanged && host.SelectionChanged()) {
      result.Stopped = true;
      break;
    }
    const std::string& path = paths[k];
    std::string fileToRead = path;
    if (host.ExtractText) {
      // An extractor may throw, as ConvertToText does when a converter cannot be started; that
      // file is skipped and the next one follows.
      try {
        fileToRead = host.ExtractText(path);
      } catch (...) {
        fileToRead.clear();
      }
    }
    if (fileToRead.empty() || !FileExistsNotFolder(fileToRead)) continue;
    if (host.Progress) host.Progress(k + 1, paths.size());
    if (host.Cancelled && host.Cancelled()) {
      result.Cancelled = true;
      break;
    }
    // Comes before the aliases are rebuilt and s is read, so a setting changed meanwhile applies
    // from this file on.
    if (host.Refresh) host.Refresh(preview.Settings());
    preview.CreateSearchContentsAliases();
    const TPreviewSettings& s = preview.Settings();
    // A blank text counts as plain even in expression mode, so the marker shows every line instead
    // of running an empty expression.
    bool added =
        s.RegularExpression && !Trim(s.Text).empty()
            ? preview.PrepareMatchingLines_webbrowser_RegExpr(k, fileToRead, path, s.CaseSensitive, s.Text)
            : preview.PrepareMatchingLines_webbrowser_Normal(k, fileToRead, path, s.WholeWords,
                                                             s.CaseSensitive, s.Text);
    // A temporary text made from the tags of a media file is not kept.
    if (fileToRead != path && fileToRead.find(".temp.") != std::string::npos) unlink(fileToRead.c_str());
    if (added) {
      ++result.Sections;
      // Opened with the first section, so a run without sections leaves an existing output file
      // alone.
      if (!opened) {
        opened = writer.Open(outputPath, /*durable=*/false);
        if (!opened) {
          result.Error = writer.Error();
          return result;
        }
        writer.Write("\xEF\xBB\xBF");
      }
      writer.Write(preview.TakePage());
    }
    if (preview.WasCancelled()) {
      result.Cancelled = true;  // no further file
      break;
    }
  }
  // Reached after a stop or a cancel too, so Written can be true together with Stopped or
  // Cancelled.
  if (opened) {
    if (writer.Commit()) {
      result.Written = true;
    } else {
      result.Error = writer.Error();
      result.ReplaceFailed = writer.ReplaceFailed();
    }
  }
  return result;
}

}  // namespace lodexa
