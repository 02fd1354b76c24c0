/*
 * Builds a snapshot in memory: added lines gather as plain text, are deflated into an output
 * buffer about every MiB, and reach the disk in Save. The header precedes the body in the file but
 * holds counts known at the end, so the whole compressed body is held until then. The first Save
 * closes the zlib stream and sets a flag, after which AddFolder and AddFile ignore their calls.
 */
#include "catalog/snapshot_writer.h"

#include <zlib.h>

#include <cstring>
#include <stdexcept>

#include "base/atomic_file.h"

namespace lodexa {

namespace {

constexpr size_t kChunk = 1 << 20;

// Dates outside four-digit years would not read back; they are written as unknown (0).
TDateTime WritableDate(TDateTime v) {
  static const TDateTime kFirst = [] {
    TDateTime d = 0;
    TryEncodeDate(1000, 1, 1, d);
    return d;
  }();
  // The end is exclusive and one day after 9999-12-31, so times during that last day still count.
  static const TDateTime kEnd = [] {
    TDateTime d = 0;
    TryEncodeDate(9999, 12, 31, d);
    return d + 1;
  }();
  return v >= kFirst && v < kEnd ? v : 0;
}

void AppendInt(std::string& out, int64_t v) {
  char buf[24];
  int n = std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(v));
  out.append(buf, size_t(n));
}

}  // namespace

struct TSnapshotWriter::Stream {
  z_stream Z{};
  std::string Out;
  bool Ok = false;
};

TSnapshotWriter::TSnapshotWriter() : stream_(std::make_unique<Stream>()) {
  // Level 1 favours speed over size; 15 window bits give a zlib stream rather than a raw one.
  if (deflateInit2(&stream_->Z, 1, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("Cannot start the zlib compressor");
  stream_->Ok = true;
  text_.reserve(kChunk + 4096);
  text_ = "\xEF\xBB\xBF";
  text_ += "|snapshot|\r\nlodexa " LODEXA_VERSION "\r\n";
  text_ += kSnapshotFilesMarker;
  text_ += "\r\n";
}

TSnapshotWriter::~TSnapshotWriter() {
  if (stream_->Ok) deflateEnd(&stream_->Z);
}

size_t TSnapshotWriter::CompressedSize() const { return stream_->Out.size(); }

void TSnapshotWriter::AppendDate(TDateTime v) {
  text_.push_back('|');
  AppendDateTimeToStrX(text_, WritableDate(v));
}

void TSnapshotWriter::AddFolder(std::string_view path, TDateTime created, TDateTime modified,
                                uint32_t attributes) {
  if (finished_) return;
  text_.push_back('|');
  AppendSnapshotField(text_, path);
  AppendDate(created);
  AppendDate(modified);
  text_.push_back('|');
  AppendInt(text_, attributes | 0x10u);
  text_ += "\r\n";
  ++folders_;
  if (text_.size() >= kChunk) Compress(false);
}

void TSnapshotWriter::AddFile(std::string_view name, int64_t size, TDateTime created, TDateTime modified,
                              uint32_t attributes) {
  if (finished_) return;
  AppendSnapshotField(text_, name);
  text_.push_back('|');
  AppendInt(text_, size);
  AppendDate(created);
  AppendDate(modified);
  text_.push_back('|');
  AppendInt(text_, attributes & ~0x10u);
  text_ += "\r\n";
  ++files_;
  size_ += size;
  if (text_.size() >= kChunk) Compress(false);
}

void TSnapshotWriter::Compress(bool finish) {
  z_stream& z = stream_->Z;
  std::string& out = stream_->Out;
  z.next_in = reinterpret_cast<Bytef*>(text_.data());
  z.avail_in = uInt(text_.size());
  // Runs until zlib has taken the input and has nothing more to hand over. Output space left
  // unused shows the latter, so without `finish` both avail_in and avail_out are tested; with
  // `finish` the loop ends at Z_STREAM_END.
  for (;;) {
    size_t room = std::max<size_t>(deflateBound(&z, z.avail_in), 1 << 16);
    size_t used = out.size();
    out.resize(used + room);
    z.next_out = reinterpret_cast<Bytef*>(out.data() + used);
    z.avail_out = uInt(room);
    int rc = deflate(&z, finish ? Z_FINISH : Z_NO_FLUSH);
    out.resize(used + (room - z.avail_out));
    if (rc == Z_STREAM_ERROR) throw std::runtime_error("zlib compression failed");
    if (finish ? rc == Z_STREAM_END : (z.avail_in == 0 && z.avail_out != 0)) break;
  }
  text_.clear();
}

bool TSnapshotWriter::Save(const std::string& path, const TSnapshotHeader& header, std::string& error) {
  // The stream can be ended just once; a second Save, for example after a failed one, writes the
  // same body again.
  if (!finished_) {
    Compress(true);
    finished_ = true;
  }
  TSnapshotHeader h = header;
  h.FilesCount = files_;
  h.FoldersCount = folders_;
  h.Size = size_;
  // Snapshots killed while being written leave their temporary files in this folder.
  const size_t slash = path.rfind('/');
  RemoveStaleTempFilesIn(slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash)),
                         kSnapshotExtension);
  TAtomicFileWriter w;
  if (!w.Open(path, true)) {
    error = w.Error();
    return false;
  }
  w.Write("\xEF\xBB\xBF");
  w.Write(FormatSnapshotHeader(h));
  // The length is given because the bytes begin with NUL, where a plain string literal would be
  // taken to end.
  w.Write(std::string_view("\0\0\x01", 3));
  w.Write(stream_->Out);
  if (!w.Commit()) {
    error = w.Error();
    return false;
  }
  return true;
}

}  // namespace lodexa
