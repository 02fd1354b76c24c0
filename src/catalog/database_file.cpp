/*
 * Turns an open catalog database into lines of text and back. A save picks the catalogs to write,
 * builds a header from that same choice and streams one section per catalog through a line writer,
 * where the commit at the end decides success. A load goes the other way: one class splits the
 * line stream into header and body, a small state machine fills a separate database from the body,
 * and a last step installs it into the open one. Catalogs hold no entries themselves, just first
 * and last indexes into one shared entry store, so entries must be appended in catalog order. The
 * header's counts must follow the same filter as the record lines, because a load checks them.
 */
#include "catalog/database_file.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "base/line_file.h"
#include "base/text.h"
#include "catalog/line_files.h"
#include "catalog/record_line.h"
#include "platform/drives.h"
#include "platform/local_time.h"

namespace lodexa {

namespace {

constexpr size_t kProgressEvery = 500;

bool EqualsAsciiCI(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (LowerAsciiChar(a[i]) != LowerAsciiChar(b[i])) return false;
  return true;
}

// The file form of a tree line: a line that begins with "[" (a catalog node) has every "[" written
// as ">" and every "]" removed.
std::string FileTreeLine(const std::string& line) {
  // After ParseHeader has rewritten the keys, a line starting with "[" ends the section being
  // read, and a node line "[catalog]" would even end the header. The rewrite prevents both:
  // "[Disk]" becomes ">Disk" and "[A[1]]" becomes ">A>1". Lines with another first character keep
  // their brackets, which do no harm there.
  if (line.empty() || line[0] != '[') return line;
  std::string out;
  out.reserve(line.size());
  for (char c : line) {
    if (c == '[') out += '>';
    else if (c != ']') out += c;
  }
  return out;
}

int64_t IntOrZero(const std::string& text) {
  // Missing and unreadable numbers both give 0. Where that difference matters, as with the
  // header's counts, ParseHeader calls TryParseInt64 itself.
  int64_t v = 0;
  return TryParseInt64(text, v) ? v : 0;
}

TDateTime DateOrZero(const std::string& text) {
  // An unreadable or missing date becomes 0 and does not fail the load.
  TDateTime v = 0;
  return StrToDateTimeX(Trim(text), v) ? v : 0;
}

// Parses header lines (key lines already turned into section lines) into `h`.
TLoadResult ParseHeader(std::vector<std::string> lines, TDatabaseHeader& h) {
  TLoadResult r;
  if (lines.empty()) {
    r.Message = "Could not read file header";
    return r;
  }
  // The match is exact and on the first line, so a blank line or a space before the key refuses
  // the file.
  if (lines.front() != "|version|") {
    r.Message = "Version not found in first header line";
    return r;
  }
  // Turns key lines into the section form that GetIniValue looks for: "|saved on|" becomes "[saved
  // on]". Every bar in the line is dropped, not just the outer two.
  for (std::string& line : lines) {
    if (line.empty() || line[0] != '|') continue;
    std::string key;
    key.reserve(line.size() + 2);
    key += '[';
    for (char c : line)
      if (c != '|') key += c;
    key += ']';
    line = std::move(key);
  }
  // A header whose version value is missing or unreadable gives 0 and is accepted. The clamp keeps
  // the narrowing to int in range, while the test below uses the full 64-bit value.
  const int64_t version = IntOrZero(GetIniValue("version", lines));
  h.Version = int(std::clamp<int64_t>(version, INT32_MIN, INT32_MAX));
  // Comes before the other fields are read, so a refused file leaves just Version set. The 4 is
  // kDatabaseVersion + 1 written out: raise both together, or this reader refuses the files that
  // the save writes.
  if (version >= 4) {
    r.Message = kNewerVersionMessage;
    return r;
  }
  h.LodexaVersion = GetIniValue("lodexa version", lines);
  h.SavedOn = GetIniValue("saved on", lines);
  h.Compression = GetIniValue("compression", lines);
  h.Created = DateOrZero(GetIniValue("created", lines));
  h.Updated = DateOrZero(GetIniValue("updated", lines));
  h.Description = UnescapeValueLine(GetIniValue("description", lines));
  int64_t count = 0;
  // A count is taken when it parses and is not negative. A value of "-5" leaves HasCatalogsCount
  // false and the count 0, which later turns off the checks that rest on it.
  h.HasCatalogsCount = TryParseInt64(GetIniValue("catalogs_count", lines), count) && count >= 0;
  h.CatalogsCount = h.HasCatalogsCount ? count : 0;
  h.HasFilesCount = TryParseInt64(GetIniValue("files_count", lines), count) && count >= 0;
  h.FilesCount = h.HasFilesCount ? count : 0;
  h.TreeLines = GetIniSectionInternal("tree", lines, false);
  // Must stay after the last lookup, since the move empties `lines`.
  h.Lines = std::move(lines);
  r.Status = TLoadStatus::Ok;
  return r;
}

std::vector<std::string> HeaderLinesOfExtendedVolume(const std::string& path) {
  const std::string text = ExtendedVolume_ReadHeader(path);
  return SplitLines(text);
}

// Streams a database file: header first, then the body lines to `onBody`. Fails before the body
// when the header is missing, has no version or a newer version.
class THeaderThenBody {
 public:
  // Keeps references, so the path and the header must outlive the reader. ReadDatabaseFile relies
  // on this: its body callback sees the parsed counts through its own header object.
  THeaderThenBody(const std::string& path, TDatabaseHeader& header) : path_(path), header_(header) {}

  // `onBody` gets each body line with its number (1-based, in the text the reader sees).
  TLoadResult Run(const std::function<bool(std::string_view, uint64_t)>& onBody, bool headerOnly, bool* compressed) {
    TLineFileKind& kind = kind_;
    TLoadResult failure;
    // Start waits for the first line, Header collects lines until the end marker, and Body passes
    // lines on. Stop marks a header-only read that has what it needs.
    enum { Start, Header, Body, Stop } phase = Start;
    std::vector<std::string> lines;
    uint64_t lineNo = 0;
    // Moves the collected lines into ParseHeader, so it can run once per read. On failure it
    // leaves the reason in `failure`, and the false it returns ends the line loop.
    auto finishHeader = [&]() -> bool {
      TLoadResult r = ParseHeader(std::move(lines), header_);
      if (!r.Ok()) {
        failure = r;
        return false;
      }
      headerDone_ = true;
      return true;
    };
    TLoadLinesResult read = ForEachLineInFile(
        path_,
        [&](std::string_view line) -> bool {
          ++lineNo;
          if (phase == Start) {
            // A file whose header is in the stream starts with "|version|". For an extended volume
            // the header is fetched separately and this first line already belongs to the body.
            // Any other first line leaves `lines` empty, so ParseHeader answers "Could not read
            // file header".
            if (kind != TLineFileKind::ExtendedVolume && line == "|version|") {
              phase = Header;
              lines.emplace_back(line);
              return true;
            }
            if (kind == TLineFileKind::ExtendedVolume) lines = HeaderLinesOfExtendedVolume(path_);
            if (!finishHeader()) return false;
            phase = Body;
            if (headerOnly) {
              phase = Stop;
              return false;
            }
            return onBody(line, lineNo);
          }
          if (phase == Header) {
            // Either line ends the header, but "[catalog]" is also the first body line and has to
            // be passed on, or the first catalog would be lost. The end marker is swallowed.
            if (line == "|end-of-header|" || line == "[catalog]") {
              if (!finishHeader()) return false;
              phase = Body;
              if (headerOnly) {
                phase = Stop;
                return false;
              }
              return line == "[catalog]" ? onBody(line, lineNo) : true;
            }
            lines.emplace_back(line);
            return true;
          }
          return onBody(line, lineNo);
        },
        &kind);
    // Set on failure too. This flag means an extended volume, which is narrower than Compressed(),
    // true for any kind but plain text.
    if (compressed) *compressed = kind == TLineFileKind::ExtendedVolume;
    // Comes before the read result, so that a refused header is reported with its own message and
    // not with what the line reader says about a stopped read.
    if (!failure.Message.empty()) return failure;
    if (!read.Ok) {
      TLoadResult r;
      r.Message = read.Error;
      return r;
    }
    // The lines ran out before the header was finished: an extended volume with an empty body, a
    // file that ends without an end marker, or an empty file. The first two can still succeed,
    // while the empty one fails in ParseHeader.
    if (!headerDone_) {
      if (phase == Start && kind == TLineFileKind::ExtendedVolume) lines = HeaderLinesOfExtendedVolume(path_);
      if (!finishHeader()) return failure;
    }
    // A body callback that stops the read is not recorded as a failure here. Callers must keep
    // their own reason and look at it first, as ReadDatabaseFile does.
    TLoadResult ok;
    ok.Status = TLoadStatus::Ok;
    return ok;
  }

  // Known from the first line on.
  bool Extended() const { return kind_ == TLineFileKind::ExtendedVolume; }
  bool Compressed() const { return kind_ != TLineFileKind::Text; }

 private:
  const std::string& path_;
  TDatabaseHeader& header_;
  // Not reset by Run, so one reader object serves one read.
  bool headerDone_ = false;
  TLineFileKind kind_ = TLineFileKind::Text;
};

}  // namespace

std::string LodexaVersionText() {
#if defined(LODEXA_VERSION) && defined(LODEXA_BUILD_NUMBER)
  return std::string(LODEXA_VERSION) + " build:" + LODEXA_BUILD_NUMBER;
#else
  return "debug build:0";
#endif
}

std::vector<std::string> GetIniSectionInternal(std::string_view section, const std::vector<std::string>& lines,
                                               bool caseInsensitive) {
  std::string name;
  if (!section.empty() && section[0] == '[') {
    name = section;
  } else {
    name.reserve(section.size() + 2);
    name += '[';
    name += section;
    name += ']';
  }
  std::vector<std::string> out;
  bool collecting = false, found = false;
  for (const std::string& line : lines) {
    // Blankness is tested on the trimmed line but the section test looks at the raw first
    // character, so an indented "[" counts as a value line.
    if (Trim(line).empty()) continue;
    if (line[0] == '[') {
      const bool same = caseInsensitive ? EqualsAsciiCI(line, name) : line == name;
      // A repeat of the wanted section line does not end the collection: "[tree]", "a", "[tree]",
      // "b", "[x]" gives "a" and "b".
      if (collecting && !same) break;
      if (!found && same) {
        found = true;
        collecting = true;
      }
      continue;
    }
    if (collecting) out.push_back(line);
  }
  return out;
}

std::string GetIniValue(std::string_view section, const std::vector<std::string>& lines) {
  // A missing section gives an empty string, the same as a key with no value.
  return Trim(Join(GetIniSectionInternal(section, lines, false), "\r\n"));
}

std::string EscapeValueLine(std::string_view text) {
  std::string e = TCatalogTree::EscapeNodeText(text);
  // A leading "[" would read as a section line in the header, and a description of "[catalog]"
  // would start a new catalog in the body. The first character alone decides that, so later
  // brackets stay as they are.
  if (!e.empty() && e[0] == '[') {
    std::string out;
    AppendEscapedByte(out, '[');
    out.append(e, 1, std::string::npos);
    return out;
  }
  return e;
}

std::string UnescapeValueLine(std::string_view text) { return UnescapeField(text); }

std::string EscapeParametersLine(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Escapes the pieces between the bars and puts the bars back. "a|||b" is cut into "a", two empty
  // pieces and "b", and comes out unchanged; a trailing bar just adds an empty last piece.
  size_t start = 0;
  for (;;) {
    const size_t bar = text.find('|', start);
    AppendEscapedField(out, text.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start));
    if (bar == std::string_view::npos) break;
    out += '|';
    start = bar + 1;
  }
  return out;
}

bool CatalogsToWrite(const TCatalogDatabase& db, std::vector<const TCatalogRecord*>& catalogs,
                     std::vector<TTreeNode*>& topLevel, std::string& message) {
  catalogs.clear();
  topLevel.clear();
  // With a single catalog the tree is not consulted, so it is written even when it has no node.
  // `topLevel` then stays empty, and callers must read that as the whole tree.
  if (db.Catalogs.size() == 1) {
    catalogs.push_back(db.Catalogs.front().get());
  } else if (db.Catalogs.size() > 1) {
    for (size_t i = 0; i < db.Tree.TopLevelCount(); ++i) {
      TTreeNode* node = db.Tree.TopLevel(i);
      if (!node->IsCatalogNode()) {
        // Leaves both lists empty on refusal. StoredRecordCount and GenerateHeader depend on this
        // when they fall back to adding every catalog.
        catalogs.clear();
        topLevel.clear();
        message = "Node is not a catalog";
        return false;
      }
      // A catalog node that has no catalog is passed over, and its subtree is then missing from
      // the tree lines as well.
      if (const TCatalogRecord* c = db.GetCatalogFromTreeNode(node)) {
        catalogs.push_back(c);
        topLevel.push_back(node);
      }
    }
  }
  return true;
}

namespace {
int64_t RecordsOf(const TCatalogDatabase& db, const std::vector<const TCatalogRecord*>& catalogs) {
  // The range is cut to the entries that exist: with 100 entries, a catalog of 90 to 120 counts 90
  // to 99. An empty catalog has Last one below First, so its loop does not run. The bounds and the
  // filter must match those in Save_Database_V3, or the header states a wrong count.
  const int64_t count = int64_t(db.AllEntries.Count());
  int64_t records = 0;
  for (const TCatalogRecord* c : catalogs) {
    const int64_t last = std::min<int64_t>(c->Last(), count - 1);
    for (int64_t i = std::max<int64_t>(c->First(), 0); i <= last; ++i) {
      const TFileEntryX& e = db.AllEntries[size_t(i)];
      if (e.GetAux() != kAuxRemoved && e.NameLen != 0) ++records;
    }
  }
  return records;
}
}  // namespace

int64_t StoredRecordCount(const TCatalogDatabase& db) {
  std::vector<const TCatalogRecord*> catalogs;
  std::vector<TTreeNode*> topLevel;
  std::string message;
  if (!CatalogsToWrite(db, catalogs, topLevel, message)) {
    // A tree a save would refuse: every catalog counts.
    for (const auto& c : db.Catalogs) catalogs.push_back(c.get());
  }
  return RecordsOf(db, catalogs);
}

std::vector<std::string> GenerateHeader(const TCatalogDatabase& db, bool compress,
                                        const std::vector<TTreeNode*>* topLevel, THeaderCounts counts) {
  // Works out just the counts the caller left negative. The save passes both, which spares a
  // second walk over the entries.
  if (counts.Catalogs < 0 || counts.Files < 0) {
    std::vector<const TCatalogRecord*> catalogs;
    std::vector<TTreeNode*> nodes;
    std::string message;
    if (!CatalogsToWrite(db, catalogs, nodes, message))
      for (const auto& c : db.Catalogs) catalogs.push_back(c.get());
    if (counts.Catalogs < 0) counts.Catalogs = int64_t(catalogs.size());
    if (counts.Files < 0) counts.Files = RecordsOf(db, catalogs);
  }
  std::vector<std::string> h;
  h.push_back("|version|");
  h.push_back(std::to_string(kDatabaseVersion));
  h.push_back("|lodexa version|");
  h.push_back(LodexaVersionText());
  h.push_back("|saved on|");
  h.push_back(DateTimeToStrX(NowLocal()));
  if (compress) {
    h.push_back("|compression|");
    h.push_back("zlib");
  }
  h.push_back("|created|");
  h.push_back(DateTimeToStrX(db.DatabaseCreated));
  h.push_back("|updated|");
  h.push_back(DateTimeToStrX(db.DatabaseUpdated));
  h.push_back("|description|");
  h.push_back(EscapeValueLine(db.DatabaseDescription));
  // The catalogs and records the file holds (a deleted catalog and removed entries are not
  // written, so they are not counted).
  h.push_back("|catalogs_count|");
  h.push_back(std::to_string(counts.Catalogs));
  h.push_back("|files_count|");
  h.push_back(std::to_string(counts.Files));
  h.push_back("|tree|");
  // ToLines and ForEach must visit the nodes in the same order, since a line is matched to its
  // node by position alone.
  std::vector<std::string> tree = db.Tree.ToLines();
  if (topLevel) {
    // Only the subtrees of the given top-level nodes (the lines follow the walk order).
    std::vector<std::string> kept;
    size_t lineIndex = 0;
    bool keep = false;
    db.Tree.ForEach([&](TTreeNode* n, int level) {
      // A top-level node decides for its whole subtree: `keep` holds until the next node of level
      // 0. The index below advances for dropped nodes too, or the later lines would shift.
      if (level == 0) keep = std::find(topLevel->begin(), topLevel->end(), n) != topLevel->end();
      if (keep) kept.push_back(std::move(tree[lineIndex]));
      ++lineIndex;
    });
    tree = std::move(kept);
  }
  for (const std::string& line : tree) h.push_back(FileTreeLine(line));
  h.push_back("|end-of-header|");
  return h;
}

TSaveResult Save_Database_V3(TCatalogDatabase& db, const std::string& fileName, bool compress,
                             const TProgressFn& progress) {
  TSaveResult result;
  if (fileName.empty()) {
    result.Message = "no filename to export";
    return result;
  }
  const size_t count = db.AllEntries.Count();
  if (count == 0) return result;

  std::vector<const TCatalogRecord*> chosen;
  std::vector<TTreeNode*> topNodes;
  if (!CatalogsToWrite(db, chosen, topNodes, result.Message)) return result;
  // With at most one catalog topNodes is empty. Passing it instead of a null pointer would make
  // GenerateHeader drop all tree lines.
  const bool wholeTree = db.Catalogs.size() <= 1;
  THeaderCounts counts;
  counts.Catalogs = int64_t(chosen.size());
  counts.Files = RecordsOf(db, chosen);

  std::vector<std::string> header = GenerateHeader(db, compress, wholeTree ? nullptr : &topNodes, counts);
  TLineFileWriter w;
  bool opened;
  // An extended volume takes the header as one text at opening, apart from the body. In a plain
  // file the same lines are simply the first ones written.
  if (compress) {
    std::string headerText;
    for (const std::string& line : header) {
      headerText += line;
      headerText += "\r\n";
    }
    opened = w.OpenExtendedVolume(fileName, headerText);
  } else {
    opened = w.OpenPlain(fileName);
    for (const std::string& line : header) w.WriteLine(line);
  }
  if (!opened) {
    result.Message = "Could not write " + fileName + ": " + w.Error();
    return result;
  }

  // Collects output and hands it to the writer in pieces of about 64 KiB. A piece can run over by
  // part of a record, since the size is checked after each one is added.
  std::string text;
  text.reserve(1 << 16);
  for (const TCatalogRecord* c : chosen) {
    text += "[catalog]\r\n|description|\r\n";
    text += EscapeValueLine(c->Description);
    text += "\r\n|search parameters|\r\n";
    text += EscapeParametersLine(c->SearchParameters);
    text += "\r\n|created|\r\n";
    AppendDateTimeToStrX(text, c->Created);
    text += "\r\n|updated|\r\n";
    AppendDateTimeToStrX(text, c->Updated);
    text += "\r\n\r\n|files|\r\n";
    const int64_t last = std::min<int64_t>(c->Last(), int64_t(count) - 1);
    for (int64_t i = std::max<int64_t>(c->First(), 0); i <= last; ++i) {
      const TFileEntryX& e = db.AllEntries[size_t(i)];
      // The same filter as in RecordsOf. Writing more records than the header declares would make
      // ReadDatabaseFile refuse a compressed file as damaged.
      if (e.GetAux() == kAuxRemoved || e.NameLen == 0) continue;
      AppendRecordLine(text, e);
      text += "\r\n";
      ++result.Records;
      if (text.size() >= (1 << 16)) {
        w.Write(text);
        text.clear();
      }
      // Tests the index in the store, not the number of records written, so a skipped entry at a
      // multiple of 500 gives no report. The callback's answer is ignored because a save cannot be
      // cancelled.
      if (i % int64_t(kProgressEvery) == 0 && progress) {
        progress("Saving record " + FormatN(0, double(i)) + " of " + FormatN(0, double(count)));
      }
    }
  }
  w.Write(text);
  // The results of the writes are not looked at one by one; failure shows here. Records then goes
  // back to 0, since the lines counted so far did not become a file.
  if (!w.Commit()) {
    result.Message = "Could not write " + fileName + ": " + w.Error();
    result.Records = 0;
    return result;
  }
  result.Ok = true;
  result.Message = "Exported " + std::to_string(result.Records) + " records";
  // Reached after a successful commit, so a failed save keeps the database marked as modified and
  // its change list intact.
  db.DatabaseModified = false;
  db.DatabaseChanges.clear();
  return result;
}

TLoadResult ReadDatabaseHeader(const std::string& path, TDatabaseHeader& out, bool* compressed) {
  THeaderThenBody reader(path, out);
  // Run stops as soon as the header is parsed, so the body callback is just a stand-by and is not
  // called.
  return reader.Run([](std::string_view, uint64_t) { return false; }, true, compressed);
}

TLoadResult ReadDatabaseFile(const std::string& path, TLoadedDatabase& out, const TProgressFn& progress) {
  enum class State { None, Description, Parameters, Created, Updated, Files };
  State state = State::None;
  TCatalogRecord* current = nullptr;
  TEntryStore& entries = out.Entries;
  std::string nameBuffer, pathBuffer, error, lastRawPath;
  const std::string* pathRef = nullptr;
  uint64_t records = 0;
  TLoadResult failure;

  // Sets the end of the open catalog from the number of entries so far. A catalog that starts at 5
  // and gets no records ends at 4, which the loops over First to Last treat as empty.
  auto closeCurrent = [&] {
    if (current) current->LastIndex = int32_t(entries.Count()) - 1;
  };
  // Bounds of a compressed body, set when its first line arrives (the header is known then).
  bool boundsSet = false;
  uint64_t maxRecords = UINT64_MAX, maxBodyBytes = UINT64_MAX, bodyBytes = 0;
  // How many records fit the memory ceiling at 96 bytes each: a ceiling of 9,600,000 bytes would
  // allow 100,000.
  const uint64_t memoryRecords = InflateLimits().Ceiling / kRecordMemoryBytes;
  THeaderThenBody reader(path, out.Header);
  auto setBounds = [&]() -> bool {
    boundsSet = true;
    if (!reader.Compressed()) return true;
    const TDatabaseHeader& h = out.Header;
    // Refuses an oversized declared count at the first body line, before a record is stored.
    if (h.HasFilesCount && uint64_t(h.FilesCount) > memoryRecords) {
      failure.Message = path + " declares " + FormatN(0, double(h.FilesCount)) +
                        " records: more than this computer can load (about " +
                        FormatN(0, double(memoryRecords)) + ")";
      return false;
    }
    maxRecords = h.HasFilesCount ? uint64_t(h.FilesCount) : memoryRecords;
    // Two catalogs and 1,000 files allow three sections of kMaxLineBytes + 4096 bytes plus 1,000 *
    // 49,152 bytes of records. Without both counts, or with 1,048,576 catalogs or more, the text
    // stays unlimited and the record limit alone holds.
    if (h.HasFilesCount && h.HasCatalogsCount && uint64_t(h.CatalogsCount) < (uint64_t(1) << 20)) {
      // Section lines (a catalog's search parameters may be long) and the record lines.
      maxBodyBytes = (uint64_t(h.CatalogsCount) + 1) * (kMaxLineBytes + 4096) + maxRecords * kMaxRecordLineBytes;
    }
    return true;
  };
  TLoadResult r;
  try {
  r = reader.Run(
      [&](std::string_view line, uint64_t lineNo) -> bool {
        if (!boundsSet && !setBounds()) return false;
        // The 2 stands for the line end, which is not part of `line`. Blank lines count too, so a
        // body of nothing but line ends still reaches the limit.
        bodyBytes += line.size() + 2;
        if (bodyBytes > maxBodyBytes) {
          failure.Message = "The compressed text of " + path + " is longer than its header's " +
                            FormatN(0, double(out.Header.FilesCount)) + " records can fill: the file is damaged";
          return false;
        }
        if (line.empty()) return true;
        if (line == "[catalog]") {
          closeCurrent();
          auto c = std::make_unique<TCatalogRecord>();
          c->FirstIndex = int32_t(entries.Count());
          current = c.get();
          out.Catalogs.push_back(std::move(c));
          state = State::None;
          return true;
        }
        // A line that starts with a bar but is not a known key falls through and is handled as
        // data of the current state.
        if (line[0] == '|') {
          if (line == "|description|") { state = State::Description; return true; }
          if (line == "|search parameters|") { state = State::Parameters; return true; }
          if (line == "|created|") { state = State::Created; return true; }
          if (line == "|updated|") { state = State::Updated; return true; }
          if (line == "|files|") { state = State::Files; return true; }
        }
        // Drops lines that come before the first "[catalog]", where there is no catalog to put
        // them in.
        if (!current) return true;
        switch (state) {
          case State::None:
            return true;
          case State::Description:
            // Each line replaces the one before, so of several lines under this key the last one
            // counts. The other three value keys work the same way.
            current->Description = UnescapeValueLine(line);
            return true;
          case State::Parameters:
            current->SearchParameters = UnescapeField(line);
            return true;
          case State::Created:
            current->Created = DateOrZero(std::string(line));
            return true;
          case State::Updated:
            current->Updated = DateOrZero(std::string(line));
            return true;
          case State::Files:
            break;
        }
        TParsedRecord rec;
        if (!ParseRecordLine(line, rec, nameBuffer, pathBuffer, error)) {
          failure.Message = "Malformed record in line " + std::to_string(lineNo) +
                            (reader.Extended() ? " of the compressed text of " : " of ") + path + ": " + error;
          return false;
        }
        // Catalog ranges are 32-bit indexes, so the store must not outgrow them.
        if (entries.Count() >= size_t(INT32_MAX)) {
          failure.Message = path + " holds more records than a database can keep";
          return false;
        }
        if (records >= maxRecords) {
          failure.Message = out.Header.HasFilesCount && maxRecords == uint64_t(out.Header.FilesCount)
                                ? path + " holds more records than its header declares (" +
                                      FormatN(0, double(out.Header.FilesCount)) + "): the file is damaged"
                                : path + " holds more records than this computer can load (about " +
                                      FormatN(0, double(memoryRecords)) + ")";
          return false;
        }
        // Neighbouring records often share a folder, so the interned path is reused while the raw
        // path text stays the same, which saves a lookup per record. `lastRawPath` is a copy
        // because the line lasts just for this call.
        if (!pathRef || rec.RawPath != lastRawPath) {
          pathRef = entries.InternPath(rec.Path);
          lastRawPath.assign(rec.RawPath);
        }
        entries.Append(rec.Name, pathRef, rec.Size, rec.Modified, rec.Created, rec.Attributes);
        out.TotalBytes += rec.Size;
        // The increment stands left of the && so that records are counted even without a progress
        // callback; the limit check and the final comparison both need the number.
        if (++records % kProgressEvery == 0 && progress) {
          if (!progress("Loading records: " + FormatN(0, double(records)) + " of " +
                        FormatN(0, double(out.Header.FilesCount)))) {
            failure.Status = TLoadStatus::Cancelled;
            // The message is needed as well as the status: the code after the read recognises a
            // failure by a message that is not empty.
            failure.Message = "Loading cancelled";
            return false;
          }
        }
        return true;
      },
      false, &out.Compressed);
  } catch (const std::bad_alloc&) {
    // Frees the partly loaded data first, so there is memory for building the message. The caller
    // gets no half-filled catalogs.
    out.Entries.Clear();
    out.Catalogs.clear();
    failure.Status = TLoadStatus::Failed;
    failure.Message = "Not enough memory to load " + path;
    return failure;
  }
  // The callback's own reason comes first, since Run does not know why the body was stopped.
  if (!failure.Message.empty()) return failure;
  if (!r.Ok()) return r;
  // The last catalog has no "[catalog]" line after it to close it.
  closeCurrent();
  TLoadResult ok;
  ok.Status = TLoadStatus::Ok;
  // The header's counts against the file's records and catalogs.
  const TDatabaseHeader& h = out.Header;
  // A difference gives a warning and the load still succeeds. In a compressed file the records can
  // only be fewer than declared here, because more were refused during the read.
  const bool filesDiffer = h.HasFilesCount && uint64_t(h.FilesCount) != records;
  const bool catalogsDiffer = h.HasCatalogsCount && uint64_t(h.CatalogsCount) != out.Catalogs.size();
  if (filesDiffer || catalogsDiffer) {
    ok.Warning = "The header of " + path + " counts " + FormatN(0, double(h.FilesCount)) + " files in " +
                 FormatN(0, double(h.CatalogsCount)) + " catalogs; the file holds " + FormatN(0, double(records)) +
                 " records in " + FormatN(0, double(out.Catalogs.size())) +
                 " catalogs. The next save writes the true counts.";
  }
  return ok;
}

void AdoptLoadedDatabase(TCatalogDatabase& db, TLoadedDatabase&& loaded, const std::string& path, bool append) {
  // Where the new catalogs and top-level nodes will begin. The later tree steps start from these
  // positions and so leave the catalogs already open alone.
  const size_t oldCatalogs = append ? db.Catalogs.size() : 0;
  const size_t oldTop = append ? db.Tree.TopLevelCount() : 0;
  if (!append) {
    // These pointers are cleared before the catalogs and the tree they may refer to are destroyed.
    db.CurrentCatalog = nullptr;
    db.UpdateTarget = nullptr;
    db.CurrentVolume = nullptr;
    db.Catalogs.clear();
    db.Tree.Clear();
    // A swap keeps the loaded path pointers and indexes valid without copying. The old entries
    // move into `loaded` and live until it is destroyed or reused.
    db.AllEntries.Swap(loaded.Entries);
    db.DatabaseFileName = path;
    db.DatabaseModified = false;
    db.DatabaseChanges.clear();
    db.DatabaseTotalBytes = loaded.TotalBytes;
    db.FolderTreeText.clear();
    for (auto& c : loaded.Catalogs) db.Catalogs.push_back(std::move(c));
  } else {
    db.AddDatabaseChange("Appended catalogs from file: " + path);
    // Taken before the first append, since it is the shift for the loaded ranges. With 100 open
    // entries, a loaded catalog of 0 to 49 becomes 100 to 149, and an empty one of 50 to 49
    // becomes 150 to 149.
    const int32_t offset = int32_t(db.AllEntries.Count());
    const std::string* lastSource = nullptr;
    const std::string* lastTarget = nullptr;
    for (size_t i = 0; i < loaded.Entries.Count(); ++i) {
      const TFileEntryX& e = loaded.Entries[i];
      // Path pointers belong to the store that interned them, so each run of equal pointers is
      // interned again in the open store. Keeping the loaded pointer would leave it dangling after
      // the Clear below.
      if (e.PathPtr != lastSource) {
        lastSource = e.PathPtr;
        lastTarget = db.AllEntries.InternPath(e.Path());
      }
      db.AllEntries.Append(e.Filename(), lastTarget, e.Size, e.Modified, e.Created, e.Attributes);
    }
    loaded.Entries.Clear();
    for (auto& c : loaded.Catalogs) {
      c->FirstIndex = c->First() + offset;
      c->LastIndex = c->Last() + offset;
      db.Catalogs.push_back(std::move(c));
    }
    db.DatabaseTotalBytes += loaded.TotalBytes;
  }
  db.DatabaseCreated = loaded.Header.Created;
  db.DatabaseUpdated = loaded.Header.Updated;
  db.DatabaseDescription = loaded.Header.Description;

  const std::vector<std::string>& treeLines = loaded.Header.TreeLines;
  if (treeLines.empty()) {
    db.Message("Catalog will need to be repaired...");
    // Every catalog of the file gets a node of its own (a catalog without a node would not be
    // written by the next save).
    std::vector<std::string> mounts;
    for (const TMountInfo& m : ReadMounts())
      if (m.Kind != TDriveKind::Pseudo) mounts.push_back(m.MountPoint);
    for (size_t i = oldCatalogs; i < db.Catalogs.size(); ++i) db.BuildSingleCatalogFrom_Memory(i, mounts);
  } else {
    // The order matters: the nodes must exist before they are fixed, and both must be done before
    // catalogs are bound to them. The search for catalogs without a node relies on that binding.
    db.Tree.AddFromLines(treeLines);
    db.FixTreeCatalogs(oldTop);
    db.CreateTreeNodesToCatalogsAssociations(oldCatalogs, oldTop);
    // With several catalogs, one left without a node would be dropped by the next save: it gets
    // rebuilt from its entries instead.
    if (db.Catalogs.size() > 1) {
      std::vector<std::string> mounts;
      bool mountsRead = false;
      for (size_t i = oldCatalogs; i < db.Catalogs.size(); ++i) {
        if (db.Catalogs[i]->Node) continue;
        // The mounts are read at most once, and not at all when every new catalog found its node.
        if (!mountsRead) {
          for (const TMountInfo& m : ReadMounts())
            if (m.Kind != TDriveKind::Pseudo) mounts.push_back(m.MountPoint);
          mountsRead = true;
        }
        db.BuildSingleCatalogFrom_Memory(i, mounts);
      }
    }
    db.ExpandAllCatalogNodes();
    if (TTreeNode* first = db.Tree.FirstNode()) db.Tree.SetExpanded(first, true);
  }
  // Comes last, when the tree has its final nodes in either branch.
  db.RefreshFolderTreeText();
}

bool LoadDatabaseIntoMemory_V3(TCatalogDatabase& db, const std::string& fileName, bool append, std::string& message,
                               const TProgressFn& progress) {
  TLoadedDatabase loaded;
  TLoadResult r = ReadDatabaseFile(fileName, loaded, progress);
  if (!r.Ok()) {
    message = r.Message;
    return false;
  }
  // Reached after a complete read, so a failure or a cancel returns before `db` is touched.
  AdoptLoadedDatabase(db, std::move(loaded), fileName, append);
  return true;
}

}  // namespace lodexa
