/*
 * Turns Word and Excel documents, which are zip archives of XML parts, into plain text written to
 * a sink. The entry points at the end check that both libraries were loaded, open the archive, and
 * hand it to DocxFromZip or XlsxFromZip. These follow relationships from the package to the main
 * part and on to the others, and ReadPart streams each part through a handler that turns XML nodes
 * into text. All parts of a document draw on one budget of unpacked bytes, and the text has a
 * ceiling of its own. A failure travels back as a status, and text written before it stays in the
 * sink.
 */
#include "contents/extract_office.h"

#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlreader.h>
#include <zip.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/shared_library.h"

namespace lodexa {

// The switch has no default, so a compiler can warn when a new status lacks its text; the "?"
// after it answers for a value outside the enumeration.
const char* OfficeStatusText(TOfficeStatus status) {
  switch (status) {
    case TOfficeStatus::Ok:
      return "ok";
    case TOfficeStatus::Unreadable:
      return "cannot be read";
    case TOfficeStatus::NotAnArchive:
      return "not a zip archive";
    case TOfficeStatus::Encrypted:
      return "encrypted";
    case TOfficeStatus::TooLarge:
      return "too large";
    case TOfficeStatus::Malformed:
      return "damaged";
    case TOfficeStatus::Unavailable:
      return "not readable here (the zip or XML library could not be loaded)";
  }
  return "?";
}

namespace {

// ---- The libraries ---------------------------------------------------------------------------

// The archive and XML libraries are loaded with the first document: most runs read none, and
// loading them (with what they load in turn) at every start cost milliseconds.
#define LODEXA_ZIP_FUNCTIONS(X) X(zip_discard) X(zip_error_code_zip) X(zip_error_fini) X(zip_error_init) X(zip_fclose) X(zip_fopen_index) X(zip_fread) X(zip_get_error) X(zip_get_num_entries) X(zip_name_locate) X(zip_open) X(zip_open_from_source) X(zip_source_buffer_create) X(zip_source_free) X(zip_stat_index) X(zip_stat_init)
// Both lists are expanded twice, once to declare the pointers and once to look them up. A function
// used through Api() has to stand in one of them, or the call does not compile.
#define LODEXA_XML_FUNCTIONS(X) X(xmlFreeTextReader) X(xmlInitParser) X(xmlReaderForIO) X(xmlTextReaderConstLocalName) X(xmlTextReaderConstName) X(xmlTextReaderConstNamespaceUri) X(xmlTextReaderConstValue) X(xmlTextReaderDepth) X(xmlTextReaderIsEmptyElement) X(xmlTextReaderMoveToElement) X(xmlTextReaderMoveToFirstAttribute) X(xmlTextReaderMoveToNextAttribute) X(xmlTextReaderNext) X(xmlTextReaderNodeType) X(xmlTextReaderRead) X(xmlTextReaderSetStructuredErrorHandler) X(xmlThrDefSetStructuredErrorFunc) X(xmlSetStructuredErrorFunc)

struct TOfficeApi {
// The leading :: is needed because the member has the same name as the library function. decltype
// takes the type from the library's header, so calls through the pointer are checked like direct
// ones.
#define LODEXA_MEMBER(f) decltype(&::f) f = nullptr;
  LODEXA_ZIP_FUNCTIONS(LODEXA_MEMBER)
  LODEXA_XML_FUNCTIONS(LODEXA_MEMBER)
#undef LODEXA_MEMBER
  std::string Problem;  // the library that could not be loaded or lacks a function; "" when none
};

// The table is built by the first call, even when several threads arrive together, since a local
// static is initialised once. Callers must see an empty Problem before they use any pointer in it.
const TOfficeApi& Api() {
  static const TOfficeApi* const api = [] {
    // Kept loaded until the program ends.
    static TSharedLibrary zip(LODEXA_LIBZIP_SONAME), xml(LODEXA_LIBXML2_SONAME);
    auto* a = new TOfficeApi;
    bool ok = true;
// Find stands to the left of && so that the lookups go on after one has failed; with ok first, the
// remaining pointers would be skipped.
#define LODEXA_FIND_ZIP(f) ok = zip.Find(a->f, #f) && ok;
#define LODEXA_FIND_XML(f) ok = xml.Find(a->f, #f) && ok;
    LODEXA_ZIP_FUNCTIONS(LODEXA_FIND_ZIP)
    LODEXA_XML_FUNCTIONS(LODEXA_FIND_XML)
#undef LODEXA_FIND_ZIP
#undef LODEXA_FIND_XML
    if (!ok) a->Problem = !zip.Problem().empty() ? LODEXA_LIBZIP_SONAME : LODEXA_LIBXML2_SONAME;
    return a;
  }();
  return *api;
}

// ---- The archive ----------------------------------------------------------------------------

class TZip {
 public:
  // Discarding closes the archive without writing anything back, which fits one opened read-only.
  // It also covers an archive that was opened but then refused for its number of entries.
  ~TZip() {
    if (zip_) Api().zip_discard(zip_);
  }

  TOfficeStatus OpenPath(const std::string& path, const TOfficeLimits& limits) {
    int error = 0;
    zip_ = Api().zip_open(path.c_str(), ZIP_RDONLY, &error);
    return Opened(error, limits);
  }

  // The 0 given to zip_source_buffer_create leaves the bytes with the caller. They are read in
  // place, so they must stay valid and unchanged for as long as this object lives.
  TOfficeStatus OpenBytes(const void* data, size_t size, const TOfficeLimits& limits) {
    zip_error_t error;
    Api().zip_error_init(&error);
    zip_source_t* source = Api().zip_source_buffer_create(data, size, 0, &error);
    if (source) {
      zip_ = Api().zip_open_from_source(source, ZIP_RDONLY, &error);
      // A successful open takes over the source, and zip_discard releases it later. After a failed
      // open it still belongs to this method and would leak without this call.
      if (!zip_) Api().zip_source_free(source);
    }
    // The code is read before zip_error_fini releases the error. A failure that left no code is
    // passed on as ZIP_ER_INTERNAL, which Opened reports as Malformed.
    int code = Api().zip_error_code_zip(&error);
    Api().zip_error_fini(&error);
    return Opened(zip_ ? 0 : (code ? code : ZIP_ER_INTERNAL), limits);
  }

  zip_t* Get() const { return zip_; }

  // The entry of a part name (OPC names compare without regard to case); -1 when missing.
  int64_t Find(const std::string& name) const {
    // The exact name is tried first, so of two entries that differ only in case the one spelled as
    // asked wins.
    zip_int64_t i = Api().zip_name_locate(zip_, name.c_str(), 0);
    if (i < 0) i = Api().zip_name_locate(zip_, name.c_str(), ZIP_FL_NOCASE);
    return i;
  }

 private:
  // Shared end of both ways to open: a null zip_ means failure, and the libzip code picks the
  // status. Running out of memory counts as TooLarge, and codes not listed count as Malformed.
  TOfficeStatus Opened(int error, const TOfficeLimits& limits) {
    if (!zip_) {
      switch (error) {
        case ZIP_ER_NOZIP:
          return TOfficeStatus::NotAnArchive;
        case ZIP_ER_OPEN:
        case ZIP_ER_READ:
        case ZIP_ER_SEEK:
        case ZIP_ER_NOENT:
          return TOfficeStatus::Unreadable;
        case ZIP_ER_MEMORY:
          return TOfficeStatus::TooLarge;
        default:
          return TOfficeStatus::Malformed;
      }
    }
    if (Api().zip_get_num_entries(zip_, 0) > limits.MaxEntries) return TOfficeStatus::TooLarge;
    return TOfficeStatus::Ok;
  }

  zip_t* zip_ = nullptr;
};

// ---- XML parts as streams -------------------------------------------------------------------

void IgnoreXmlError(void*, xmlErrorPtr) {}

// Must run before a reader is created. The parser is set up once per process, but error handlers
// belong to a thread: xmlThrDef sets what later threads start with, and a thread that already
// exists needs the call outside call_once, made each time.
void InitXml() {
  static std::once_flag once;
  std::call_once(once, [] {
    Api().xmlInitParser();
    Api().xmlThrDefSetStructuredErrorFunc(nullptr, IgnoreXmlError);
  });
  Api().xmlSetStructuredErrorFunc(nullptr, IgnoreXmlError);  // this thread's own setting
}

// Unpacks one entry for the parser, counting the bytes against the budget of the document.
struct TEntryStream {
  zip_file_t* File = nullptr;
  // Points at the caller's running total, so what one part uses up is gone for the next.
  int64_t* Budget = nullptr;
  // The parser learns of either failure only as -1; these two flags let ReadPart tell a document
  // that is too large from one that is damaged.
  bool OverBudget = false;
  bool ReadFailed = false;

  static int Read(void* context, char* buffer, int len) {
    auto* s = static_cast<TEntryStream*>(context);
    zip_int64_t n = Api().zip_fread(s->File, buffer, zip_uint64_t(len));
    if (n < 0) {
      s->ReadFailed = true;
      return -1;
    }
    // Checked after unpacking, on the bytes really produced. With 1,000 left, a read of 600 leaves
    // 400; a second read of 600 no longer fits, sets OverBudget and ends the parsing. The budget
    // is lowered only by amounts that fit, so it does not fall below zero here.
    if (n > *s->Budget) {
      s->OverBudget = true;
      return -1;
    }
    *s->Budget -= n;
    return int(n);
  }
  // Does nothing because ReadPart closes the zip entry itself, also when no reader could be
  // created.
  static int Close(void*) { return 0; }
};

// The namespaces of the main markup, in its transitional and strict forms.
constexpr const char* kWordNs[] = {"http://schemas.openxmlformats.org/wordprocessingml/2006/main",
                                   "http://purl.oclc.org/ooxml/wordprocessingml/main"};
constexpr const char* kSheetNs[] = {"http://schemas.openxmlformats.org/spreadsheetml/2006/main",
                                    "http://purl.oclc.org/ooxml/spreadsheetml/main"};
constexpr const char* kCompatibilityNs = "http://schemas.openxmlformats.org/markup-compatibility/2006";

// An element without a namespace has a null uri and matches neither form.
bool InNs(const xmlChar* uri, const char* const (&list)[2]) {
  if (!uri) return false;
  const char* u = reinterpret_cast<const char*>(uri);
  return std::strcmp(u, list[0]) == 0 || std::strcmp(u, list[1]) == 0;
}

bool NameIs(const xmlChar* name, const char* s) {
  return name && std::strcmp(reinterpret_cast<const char*>(name), s) == 0;
}

// The value of the first attribute of the element for which `is` holds ("" when none does); the
// reader is back on the element afterwards.
template <typename F>
std::string FirstAttributeValue(xmlTextReaderPtr r, F is) {
  std::string value;
  if (Api().xmlTextReaderMoveToFirstAttribute(r) == 1) {
    do {
      if (is()) {
        const xmlChar* v = Api().xmlTextReaderConstValue(r);
        // The text is copied at once, because the reader owns it and may drop it at its next move.
        value = v ? reinterpret_cast<const char*>(v) : "";
        break;
      }
    } while (Api().xmlTextReaderMoveToNextAttribute(r) == 1);
    // Without this the reader would stay on an attribute, and later questions about the element
    // would be answered for that attribute.
    Api().xmlTextReaderMoveToElement(r);
  }
  return value;
}

// The value of the attribute with this qualified name ("" when there is none).
std::string AttributeText(xmlTextReaderPtr r, const char* name) {
  // A qualified name includes its prefix, so "id" does not match "r:id". Documents may choose
  // their prefixes, which is why prefixed attributes are found through AttributeInNs.
  return FirstAttributeValue(r, [&] { return NameIs(Api().xmlTextReaderConstName(r), name); });
}

// The value of the attribute with this local name in a namespace ending in `nsSuffix`.
std::string AttributeInNs(xmlTextReaderPtr r, const char* localName, const char* nsSuffix) {
  const size_t suffixLen = std::strlen(nsSuffix);
  return FirstAttributeValue(r, [&] {
    const char* ns = reinterpret_cast<const char*>(Api().xmlTextReaderConstNamespaceUri(r));
    const size_t nsLen = ns ? std::strlen(ns) : 0;
    // The length test has to come before strcmp: without a namespace nsLen is 0 and ns is null,
    // and a shorter one would put the pointer before its start. Matching only the end accepts the
    // transitional and the strict relationships namespace alike.
    return NameIs(Api().xmlTextReaderConstLocalName(r), localName) && nsLen >= suffixLen &&
           std::strcmp(ns + nsLen - suffixLen, nsSuffix) == 0;
  });
}

// What a part handler sees: Start (false skips the element's content), End and Text, with the
// depth of the node. Elements written <x/> get a Start and an End.
class TPartHandler {
 public:
  virtual ~TPartHandler() = default;
  // After false there is no End call for that element, so a handler must not open any state for
  // it. Attributes may be read here through the helpers above, which put the reader back on the
  // element.
  virtual bool Start(xmlTextReaderPtr r, int depth) = 0;
  virtual void End(int depth) = 0;
  virtual void Text(const char* text, int depth) = 0;
  // A status other than Ok stops the reading with it.
  TOfficeStatus Status = TOfficeStatus::Ok;
};

// Reads one part of the archive through the handler. A missing part is Malformed unless optional.
TOfficeStatus ReadPart(const TZip& zip, const std::string& name, int64_t& budget, TPartHandler& handler,
                       bool optional = false) {
  int64_t index = zip.Find(name);
  if (index < 0) return optional ? TOfficeStatus::Ok : TOfficeStatus::Malformed;
  zip_stat_t st;
  Api().zip_stat_init(&st);
  if (Api().zip_stat_index(zip.Get(), zip_uint64_t(index), 0, &st) != 0) return TOfficeStatus::Malformed;
  // libzip fills in only the fields whose bit is set in `valid`, so the bit is tested before the
  // field is read.
  if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
    return TOfficeStatus::Encrypted;
  // An early refusal by the size the archive declares, before anything is unpacked. That figure
  // can be absent or wrong, so TEntryStream counts the real bytes as well.
  if ((st.valid & ZIP_STAT_SIZE) && st.size > zip_uint64_t(budget)) return TOfficeStatus::TooLarge;
  zip_file_t* file = Api().zip_fopen_index(zip.Get(), zip_uint64_t(index), 0);
  if (!file) {
    // An encrypted entry can also show itself only on opening; the three password and encryption
    // codes are told apart from real damage here.
    int code = Api().zip_error_code_zip(Api().zip_get_error(zip.Get()));
    return code == ZIP_ER_NOPASSWD || code == ZIP_ER_WRONGPASSWD || code == ZIP_ER_ENCRNOTSUPP
               ? TOfficeStatus::Encrypted
               : TOfficeStatus::Malformed;
  }
  InitXml();
  TEntryStream stream;
  stream.File = file;
  stream.Budget = &budget;
  // NONET keeps the parser off the network, and NOCDATA delivers CDATA sections as ordinary text.
  // The reader keeps a pointer to `stream`, which therefore has to outlive it.
  xmlTextReaderPtr r =
      Api().xmlReaderForIO(TEntryStream::Read, TEntryStream::Close, &stream, nullptr, nullptr,
                     XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOCDATA);
  if (!r) {
    Api().zip_fclose(file);
    return TOfficeStatus::Malformed;
  }
  Api().xmlTextReaderSetStructuredErrorHandler(r, IgnoreXmlError, nullptr);

  TOfficeStatus status = TOfficeStatus::Ok;
  int ret = Api().xmlTextReaderRead(r);
  while (ret == 1 && handler.Status == TOfficeStatus::Ok) {
    bool skip = false;
    const int depth = Api().xmlTextReaderDepth(r);
    switch (Api().xmlTextReaderNodeType(r)) {
      case XML_READER_TYPE_ELEMENT: {
        // Asked before Start, which may move the reader across the attributes.
        bool empty = Api().xmlTextReaderIsEmptyElement(r) == 1;
        skip = !handler.Start(r, depth);
        // libxml2 reports no end node for <x/>, so End is called here to give handlers the same
        // pair as for <x></x>.
        if (empty && !skip) handler.End(depth);
        // An empty element has no content to pass over, so a plain read goes on to the next node.
        skip = skip && !empty;
        break;
      }
      case XML_READER_TYPE_END_ELEMENT:
        handler.End(depth);
        break;
      case XML_READER_TYPE_TEXT:
      case XML_READER_TYPE_CDATA:
      case XML_READER_TYPE_WHITESPACE:
      case XML_READER_TYPE_SIGNIFICANT_WHITESPACE: {
        const xmlChar* v = Api().xmlTextReaderConstValue(r);
        if (v) handler.Text(reinterpret_cast<const char*>(v), depth);
        break;
      }
      case XML_READER_TYPE_DOCUMENT_TYPE:
        // The parts of these documents never declare a type; one that does is not read further
        // (its entities are not worth the risk).
        status = TOfficeStatus::Malformed;
        break;
      default:
        break;
    }
    // The break in the switch left only the switch; this one leaves the loop.
    if (status != TOfficeStatus::Ok) break;
    // xmlTextReaderNext passes over the whole subtree together with its end tag, while
    // xmlTextReaderRead goes one node further.
    ret = skip ? Api().xmlTextReaderNext(r) : Api().xmlTextReaderRead(r);
  }
  // The reader goes first, because it reads from the entry that is closed next.
  Api().xmlFreeTextReader(r);
  Api().zip_fclose(file);
  // The order matters. Passing the budget also makes the parser fail with ret < 0, so OverBudget
  // is looked at before ret, or a document that is too large would be called damaged. A handler's
  // own status comes before both, since one more node is read after the handler has set it.
  if (status != TOfficeStatus::Ok) return status;
  if (handler.Status != TOfficeStatus::Ok) return handler.Status;
  if (stream.OverBudget) return TOfficeStatus::TooLarge;
  if (ret < 0 || stream.ReadFailed) return TOfficeStatus::Malformed;
  return TOfficeStatus::Ok;
}

// ---- Relationships --------------------------------------------------------------------------

struct TRelationship {
  std::string Id, Type, Target;  // Target resolved to a part name
};

// The slash is kept so that a target can be appended directly: "word/document.xml" gives "word/",
// and a part at the top gives "".
std::string FolderOfPart(const std::string& part) {
  size_t slash = part.rfind('/');
  return slash == std::string::npos ? std::string() : part.substr(0, slash + 1);
}

// A relationship target relative to the part that names it, as a part name without a leading "/".
std::string ResolveTarget(const std::string& sourcePart, const std::string& target) {
  // From "word/document.xml" the target "../media/a.png" is joined to "word/../media/a.png"; ".."
  // removes "word", leaving "media/a.png". A target with a leading "/" starts at the package root
  // instead. A ".." above the root is dropped, and so are empty and "." segments.
  std::string joined =
      !target.empty() && target[0] == '/' ? target.substr(1) : FolderOfPart(sourcePart) + target;
  std::vector<std::string> segments;
  size_t start = 0;
  for (;;) {
    size_t slash = joined.find('/', start);
    std::string seg = joined.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (seg == "..") {
      if (!segments.empty()) segments.pop_back();
    } else if (!seg.empty() && seg != ".") {
      segments.push_back(seg);
    }
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  std::string out;
  for (const std::string& s : segments) out += (out.empty() ? "" : "/") + s;
  return out;
}

class TRelsHandler : public TPartHandler {
 public:
  explicit TRelsHandler(std::string sourcePart) : source_(std::move(sourcePart)) {}
  bool Start(xmlTextReaderPtr r, int) override {
    // External targets, such as web links, lie outside the archive and cannot be looked up as
    // parts.
    if (NameIs(Api().xmlTextReaderConstLocalName(r), "Relationship") &&
        AttributeText(r, "TargetMode") != "External") {
      Items.push_back({AttributeText(r, "Id"), AttributeText(r, "Type"),
                       ResolveTarget(source_, AttributeText(r, "Target"))});
    }
    return true;
  }
  void End(int) override {}
  void Text(const char*, int) override {}
  std::vector<TRelationship> Items;

 private:
  std::string source_;
};

// The relationships of a part ("" for the package itself); none when it has no relationship part.
TOfficeStatus ReadRelationships(const TZip& zip, const std::string& part, int64_t& budget,
                                std::vector<TRelationship>& out) {
  // The relationship part sits in a "_rels" folder beside its source: "word/document.xml" has
  // "word/_rels/document.xml.rels", and "" for the package gives "_rels/.rels".
  size_t slash = part.rfind('/');
  std::string relsName = slash == std::string::npos
                             ? "_rels/" + part + ".rels"
                             : part.substr(0, slash + 1) + "_rels/" + part.substr(slash + 1) + ".rels";
  TRelsHandler h(part);
  TOfficeStatus s = ReadPart(zip, relsName, budget, h, true);
  out = std::move(h.Items);
  return s;
}

// Compares the last path segment of the type URI, so the transitional and strict forms both match.
// The slash before it is required: a type ending in "/chartsheet" is not a "sheet". The size test
// keeps the index from going below zero.
bool TypeIs(const std::string& type, const char* kind) {
  size_t n = std::strlen(kind);
  return type.size() > n && type[type.size() - n - 1] == '/' && type.compare(type.size() - n, n, kind) == 0;
}

// The first match wins. The pointer leads into `rels` and is good only while that vector is
// unchanged.
const TRelationship* FindType(const std::vector<TRelationship>& rels, const char* kind) {
  for (const TRelationship& r : rels)
    if (TypeIs(r.Type, kind)) return &r;
  return nullptr;
}

// ---- Output with a ceiling ------------------------------------------------------------------

class TCappedOut {
 public:
  TCappedOut(TTextSink& sink, int64_t max) : sink_(sink), left_(max) {}
  // False once the ceiling is passed; nothing more is written then.
  bool Write(std::string_view s) {
    if (over_) return false;
    // A piece is written whole or not at all. With 10 bytes left, a piece of 8 leaves 2; a piece
    // of 3 is then refused, and so is a later one of 1 that would have fitted, so the output has
    // no hole in it.
    if (int64_t(s.size()) > left_) {
      over_ = true;
      return false;
    }
    left_ -= int64_t(s.size());
    sink_.Write(s);
    return true;
  }
  bool Over() const { return over_; }

 private:
  TTextSink& sink_;
  int64_t left_;
  bool over_ = false;
};

// ---- Word -----------------------------------------------------------------------------------

class TWordHandler : public TPartHandler {
 public:
  explicit TWordHandler(TCappedOut& out) : out_(out) {}

  // Each element's kind is stored at its depth, where End finds it again and children find their
  // parent at depth - 1.
  bool Start(xmlTextReaderPtr r, int depth) override {
    const xmlChar* name = Api().xmlTextReaderConstLocalName(r);
    const xmlChar* ns = Api().xmlTextReaderConstNamespaceUri(r);
    if (ns && std::strcmp(reinterpret_cast<const char*>(ns), kCompatibilityNs) == 0 &&
        NameIs(name, "Fallback"))
      return false;  // the same content again, for older readers
    Kind k = Kind::Other;
    if (InNs(ns, kWordNs)) {
      if (NameIs(name, "p"))
        k = Kind::P;
      else if (NameIs(name, "r"))
        k = Kind::R;
      else if (NameIs(name, "t"))
        k = Kind::T;
      else if (NameIs(name, "tc"))
        k = Kind::Tc;
      else if (NameIs(name, "tr"))
        k = Kind::Tr;
      else if (NameIs(name, "tab") || NameIs(name, "br") || NameIs(name, "cr") ||
               NameIs(name, "noBreakHyphen"))
        k = Kind::RunMark;
    }
    // Done for Other too, since it overwrites what an earlier element left at the same depth.
    SetKind(depth, k);
    // The parent is checked because "tab" also names a tab stop in paragraph properties, which is
    // no text.
    const bool inRun = depth > 0 && kinds_[size_t(depth - 1)] == Kind::R;
    if (k == Kind::RunMark && inRun) {
      if (NameIs(name, "tab"))
        Emit("\t");
      else if (NameIs(name, "noBreakHyphen"))
        Emit("-");
      else
        Emit("\r\n");
    } else if (k == Kind::Tr) {
      // Tables can be nested, so each open row keeps its own count on this stack.
      rowCells_.push_back(0);
    } else if (k == Kind::Tc) {
      ++openCells_;
      // The count is tested before it is raised: the first cell sees 0 and writes nothing, later
      // ones write a tab ahead of themselves. The break still owed by the previous cell's last
      // paragraph is dropped, or it would split the row.
      if (!rowCells_.empty() && rowCells_.back()++ > 0) {
        pendingBreak_ = false;
        Put("\t");
      }
    }
    return true;
  }

  // For a row with one cell of paragraphs "a" and "b" and another of "c", the output is a, line
  // break, b, tab, c, line break. The break after "a" is written by Emit when "b" arrives; those
  // after "b" and "c" are dropped by the next cell and by the end of the row.
  void End(int depth) override {
    Kind k = depth < int(kinds_.size()) ? kinds_[size_t(depth)] : Kind::Other;
    if (k == Kind::P) {
      // A paragraph inside a table cell ends a line only when more text follows in the cell.
      if (openCells_ > 0)
        pendingBreak_ = true;
      else
        Put("\r\n");
    } else if (k == Kind::Tc) {
      if (openCells_ > 0) --openCells_;
    } else if (k == Kind::Tr) {
      pendingBreak_ = false;
      if (!rowCells_.empty()) rowCells_.pop_back();
      Put("\r\n");
    }
  }

  void Text(const char* text, int depth) override {
    // A text node lies one level below its element, and only text directly in a "t" counts. This
    // leaves out white space between elements, as well as deleted text and field instructions,
    // which have elements of their own.
    if (depth > 0 && size_t(depth - 1) < kinds_.size() && kinds_[size_t(depth - 1)] == Kind::T) Emit(text);
  }

 private:
  enum class Kind : unsigned char { Other, P, R, T, Tc, Tr, RunMark };

  void SetKind(int depth, Kind k) {
    if (size_t(depth) >= kinds_.size()) kinds_.resize(size_t(depth) + 1, Kind::Other);
    kinds_[size_t(depth)] = k;
  }
  // For visible text: it first writes a break still owed. Empty text returns early so that it does
  // not use up that break. Separators and line ends go through Put instead.
  void Emit(std::string_view s) {
    if (s.empty()) return;
    if (pendingBreak_) {
      pendingBreak_ = false;
      Put("\r\n");
    }
    Put(s);
  }
  void Put(std::string_view s) {
    // Setting Status is what makes ReadPart stop; the handler itself does not unwind.
    if (!out_.Write(s)) Status = TOfficeStatus::TooLarge;
  }

  TCappedOut& out_;
  std::vector<Kind> kinds_;    // the kind of the open element at each depth
  std::vector<int> rowCells_;  // cells seen so far in each open table row
  // Table cells open at the moment, those of nested tables included; above zero, a paragraph's end
  // is held back.
  int openCells_ = 0;
  // A paragraph has ended inside a cell and its line break is not written yet.
  bool pendingBreak_ = false;
};

// ---- Excel ----------------------------------------------------------------------------------

// Text runs of a string item (<si> or <is>): every <t> except those of phonetic runs (<rPh>).
class TSharedStringsHandler : public TPartHandler {
 public:
  // Strings are laid end to end in the pool, with one start offset each: "ab", "" and "cde" give
  // "abcde" and the starts 0, 2, 2. A string ends where the next one starts, so an empty item
  // needs its start too.
  TSharedStringsHandler(std::string& pool, std::vector<uint32_t>& starts) : pool_(pool), starts_(starts) {}
  bool Start(xmlTextReaderPtr r, int depth) override {
    const xmlChar* name = Api().xmlTextReaderConstLocalName(r);
    if (!InNs(Api().xmlTextReaderConstNamespaceUri(r), kSheetNs)) return true;
    if (NameIs(name, "rPh")) return false;
    if (NameIs(name, "si")) starts_.push_back(uint32_t(pool_.size()));
    // The depth at which the text nodes of this element will appear; End compares with the same +
    // 1 to switch it off.
    if (NameIs(name, "t")) textDepth_ = depth + 1;
    return true;
  }
  void End(int depth) override {
    if (depth + 1 == textDepth_) textDepth_ = -1;
  }
  void Text(const char* text, int depth) override {
    if (depth == textDepth_ && !starts_.empty()) pool_.append(text);
    // Offsets are kept in 32 bits. Stopping here keeps a later start from being cut to a wrong,
    // smaller value.
    if (pool_.size() > UINT32_MAX) Status = TOfficeStatus::TooLarge;
  }

 private:
  std::string& pool_;
  std::vector<uint32_t>& starts_;
  int textDepth_ = -1;
};

// The grid of an Excel sheet. These limits also bound the tabs and blank lines FinishRow writes to
// fill gaps.
constexpr int kMaxColumns = 16384;
constexpr int64_t kMaxRows = 1048576;

// "AB12" → column 28, row 12; false when the reference is not of that form.
bool ParseCellReference(const std::string& ref, int& column, int64_t& row) {
  size_t i = 0;
  column = 0;
  // For "AB" the column goes from 1 to 1 * 26 + 2 = 28. Stopping at three letters keeps it at
  // 18,278 (ZZZ) or less, so it cannot overflow; a fourth letter then fails as a digit.
  while (i < ref.size() && ref[i] >= 'A' && ref[i] <= 'Z' && i < 3)
    column = column * 26 + (ref[i++] - 'A' + 1);
  if (i == 0 || i == ref.size()) return false;
  row = 0;
  auto [end, ec] = std::from_chars(ref.data() + i, ref.data() + ref.size(), row);
  return ec == std::errc() && end == ref.data() + ref.size();
}

// A number as a General cell shows it: up to 15 significant digits.
std::string GeneralNumber(const std::string& v) {
  // "0.30000000000000004", a common trace of binary arithmetic, comes out as "0.3", and 1e20 as
  // "1E+20". Neither conversion depends on the locale.
  double d;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), d);
  // Text that is not wholly a number, or is out of range for a double, is shown as it stands; this
  // covers the empty value as well.
  if (ec != std::errc() || end != v.data() + v.size()) return v;
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::general, 15);
  std::string s(buf, res.ptr);
  for (char& c : s)
    if (c == 'e') c = 'E';
  return s;
}

// Tabs separate cells and line breaks separate rows, so a value holding either is put in quotes,
// with its own quotes doubled: say "hi" becomes "say ""hi""".
std::string QuotedCell(const std::string& v) {
  if (v.find_first_of("\t\r\n\"") == std::string::npos) return v;
  std::string q = "\"";
  for (char c : v) {
    q += c;
    if (c == '"') q += '"';
  }
  return q + "\"";
}

class TSheetHandler : public TPartHandler {
 public:
  // The pool and the starts are held by reference and must be complete before a sheet is read.
  // Cells are gathered until their row ends, because their order and gaps are settled only then.
  TSheetHandler(TCappedOut& out, const std::string& pool, const std::vector<uint32_t>& starts)
      : out_(out), pool_(pool), starts_(starts) {}

  bool Start(xmlTextReaderPtr r, int depth) override {
    Kind k = Kind::Other;
    if (InNs(Api().xmlTextReaderConstNamespaceUri(r), kSheetNs)) {
      const xmlChar* name = Api().xmlTextReaderConstLocalName(r);
      if (NameIs(name, "row")) {
        k = Kind::Row;
        StartRow(AttributeText(r, "r"));
      } else if (NameIs(name, "c")) {
        k = Kind::Cell;
        StartCell(AttributeText(r, "r"), AttributeText(r, "t"));
      } else if (inCell_ && NameIs(name, "rPh")) {
        return false;  // phonetic reading, not part of the value
      } else if (inCell_ && (NameIs(name, "v") || NameIs(name, "t"))) {
        // A formula's element is not among these, so a cell shows its stored result and not the
        // formula.
        k = Kind::Value;
      }
    }
    if (size_t(depth) >= kinds_.size()) kinds_.resize(size_t(depth) + 1, Kind::Other);
    kinds_[size_t(depth)] = k;
    return true;
  }

  void End(int depth) override {
    Kind k = size_t(depth) < kinds_.size() ? kinds_[size_t(depth)] : Kind::Other;
    if (k == Kind::Cell && inCell_)
      FinishCell();
    else if (k == Kind::Row)
      FinishRow();
  }

  void Text(const char* text, int depth) override {
    // The text of one value can arrive in several pieces, hence the append.
    if (inCell_ && depth > 0 && size_t(depth - 1) < kinds_.size() && kinds_[size_t(depth - 1)] == Kind::Value)
      cellValue_.append(text);
  }

 private:
  enum class Kind : unsigned char { Other, Row, Cell, Value };

  void StartRow(const std::string& ref) {
    cells_.clear();
    lastColumn_ = 0;
    int64_t n = 0;
    auto [end, ec] = std::from_chars(ref.data(), ref.data() + ref.size(), n);
    // The row number is optional in the format; without a usable one the row follows the last.
    rowNumber_ = !ref.empty() && ec == std::errc() && end == ref.data() + ref.size() ? n : lastRow_ + 1;
    if (rowNumber_ < 1 || rowNumber_ > kMaxRows) Status = TOfficeStatus::Malformed;
  }

  void StartCell(const std::string& ref, const std::string& type) {
    inCell_ = true;
    cellType_ = type;
    cellValue_.clear();
    int64_t row;
    int column;
    // Only the column of the reference is used. A cell without a usable reference goes to the
    // right of the previous one.
    cellColumn_ = !ref.empty() && ParseCellReference(ref, column, row) ? column : lastColumn_ + 1;
    if (cellColumn_ > kMaxColumns) Status = TOfficeStatus::Malformed;
    lastColumn_ = cellColumn_;
  }

  void FinishCell() {
    inCell_ = false;
    std::string shown;
    // A shared string cell holds an index into the string table. An index outside the table leaves
    // the cell empty rather than failing the sheet.
    if (cellType_ == "s") {
      int64_t index = -1;
      auto [end, ec] = std::from_chars(cellValue_.data(), cellValue_.data() + cellValue_.size(), index);
      if (ec == std::errc() && index >= 0 && size_t(index) < starts_.size()) {
        size_t from = starts_[size_t(index)];
        // The last string has no following start and runs to the end of the pool.
        size_t to = size_t(index) + 1 < starts_.size() ? starts_[size_t(index) + 1] : pool_.size();
        shown = pool_.substr(from, to - from);
      }
    } else if (cellType_ == "b") {
      shown = cellValue_.empty() ? "" : cellValue_ == "1" ? "TRUE" : "FALSE";
    } else if (cellType_.empty() || cellType_ == "n") {
      shown = GeneralNumber(cellValue_);
    } else {
      shown = cellValue_;  // inline strings, formula strings, errors, dates
    }
    // Empty cells are not stored: FinishRow fills gaps before a later cell, and a row gets no
    // trailing tabs.
    if (!shown.empty()) cells_.emplace_back(cellColumn_, QuotedCell(shown));
  }

  void FinishRow() {
    // After row 2, row 5 first writes two blank lines for rows 3 and 4. A number that does not go
    // forward adds no gap, and its line simply follows.
    if (rowNumber_ > lastRow_) {
      // The status is tested because a row written as an empty element still gets its End after
      // StartRow has refused its number; without the test the whole gap would be filled.
      for (int64_t n = lastRow_ + 1; n < rowNumber_ && Status == TOfficeStatus::Ok; ++n) Put("\r\n");
      lastRow_ = rowNumber_;
    }
    // Cells may come in any order, while the line is built from left to right. Stable, so that
    // equal columns keep the order of the file.
    std::stable_sort(cells_.begin(), cells_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string line;
    int written = 0;  // columns on the line so far
    for (const auto& [column, value] : cells_) {
      // With cells in columns 1 and 4, `written` is 1 after the first; the loop adds two tabs and
      // the line below it a third, which puts the value in column 4. A first cell in column 3 gets
      // two tabs, as column 1 has none before it.
      while (written + 1 < column) {
        if (written > 0) line += '\t';
        ++written;
      }
      if (written > 0) line += '\t';
      line += value;
      ++written;
    }
    line += "\r\n";
    Put(line);
    cells_.clear();
  }

  void Put(std::string_view s) {
    if (!out_.Write(s)) Status = TOfficeStatus::TooLarge;
  }

  TCappedOut& out_;
  const std::string& pool_;
  const std::vector<uint32_t>& starts_;
  std::vector<Kind> kinds_;  // the kind of the open element at each depth
  // Column and quoted text of the current row's cells that are not empty.
  std::vector<std::pair<int, std::string>> cells_;
  // lastRow_ is the highest row reached, 0 before the first; rowNumber_ is the row being read.
  int64_t lastRow_ = 0, rowNumber_ = 0;
  int lastColumn_ = 0, cellColumn_ = 0;
  bool inCell_ = false;
  std::string cellType_, cellValue_;
};

struct TSheetRef {
  std::string Name, RelId;
};

// Gathers the sheets in the order of the workbook, which XlsxFromZip keeps for the output. The
// relationship id leads to the part, as the sheet element does not name it.
class TWorkbookHandler : public TPartHandler {
 public:
  bool Start(xmlTextReaderPtr r, int) override {
    if (InNs(Api().xmlTextReaderConstNamespaceUri(r), kSheetNs) && NameIs(Api().xmlTextReaderConstLocalName(r), "sheet"))
      Sheets.push_back({AttributeText(r, "name"), AttributeInNs(r, "id", "/relationships")});
    return true;
  }
  void End(int) override {}
  void Text(const char*, int) override {}
  std::vector<TSheetRef> Sheets;
};

// ---- Documents ------------------------------------------------------------------------------

// The main part of the package: the target of its officeDocument relationship.
TOfficeStatus MainPart(const TZip& zip, int64_t& budget, const char* fallback, std::string& part) {
  std::vector<TRelationship> rels;
  TOfficeStatus s = ReadRelationships(zip, "", budget, rels);
  if (s != TOfficeStatus::Ok) return s;
  const TRelationship* main = FindType(rels, "officeDocument");
  // The fallback is used only when the relationship is missing, not when reading failed. Whether
  // that part exists shows later, when ReadPart looks for it.
  part = main ? main->Target : fallback;
  return TOfficeStatus::Ok;
}

TOfficeStatus DocxFromZip(const TZip& zip, TTextSink& sink, const TOfficeLimits& limits) {
  int64_t budget = limits.MaxXmlBytes;
  std::string document;
  TOfficeStatus s = MainPart(zip, budget, "word/document.xml", document);
  if (s != TOfficeStatus::Ok) return s;
  std::vector<TRelationship> rels;
  s = ReadRelationships(zip, document, budget, rels);
  if (s != TOfficeStatus::Ok) return s;
  // Declared outside the handlers so that the body and the notes share one ceiling.
  TCappedOut out(sink, limits.MaxTextBytes);
  {
    // Each part gets a fresh handler, so open rows, cells or owed breaks do not pass from one to
    // the next.
    TWordHandler h(out);
    s = ReadPart(zip, document, budget, h);
    if (s != TOfficeStatus::Ok) return s;
  }
  // The notes follow the whole body, footnotes before endnotes. A relationship whose part is
  // missing is passed over.
  for (const char* kind : {"footnotes", "endnotes"}) {
    if (const TRelationship* rel = FindType(rels, kind)) {
      TWordHandler h(out);
      s = ReadPart(zip, rel->Target, budget, h, true);
      if (s != TOfficeStatus::Ok) return s;
    }
  }
  return TOfficeStatus::Ok;
}

TOfficeStatus XlsxFromZip(const TZip& zip, TTextSink& sink, const TOfficeLimits& limits) {
  int64_t budget = limits.MaxXmlBytes;
  std::string workbook;
  TOfficeStatus s = MainPart(zip, budget, "xl/workbook.xml", workbook);
  if (s != TOfficeStatus::Ok) return s;
  std::vector<TRelationship> rels;
  s = ReadRelationships(zip, workbook, budget, rels);
  if (s != TOfficeStatus::Ok) return s;
  TWorkbookHandler book;
  s = ReadPart(zip, workbook, budget, book);
  if (s != TOfficeStatus::Ok) return s;

  std::string pool;
  std::vector<uint32_t> starts;
  // Read ahead of the sheets, whose cells hold only indexes into it. Without this part the table
  // stays empty.
  if (const TRelationship* shared = FindType(rels, "sharedStrings")) {
    TSharedStringsHandler h(pool, starts);
    s = ReadPart(zip, shared->Target, budget, h, true);
    if (s != TOfficeStatus::Ok) return s;
  }

  TCappedOut out(sink, limits.MaxTextBytes);
  // Numbers only the sheets that are written, from 0; a skipped chart sheet uses up no number.
  int k = 0;
  for (const TSheetRef& sheet : book.Sheets) {
    const TRelationship* rel = nullptr;
    for (const TRelationship& r : rels)
      if (r.Id == sheet.RelId) rel = &r;
    if (!rel || !TypeIs(rel->Type, "worksheet")) continue;  // chart sheets and the like hold no cells
    if (!out.Write("sheet: " + std::to_string(k++) + "\r\n\r\n")) return TOfficeStatus::TooLarge;
    TSheetHandler h(out, pool, starts);
    // Not optional, unlike the shared strings: a listed worksheet whose part is missing makes the
    // document Malformed.
    s = ReadPart(zip, rel->Target, budget, h);
    if (s != TOfficeStatus::Ok) return s;
    if (!out.Write("\r\n")) return TOfficeStatus::TooLarge;
  }
  return TOfficeStatus::Ok;
}

template <typename F>
TOfficeStatus FromPath(const std::string& path, TTextSink& out, const TOfficeLimits& limits, F read) {
  // Has to come before the TZip, whose methods call through the pointers of the table.
  if (!Api().Problem.empty()) return TOfficeStatus::Unavailable;
  TZip zip;
  TOfficeStatus s = zip.OpenPath(path, limits);
  return s == TOfficeStatus::Ok ? read(zip, out, limits) : s;
}

// The bytes need to stay valid only until this returns: the archive that reads them is closed by
// then.
template <typename F>
TOfficeStatus FromBytes(const void* data, size_t size, TTextSink& out, const TOfficeLimits& limits, F read) {
  if (!Api().Problem.empty()) return TOfficeStatus::Unavailable;
  TZip zip;
  TOfficeStatus s = zip.OpenBytes(data, size, limits);
  return s == TOfficeStatus::Ok ? read(zip, out, limits) : s;
}

}  // namespace

// Loads the libraries if nothing has done so yet, so a caller can ask before it has any document.
std::string OfficeLibrariesProblem() { return Api().Problem; }

TOfficeStatus DocxToText(const std::string& path, TTextSink& out, const TOfficeLimits& limits) {
  return FromPath(path, out, limits, DocxFromZip);
}
TOfficeStatus XlsxToText(const std::string& path, TTextSink& out, const TOfficeLimits& limits) {
  return FromPath(path, out, limits, XlsxFromZip);
}
TOfficeStatus DocxBytesToText(const void* data, size_t size, TTextSink& out, const TOfficeLimits& limits) {
  return FromBytes(data, size, out, limits, DocxFromZip);
}
TOfficeStatus XlsxBytesToText(const void* data, size_t size, TTextSink& out, const TOfficeLimits& limits) {
  return FromBytes(data, size, out, limits, XlsxFromZip);
}

}  // namespace lodexa
