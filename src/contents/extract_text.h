// The text a contents search reads for documents and audio files. `ConvertToText` turns a path into
// the path of the file to read: the same path for ordinary files, or a text file made from the
// document (kept in the text cache and reused) or from the audio file's tags (a ".temp." file in
// the temporary folder).
//
// PDF text comes from pdftotext, .doc from antiword (or catdoc), .xls from xls2csv: each run as a
// separate program with an argument list, never a shell, with a time limit, writing only into the
// cache folder. .docx and .xlsx are read in-process (extract_office.h), MP3 and WMA tags too
// (extract_tags.h).
//
// Produced texts are UTF-8 with a byte-order mark and CR LF line ends, except PDF text, which is
// Latin-1 with a form feed between pages (read as ANSI text). A cached text is named after the
// file's full path, extension, size, modification time and inode, so two documents never share one
// and a changed document gets a fresh text.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace lodexa {

struct TExtractOptions {
  bool PdfText = false;     // "Search for text in PDF files"
  bool OfficeText = false;  // "Search for text in Word and Excel files (.doc, .docx, .xls, .xlsx files)"
  bool ClearCacheOnExit = false;  // "Clear cache on exit"
  // Folders; empty: TextCacheFolder() and the program's temporary folder.
  std::string CacheFolder;
  std::string TempFolder;
  // Outside converters: names looked up in PATH, or paths.
  std::string PdfToText = "pdftotext";
  std::string Antiword = "antiword";
  std::string Catdoc = "catdoc";
  std::string Xls2Csv = "xls2csv";
  int ConverterTimeoutMs = 60000;
  // The most bytes the text cache and the tag texts in the temporary folder may hold: kept as they
  // grow (the least recently used texts go first), not only at exit.
  uint64_t CacheMaxBytes = uint64_t(512) << 20;
  uint64_t TagTextsMaxBytes = uint64_t(16) << 20;
  // Asked while a converter runs; true kills it (the document then yields no text).
  std::function<bool()> Cancelled;
  // Told (from the thread that converts) when a converter was killed at its time limit, with a
  // message naming the command; the document then yields no text.
  std::function<void(const std::string&)> Problem;
};

// CacheFolder() + "/lodexa_txts".
std::string TextCacheFolder();

// The path of the file to read for `path`. A document that could not be converted gives a path
// where no file exists (callers then find no text; the conversion is tried again next time).
// Throws std::runtime_error("Could not execute cmd: " + command line) when a converter cannot be
// started; callers skip the file.
std::string ConvertToText(const std::string& path, const TExtractOptions& options);

// ConvertToText bound to the options, for TThreadSearchContents::ExtractText.
std::function<std::string(const std::string&)> MakeTextExtractor(TExtractOptions options);

// The converters the options call for that are not installed (program names, and the library
// that reads .docx and .xlsx when it cannot be loaded), so a front end can say once that such
// documents yield no text.
std::vector<std::string> MissingConverters(const TExtractOptions& options);

// Writes text as the produced texts are written: its lines (split at CR LF, LF or CR) as UTF-8
// with a byte-order mark, each followed by CR LF; an empty text gives only the mark. The file
// appears complete or not at all.
bool WriteTextFile(const std::string& path, const std::string& text);

// The converters by themselves: each writes textPath (complete, or not at all) and returns false
// when it produced nothing. A converter that cannot be started throws as ConvertToText does.
bool PdfDocumentToTextFile(const std::string& pdfPath, const std::string& textPath,
                           const TExtractOptions& options);
bool WordDocumentToTextFile(const std::string& documentPath, const std::string& textPath,
                            const TExtractOptions& options);
bool ExcelDocumentToTextFile(const std::string& workbookPath, const std::string& textPath,
                             const TExtractOptions& options);

// Cache upkeep at the end of the program. Trimming keeps the `keep` most recently written files of
// a folder (files only, oldest deleted first); nothing happens while it holds no more than that.
void TrimCacheFolder(const std::string& folder, size_t keep = 500);
// Deletes the least recently written files of a folder (".temp.txt" ones only when `tagTexts`)
// until they hold no more than maxBytes; the file named `keep` stays whatever its size. Returns the
// bytes left.
uint64_t TrimFolderToBytes(const std::string& folder, uint64_t maxBytes, bool tagTexts, const std::string& keep = "");
void CleanUpTxts();    // the text cache
void CleanUpThumbs();  // the thumbnail cache, CacheFolder() + "/thumbs"
// Deletes both caches with their contents (errors ignored).
void ClearCache();
// What closing the program does: ClearCache when the option says so, then the trimming of both
// caches and of the tag texts left in the temporary folder.
void CacheMaintenanceOnExit(const TExtractOptions& options);

}  // namespace lodexa
