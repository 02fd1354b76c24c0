/*
 * Turns a document or an audio file into a text file that a search can read, and keeps that text
 * on disk under a name made from the source's path and identity. ConvertToText picks a kind from
 * the extension, looks for a text already made, and otherwise runs an outside converter, an
 * in-process reader or a tag reader. New texts are built in temporary files and renamed, so a
 * reader finds a complete text or none. NoteNewText then adds the text's size to a per-folder
 * count shared under a lock and trims the folder from time to time, by modification time, which a
 * cache hit renews.
 */
#include "contents/extract_text.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "base/atomic_file.h"
#include "base/line_file.h"
#include "base/text.h"
#include "contents/extract_office.h"
#include "contents/extract_tags.h"
#include "platform/folders.h"
#include "platform/process.h"

namespace lodexa {

namespace {

constexpr const char kBom[] = "\xEF\xBB\xBF";
// Both limits go to RunProcess for each converter: 1 << 30 is 1 GiB for a file it writes, 4 << 30
// is 4 GiB of memory.
constexpr uint64_t kMaxConverterOutput = uint64_t(1) << 30;
constexpr uint64_t kMaxConverterMemory = uint64_t(4) << 30;

// ---- SHA-256, for cache names -----------------------------------------------------------------

class TSha256 {
 public:
  // Compresses the 64-byte block whenever it is full, so the input may come in pieces of any size.
  // With 60 bytes waiting, an Add of 10 takes 4, compresses, and leaves 6 in the block.
  void Add(const void* data, size_t n) {
    const auto* p = static_cast<const unsigned char*>(data);
    total_ += n;
    while (n > 0) {
      size_t take = std::min(n, size_t(64) - used_);
      std::memcpy(block_ + used_, p, take);
      used_ += take;
      p += take;
      n -= take;
      if (used_ == 64) {
        Compress();
        used_ = 0;
      }
    }
  }
  void Add(const std::string& s) { Add(s.data(), s.size()); }

  // Ends the message, so it may be called once and no Add may follow: the padding goes through Add
  // and changes the state.
  std::string Hex() {
    // Taken before the padding, since Add raises total_ for padding bytes too. For 3 bytes of
    // input bits is 24, and the 0x80 byte is followed by 52 zeros up to offset 56.
    uint64_t bits = total_ * 8;
    unsigned char pad = 0x80;
    Add(&pad, 1);
    unsigned char zero = 0;
    while (used_ != 56) Add(&zero, 1);
    // The length goes into the last 8 bytes, big-endian. That fills the block and makes Add
    // compress it, so h_ is final afterwards.
    unsigned char len[8];
    for (int i = 0; i < 8; ++i) len[i] = static_cast<unsigned char>(bits >> (56 - 8 * i));
    Add(len, 8);
    static const char* digits = "0123456789abcdef";
    std::string hex;
    for (uint32_t v : h_)
      for (int shift = 28; shift >= 0; shift -= 4) hex += digits[(v >> shift) & 0xF];
    return hex;
  }

 private:
  static uint32_t Rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

  // Mixes one full block into h_: its sixteen big-endian words are extended to 64, then 64 rounds
  // run on a copy of the state, which is added back at the end.
  void Compress() {
    static constexpr uint32_t k[64] = {
        0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
        0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
        0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
        0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
        0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
        0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
        0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
        0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};
    uint32_t w[64];
    for (int i = 0; i < 16; ++i)
      w[i] = (uint32_t(block_[4 * i]) << 24) | (uint32_t(block_[4 * i + 1]) << 16) |
             (uint32_t(block_[4 * i + 2]) << 8) | block_[4 * i + 3];
    for (int i = 16; i < 64; ++i) {
      uint32_t s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
      uint32_t s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = h_[0], b = h_[1], c = h_[2], d = h_[3], e = h_[4], f = h_[5], g = h_[6], h = h_[7];
    for (int i = 0; i < 64; ++i) {
      uint32_t t1 = h + (Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25)) + ((e & f) ^ (~e & g)) + k[i] + w[i];
      uint32_t t2 = (Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
      h = g;
      g = f;
      f = e;
      e = d + t1;
      d = c;
      c = b;
      b = a;
      a = t1 + t2;
    }
    h_[0] += a;
    h_[1] += b;
    h_[2] += c;
    h_[3] += d;
    h_[4] += e;
    h_[5] += f;
    h_[6] += g;
    h_[7] += h;
  }

  uint32_t h_[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                    0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  // Compress runs when all 64 bytes have been filled, so the array needs no starting value.
  unsigned char block_[64];
  size_t used_ = 0;
  uint64_t total_ = 0;
};

// ---- Names --------------------------------------------------------------------------------------

// The cached text's file name: a readable part of the base name, then a hash of the full path and
// of the file's identity (size, modification time, inode), then the extension and the suffix.
std::string CachedTextName(const std::string& path, const std::string& ext, const struct stat& st,
                           const char* suffix) {
  size_t slash = path.rfind('/');
  std::string base = path.substr(slash == std::string::npos ? 0 : slash + 1);
  // ext is in lower case but as long as the extension in the name, so cutting by size works for
  // "Big Report.PDF" too; its readable part becomes "Big_Report".
  base = base.substr(0, base.size() - ext.size());
  std::string readable;
  for (char c : base.substr(0, 40)) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                 c == '-' || c == '.';
    readable += plain ? c : '_';
  }
  // With an underscore in front the cached name is neither hidden nor taken for an option.
  if (readable.empty() || readable[0] == '.' || readable[0] == '-') readable.insert(0, "_");
  TSha256 sha;
  sha.Add(path);
  // A zero byte cannot occur in a path, so path and extension cannot run together into the same
  // input for two files. A new size, time, inode or device gives another name; the old text stays
  // until trimming removes it.
  std::string identity = std::string(1, '\0') + ext + '\0' + std::to_string(int64_t(st.st_size)) + ':' +
                         std::to_string(int64_t(st.st_mtim.tv_sec)) + '.' +
                         std::to_string(st.st_mtim.tv_nsec) + ':' + std::to_string(uint64_t(st.st_ino)) +
                         ':' + std::to_string(uint64_t(st.st_dev));
  sha.Add(identity);
  return readable + "-" + sha.Hex().substr(0, 32) + ext + suffix;
}

// A path handed to a program as an argument never starts with "-".
std::string SafeArgument(const std::string& path) {
  // A relative "-x.pdf" becomes "./-x.pdf", which names the same file.
  return !path.empty() && path[0] == '/' ? path : "./" + path;
}

// Closes its descriptor at the end of the scope, also on early returns and exceptions. A copy
// would close the same descriptor twice, so it must not be copied.
struct TFd {
  int Fd = -1;
  ~TFd() {
    if (Fd >= 0) close(Fd);
  }
};

// A file in the same folder as `target`, created empty (0600); removed again unless Keep().
class TTempFile {
 public:
  // mkstemp writes the final name into tmpl and creates the file, so the name is taken until the
  // converter opens it. On failure path_ stays empty and Ok() is false.
  TTempFile(const std::string& target, const char* tag) {
    std::string tmpl = target + tag + "-XXXXXX";
    int fd = mkstemp(tmpl.data());
    if (fd >= 0) {
      close(fd);
      path_ = tmpl;
    }
  }
  ~TTempFile() {
    if (!path_.empty()) unlink(path_.c_str());
  }
  const std::string& Path() const { return path_; }
  bool Ok() const { return !path_.empty(); }
  // Both names are in one folder, so rename replaces the target in a single step. Clearing path_
  // keeps the destructor from unlinking; after a failed rename the temporary file is still
  // removed.
  bool RenameTo(const std::string& target) {
    if (path_.empty() || rename(path_.c_str(), target.c_str()) != 0) return false;
    path_.clear();
    return true;
  }

 private:
  std::string path_;
};

// A program that is missing or does not start throws, while a timeout, a cancel or a failed run
// comes back in the result for the caller to judge.
TProcessResult RunConverter(const std::vector<std::string>& args, const std::string& stdoutPath,
                            const TExtractOptions& o) {
  if (FindProgram(args[0]).empty())
    throw std::runtime_error("Could not execute cmd: " + CommandLineText(args));
  TProcessOptions po;
  po.StdoutPath = stdoutPath;
  po.TimeoutMs = o.ConverterTimeoutMs;
  po.Cancelled = o.Cancelled;
  po.MaxFileBytes = kMaxConverterOutput;
  po.MaxMemoryBytes = kMaxConverterMemory;
  TProcessResult r = RunProcess(args, po);
  if (r.End == TProcessEnd::NotStarted)
    throw std::runtime_error("Could not execute cmd: " + CommandLineText(args) + " (" + r.Error + ")");
  if (r.End == TProcessEnd::TimedOut && o.Problem) {
    char limit[32];
    // %g drops needless zeros: 60000 ms reads as 60, 1500 ms as 1.5.
    std::snprintf(limit, sizeof limit, "%g", o.ConverterTimeoutMs / 1000.0);
    o.Problem("Converter stopped at its time limit of " + std::string(limit) +
              " s, the document yields no text: " + CommandLineText(args));
  }
  return r;
}

// Lets the in-process Office readers write into the atomic writer. It holds a reference, so the
// writer must outlive it.
class TWriterSink : public TTextSink {
 public:
  explicit TWriterSink(TAtomicFileWriter& w) : w_(w) {}
  void Write(std::string_view text) override { w_.Write(text); }

 private:
  TAtomicFileWriter& w_;
};

// Reads a converter's output in pieces and writes the text file through `convert`, which is called
// with each piece and once more with an empty piece at the end.
template <typename F>
bool RewriteOutput(const std::string& rawPath, const std::string& textPath, F convert) {
  TFd in;
  in.Fd = open(rawPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (in.Fd < 0) return false;
  TAtomicFileWriter w;
  if (!w.Open(textPath, false)) return false;
  w.Write(kBom);
  std::string buf(1 << 16, '\0');
  std::string out;
  for (;;) {
    ssize_t n = read(in.Fd, buf.data(), buf.size());
    // A signal may interrupt the read before a byte arrives; the same read is then tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;  // the writer drops its temporary file
    out.clear();
    // At the end of the file n is 0, so convert gets the empty piece that tells it to close an
    // open line or sheet before the loop ends.
    convert(std::string_view(buf.data(), size_t(n)), out);
    w.Write(out);
    if (n == 0) break;
  }
  return w.Commit();
}

// Line ends of any kind become CR LF; a last line without one gets it.
class TLineEnds {
 public:
  // afterCr_ lives across calls, so a CR LF split between two reads is still one line end: "a\r",
  // then "\nb", then the empty piece give "a\r\nb\r\n".
  void operator()(std::string_view piece, std::string& out) {
    if (piece.empty()) {
      if (lineOpen_) out += "\r\n";
      return;
    }
    for (char c : piece) {
      // This LF belongs to the CR before it, whose line end is already written. Clearing the flag
      // lets a second LF count as an empty line.
      if (c == '\n' && afterCr_) {
        afterCr_ = false;
        continue;
      }
      afterCr_ = c == '\r';
      if (c == '\r' || c == '\n') {
        out += "\r\n";
        lineOpen_ = false;
      } else {
        out += c;
        lineOpen_ = true;
      }
    }
  }

 private:
  bool afterCr_ = false, lineOpen_ = false;
};

// xls2csv output (sheets ended by a form feed) in the workbook text form: for each sheet k,
// "sheet: " + k and an empty line, its lines, then an empty line.
class TSheetBreaks {
 public:
  // "a\n\fb" gives "sheet: 0", an empty line, "a", an empty line, then "sheet: 1", an empty line,
  // "b" and an empty line. The last sheet needs no form feed, as the empty piece closes it.
  void operator()(std::string_view piece, std::string& out) {
    if (piece.empty()) {
      if (sheetOpen_) CloseSheet(out);
      return;
    }
    for (char c : piece) {
      if (c == '\f') {
        // A form feed with no open sheet stands for an empty one, which is opened and closed at
        // once so that later sheets keep their numbers.
        if (!sheetOpen_) OpenSheet(out);
        CloseSheet(out);
        continue;
      }
      if (!sheetOpen_) OpenSheet(out);
      lines_(std::string_view(&c, 1), out);
    }
  }

 private:
  void OpenSheet(std::string& out) {
    out += "sheet: " + std::to_string(next_++) + "\r\n\r\n";
    sheetOpen_ = true;
    // A fresh state drops what the sheet before left, such as a CR that would swallow an LF at the
    // start of this one.
    lines_ = TLineEnds();
  }
  void CloseSheet(std::string& out) {
    lines_(std::string_view(), out);
    out += "\r\n";
    sheetOpen_ = false;
  }

  TLineEnds lines_;
  int next_ = 0;
  bool sheetOpen_ = false;
};

// Runs a converter that writes to standard output and turns that output into the text file.
template <typename F>
bool ConvertThroughStdout(const std::vector<std::string>& args, const std::string& textPath,
                          const TExtractOptions& o, F convert) {
  // Removed on each way out, also when RunConverter throws.
  TTempFile raw(textPath, ".raw");
  if (!raw.Ok()) return false;
  TProcessResult r = RunConverter(args, raw.Path(), o);
  if (!r.Succeeded()) return false;
  return RewriteOutput(raw.Path(), textPath, convert);
}

// Keeps the `keep` newest files of a folder whose names pass `wanted`.
template <typename F>
void TrimFiles(const std::string& folder, size_t keep, F wanted) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return;
  int dfd = dirfd(dir);
  std::vector<std::pair<int64_t, std::string>> files;  // modification time (ns), name
  while (dirent* d = readdir(dir)) {
    std::string name = d->d_name;
    if (name == "." || name == ".." || !wanted(name)) continue;
    struct stat st;
    // A link is judged by its own entry, not by its target, so deleting it leaves the target
    // alone.
    if (fstatat(dfd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode)) continue;
    files.emplace_back(int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec, name);
  }
  if (files.size() > keep) {
    std::sort(files.begin(), files.end());
    // With 503 files and keep at 500, i runs over 0, 1 and 2, the oldest after the sort; files of
    // equal time go in name order.
    for (size_t i = 0; i + keep < files.size(); ++i) unlinkat(dfd, files[i].second.c_str(), 0);
  }
  closedir(dir);
}

std::string ThumbnailFolder() { return CacheFolder() + "/thumbs"; }

// Bytes written into each cache folder since it was last trimmed; a folder not yet seen is trimmed
// on its first new text (its size from earlier runs is unknown until then).
struct TCacheGrowth {
  // Guards Added and is held during a trim as well, so two threads do not trim after new texts at
  // the same time.
  std::mutex Lock;
  std::map<std::string, uint64_t> Added;
};
TCacheGrowth& CacheGrowth() {
  static TCacheGrowth growth;
  return growth;
}

// After a new text: the folder is trimmed to its budget once an eighth of it was added.
void NoteNewText(const std::string& folder, const std::string& path, uint64_t maxBytes, bool tagTexts) {
  struct stat st;
  // A failed conversion leaves no file, so stat fails and nothing is counted. A budget of 0 skips
  // the trimming here.
  if (maxBytes == 0 || stat(path.c_str(), &st) != 0) return;
  TCacheGrowth& g = CacheGrowth();
  std::lock_guard<std::mutex> lock(g.Lock);
  auto it = g.Added.find(folder);
  // Must be read before Added[folder] below creates the entry, or no folder would count as new.
  const bool firstTime = it == g.Added.end();
  uint64_t& added = g.Added[folder];
  added += uint64_t(st.st_size);
  // With the default budget of 512 MiB the folder is listed again once more than 64 MiB was added,
  // not after each text.
  if (!firstTime && added <= maxBytes / 8) return;
  const size_t slash = path.rfind('/');
  // The new text is named as the one to keep, because its path is about to be returned for
  // reading.
  TrimFolderToBytes(folder, maxBytes, tagTexts, slash == std::string::npos ? path : path.substr(slash + 1));
  added = 0;
}

enum class TKind { None, Pdf, Word, Excel, Mp3, Wma };

// The PDF and Office kinds depend on their options, the audio kinds do not. None makes
// ConvertToText return the original path, so a document whose option is off is read as it is.
TKind KindOf(const std::string& ext, const TExtractOptions& o) {
  if (ext == ".pdf") return o.PdfText ? TKind::Pdf : TKind::None;
  if (ext == ".doc" || ext == ".docx") return o.OfficeText ? TKind::Word : TKind::None;
  if (ext == ".xls" || ext == ".xlsx") return o.OfficeText ? TKind::Excel : TKind::None;
  if (ext == ".mp3") return TKind::Mp3;
  if (ext == ".wma") return TKind::Wma;
  return TKind::None;
}

}  // namespace

std::string TextCacheFolder() { return CacheFolder() + "/lodexa_txts"; }

// The file appears under its name at Commit; ConvertToText relies on that when it takes an
// existing file for a finished text.
bool WriteTextFile(const std::string& path, const std::string& text) {
  TAtomicFileWriter w;
  if (!w.Open(path, false)) return false;
  w.Write(kBom);
  for (const std::string& line : SplitLines(text)) {
    w.Write(line);
    w.Write("\r\n");
  }
  return w.Commit();
}

bool PdfDocumentToTextFile(const std::string& pdfPath, const std::string& textPath,
                           const TExtractOptions& o) {
  // The converter writes straight into a temporary file beside the cached text, which becomes the
  // text only when the converter has finished well: a killed or failed run leaves nothing.
  TTempFile part(textPath, ".part");
  if (!part.Ok()) return false;
  // The empty path means that no standard output is captured: pdftotext gets the temporary file as
  // its last argument. Its bytes are not rewritten, so no byte-order mark is added.
  TProcessResult r =
      RunConverter({o.PdfToText, "-q", "-enc", "Latin1", SafeArgument(pdfPath), part.Path()}, "", o);
  return r.Succeeded() && part.RenameTo(textPath);
}

bool WordDocumentToTextFile(const std::string& documentPath, const std::string& textPath,
                            const TExtractOptions& o) {
  if (LowerExtension(documentPath) == ".docx") {
    TAtomicFileWriter w;
    if (!w.Open(textPath, false)) return false;
    w.Write(kBom);
    TWriterSink sink(w);
    if (DocxToText(documentPath, sink) != TOfficeStatus::Ok) return false;  // the writer drops its file
    return w.Commit();
  }
  // antiword for the formats it knows; catdoc when it is missing or cannot read the document.
  const std::string arg = SafeArgument(documentPath);
  if (!FindProgram(o.Antiword).empty()) {
    std::vector<std::string> args = {o.Antiword, "-m", "UTF-8.txt", "-w", "0", "--", arg};
    TTempFile raw(textPath, ".raw");
    if (!raw.Ok()) return false;
    TProcessResult r = RunConverter(args, raw.Path(), o);
    // After a timeout or a cancel catdoc is not tried, as it could take as long again.
    if (r.End == TProcessEnd::TimedOut || r.End == TProcessEnd::Cancelled) return false;
    if (r.Succeeded()) return RewriteOutput(raw.Path(), textPath, TLineEnds());
    // antiword ran but failed, so a missing catdoc is a plain false here. When neither program is
    // installed, the last line is reached and RunConverter throws.
    if (FindProgram(o.Catdoc).empty()) return false;
  }
  return ConvertThroughStdout({o.Catdoc, "-d", "utf-8", "-w", "--", arg}, textPath, o, TLineEnds());
}

bool ExcelDocumentToTextFile(const std::string& workbookPath, const std::string& textPath,
                             const TExtractOptions& o) {
  if (LowerExtension(workbookPath) == ".xlsx") {
    TAtomicFileWriter w;
    if (!w.Open(textPath, false)) return false;
    w.Write(kBom);
    TWriterSink sink(w);
    if (XlsxToText(workbookPath, sink) != TOfficeStatus::Ok) return false;
    return w.Commit();
  }
  // Cells come separated by tabs and without quotes; TSheetBreaks then turns the form feeds into
  // numbered sheets.
  return ConvertThroughStdout(
      {o.Xls2Csv, "-d", "utf-8", "-c", "\t", "-q", "0", "--", SafeArgument(workbookPath)}, textPath, o,
      TSheetBreaks());
}

std::string ConvertToText(const std::string& path, const TExtractOptions& o) {
  const std::string ext = LowerExtension(path);
  const TKind kind = KindOf(ext, o);
  if (kind == TKind::None) return path;

  TFd file;
  // O_NONBLOCK keeps the open from waiting on a named pipe without a writer, and O_NOCTTY keeps a
  // terminal from becoming the controlling one. The fstat below then turns such files away.
  file.Fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (file.Fd < 0) throw std::runtime_error("Cannot open " + path + ": " + std::strerror(errno));
  struct stat st;
  if (fstat(file.Fd, &st) != 0 || !S_ISREG(st.st_mode)) return path;  // only regular files are converted

  const bool tags = kind == TKind::Mp3 || kind == TKind::Wma;
  std::string folder = tags ? (o.TempFolder.empty() ? TempFolder() : o.TempFolder)
                            : (o.CacheFolder.empty() ? TextCacheFolder() : o.CacheFolder);
  ForceDirectories(folder, 0700);
  const std::string result = folder + "/" + CachedTextName(path, ext, st, tags ? ".temp.txt" : ".txt");

  struct stat cached;
  // The name covers the file's size and times, so a text found under it needs no further
  // comparison.
  if (stat(result.c_str(), &cached) == 0 && S_ISREG(cached.st_mode)) {
    utimensat(AT_FDCWD, result.c_str(), nullptr, 0);  // recently used: kept by the cache trimming
    return result;
  }
  // The converters' results are not looked at: after a failure no file exists at result, and that
  // path is returned all the same.
  switch (kind) {
    case TKind::Pdf:
      PdfDocumentToTextFile(path, result, o);
      break;
    case TKind::Word:
      WordDocumentToTextFile(path, result, o);
      break;
    case TKind::Excel:
      ExcelDocumentToTextFile(path, result, o);
      break;
    case TKind::Mp3: {
      TFileSource source(file.Fd);
      // The ID3v1 tag is read when ID3v2 gives nothing. With neither, the text file holds just the
      // byte-order mark and still counts as a cached text next time.
      std::string text = Id3v2Text(source, ext);
      if (text.empty()) text = Id3v1Text(source, ext);
      WriteTextFile(result, text);
      break;
    }
    case TKind::Wma:
      WriteTextFile(result, AsfText(TFileSource(file.Fd), ext));
      break;
    case TKind::None:
      break;
  }
  NoteNewText(folder, result, tags ? o.TagTextsMaxBytes : o.CacheMaxBytes, tags);
  return result;
}

std::function<std::string(const std::string&)> MakeTextExtractor(TExtractOptions options) {
  // The function object owns the options, so it stays usable after the caller's own are gone.
  return [options = std::move(options)](const std::string& path) { return ConvertToText(path, options); };
}

std::vector<std::string> MissingConverters(const TExtractOptions& o) {
  std::vector<std::string> missing;
  if (o.PdfText && FindProgram(o.PdfToText).empty()) missing.push_back(o.PdfToText);
  // Either program is enough for .doc, as in WordDocumentToTextFile, so one entry stands for both
  // when neither is found.
  if (o.OfficeText && FindProgram(o.Antiword).empty() && FindProgram(o.Catdoc).empty())
    missing.push_back(o.Antiword);
  if (o.OfficeText && FindProgram(o.Xls2Csv).empty()) missing.push_back(o.Xls2Csv);
  if (o.OfficeText) {
    // .docx and .xlsx are read in-process: the libraries that do it must load.
    const std::string problem = OfficeLibrariesProblem();
    if (!problem.empty()) missing.push_back(problem);
  }
  return missing;
}

void TrimCacheFolder(const std::string& folder, size_t keep) {
  TrimFiles(folder, keep, [](const std::string&) { return true; });
}

uint64_t TrimFolderToBytes(const std::string& folder, uint64_t maxBytes, bool tagTexts, const std::string& keep) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return 0;
  int dfd = dirfd(dir);
  struct TFile {
    int64_t Time;
    uint64_t Size;
    std::string Name;
  };
  std::vector<TFile> files;
  uint64_t total = 0;
  while (dirent* d = readdir(dir)) {
    std::string name = d->d_name;
    if (name == "." || name == ".." || (tagTexts && !EndsWith(name, ".temp.txt"))) continue;
    struct stat st;
    if (fstatat(dfd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    // The file named keep counts toward the total though it cannot be deleted, so the result may
    // stay above maxBytes when that file alone is larger.
    total += uint64_t(st.st_size);
    if (name != keep)
      files.push_back({int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec, uint64_t(st.st_size), name});
  }
  std::sort(files.begin(), files.end(), [](const TFile& a, const TFile& b) { return a.Time < b.Time; });
  for (const TFile& f : files) {
    // Stops as soon as the rest fits: files of 5, 4 and 3 MiB, oldest first, under a budget of 8
    // lose the first, which leaves 7.
    if (total <= maxBytes) break;
    // A file that could not be deleted still takes its space, so total stays and the next one is
    // tried.
    if (unlinkat(dfd, f.Name.c_str(), 0) == 0) total -= f.Size;
  }
  closedir(dir);
  return total;
}

void CleanUpTxts() { TrimCacheFolder(TextCacheFolder()); }

void CleanUpThumbs() { TrimCacheFolder(ThumbnailFolder()); }

// Works on the default folders; a CacheFolder set in the options is cleared by
// CacheMaintenanceOnExit.
void ClearCache() {
  std::error_code ec;
  std::filesystem::remove_all(TextCacheFolder(), ec);
  std::filesystem::remove_all(ThumbnailFolder(), ec);
}

void CacheMaintenanceOnExit(const TExtractOptions& o) {
  const std::string textCache = o.CacheFolder.empty() ? TextCacheFolder() : o.CacheFolder;
  if (o.ClearCacheOnExit) {
    std::error_code ec;
    std::filesystem::remove_all(textCache, ec);
    std::filesystem::remove_all(ThumbnailFolder(), ec);
  }
  // First by count, then by bytes. When the clearing above has removed the folder, opendir fails
  // and these calls do nothing.
  TrimCacheFolder(textCache);
  TrimFolderToBytes(textCache, o.CacheMaxBytes, false);
  CleanUpThumbs();
  const std::string tagFolder = o.TempFolder.empty() ? TempFolder() : o.TempFolder;
  // The temporary folder may hold other files, so both trimmings there are limited to names ending
  // in .temp.txt.
  TrimFiles(tagFolder, 500, [](const std::string& name) { return EndsWith(name, ".temp.txt"); });
  TrimFolderToBytes(tagFolder, o.TagTextsMaxBytes, true);
}

}  // namespace lodexa
