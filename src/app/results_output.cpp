#include "app/results_output.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

#include "base/atomic_file.h"
#include "base/text.h"
#include "platform/folders.h"

namespace lodexa {

void AppendOneLineText(std::string& out, std::string_view text) {
  auto escape = [&out](unsigned char b) {
    out.push_back(char(0xEF));
    out.push_back(char(0x80 + (b >> 6)));
    out.push_back(char(0x80 + (b & 0x3F)));
  };
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    size_t len = 0;  // bytes written as escapes from i on
    if (c < 0x20 || c == 0x7F) {
      len = 1;
    } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      len = 2;  // a C1 control: terminals act on some of them
    } else if (c == 0xEF && i + 2 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xFC) == 0x80 &&
               (static_cast<unsigned char>(text[i + 2]) & 0xC0) == 0x80) {
      len = 3;  // the name's own U+F000..U+F0FF: escaped too, so an escape always means one byte
    }
    if (len == 0) continue;
    out.append(text.substr(start, i - start));
    for (size_t k = 0; k < len; ++k) escape(static_cast<unsigned char>(text[i + k]));
    i += len - 1;
    start = i + 1;
  }
  out.append(text.substr(start));
}

void AppendResultLine(std::string& out, const TFileEntryX& e) {
  const std::string& p = e.Path();
  AppendOneLineText(out, p);
  if (p.empty() || p.back() != '/') out.push_back('/');
  AppendOneLineText(out, e.Filename());
  out.push_back('\t');
  char num[24];
  auto r = std::to_chars(num, num + sizeof num, e.Size);
  out.append(num, r.ptr);
  out.push_back('\t');
  AppendDateTimeToStrX(out, e.Created);
  out.push_back('\t');
  AppendDateTimeToStrX(out, e.Modified);
  out.push_back('\t');
  out.append(FileAttributesToText(e.Attributes));
  out.push_back('\t');
}

std::string ChangeFileExt(std::string_view path, std::string_view ext) {
  size_t slash = path.rfind('/');
  size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
    return std::string(path) + std::string(ext);
  return std::string(path.substr(0, dot)) + std::string(ext);
}

namespace {
std::string ExtensionOf(std::string_view path) {
  size_t slash = path.rfind('/');
  size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return "";
  return std::string(path.substr(dot));
}
}  // namespace

TAutomationPaths AutomationOutputPaths(std::string_view given, bool qa, const std::string& startFolder,
                                       std::string_view buildNumber) {
  std::string path = ReplaceAll(given, "[build]", "build_" + std::string(buildNumber));
  if (path.empty() || path[0] != '/') path = (startFolder.empty() ? std::string(".") : startFolder) + "/" + path;
  TAutomationPaths out;
  std::string ext = ExtensionOf(path);
  out.Results = qa ? ChangeFileExt(path, "_results" + ext) : path;
  out.Contents = ChangeFileExt(path, "_contents.html");
  out.Params = ChangeFileExt(path, "_qa_params.txt");
  return out;
}

bool QA_SaveResults(const TEntryRefList& view, const std::string& path, std::string& error) {
  size_t slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0) ForceDirectories(path.substr(0, slash));
  TAtomicFileWriter w;
  if (!w.Open(path, /*durable=*/false)) {
    error = w.Error();
    return false;
  }
  std::string line = "\xEF\xBB\xBF";
  line += kResultsHeader;
  line += "\r\n";
  w.Write(line);
  size_t n = view.Count();
  for (size_t i = 0; i < n; ++i) {
    const TFileEntryX* e = view[i];
    if (e->GetAux() == kAuxRemoved) continue;
    line.clear();
    AppendResultLine(line, *e);
    line += "\r\n";
    w.Write(line);
  }
  w.Write("-------\r\nNumber of entries: " + std::to_string(n) + "\r\n-------\r\n");
  if (!w.Commit()) {
    error = w.Error();
    return false;
  }
  return true;
}

bool SaveContentsPreview(const TEntryRefList& view, const TPreviewSettings& settings, const TPreviewHost& host,
                         const std::string& path, std::string& error) {
  std::vector<std::string> paths;
  for (size_t i = 0, n = view.Count(); i < n; ++i) {
    const TFileEntryX* e = view[i];
    if (e->GetAux() != kAuxRemoved) paths.push_back(FullPath(*e));
  }
  struct stat st;
  const bool oldExists = lstat(path.c_str(), &st) == 0;
  TPreviewResult r = BuildContentsPreview(paths, settings, host, path);
  if (r.Written) return true;
  if (!r.Error.empty()) {
    // The page is written beside the old file and renamed over it: a page that could not be
    // written (a full disk) leaves the old file as it was and says why; only a rename that failed
    // means the old file could not be replaced.
    error = oldExists && r.ReplaceFailed ? "Could not delete old file: " + path : r.Error;
    return false;
  }
  if (oldExists && unlink(path.c_str()) != 0 && errno != ENOENT) {
    error = "Could not delete old file: " + path;
    return false;
  }
  return true;
}

}  // namespace lodexa
