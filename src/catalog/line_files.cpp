/*
 * Reads and writes line-based text that may be plain, wholly zlib-compressed, or a header followed
 * by a compressed body. On reading, the first bytes pick the format; then data flows from TInFile,
 * through InflateStream where compressed, into TSink and TLineEmitter, which calls the consumer
 * once per line. Large compressed inputs are inflated on a second thread joined by TChunkPipe, and
 * the writer uses the same pipe to feed a deflating thread. A writer is opened, written to, then
 * committed or aborted. The field functions turn arbitrary bytes into valid UTF-8 without '|' or
 * bytes below 20, and back.
 */
#include "catalog/line_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>

#include "base/atomic_file.h"
#include "base/binary_bytes.h"
#include "base/line_file.h"
#include "base/text.h"
#include "platform/cp1252.h"

namespace lodexa {

namespace {

// Also a signal: LooksLikeZlib and ForEachLineInFile take a first read of exactly this size to
// mean that the file may go on, and a shorter one to mean that it was read whole. The size read
// there and the size tested must stay the same.
constexpr size_t kReadBlock = size_t(256) << 10;
constexpr size_t kInflateBlock = size_t(256) << 10;
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// The error of a path that is there but is no regular file (not an errno value).
constexpr int ENOTREGULAR = -1000;

std::string ErrnoText(int err) {
  if (err == ENOTREGULAR) return "not a regular file";
  return std::generic_category().message(err);
}

// A file opened for reading, closed on destruction.
class TInFile {
 public:
  ~TInFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  // Only a regular file is read: a FIFO, a device or a socket named as a catalog or snapshot would
  // block or never end. The open itself does not wait (O_NONBLOCK), the reads then do.
  bool Open(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0) {
      err_ = errno;
      return false;
    }
    struct stat st{};
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
      // open() with O_RDONLY succeeds on a directory, so it has to be turned away here; EISDIR
      // gives it the system's own wording.
      err_ = S_ISDIR(st.st_mode) ? EISDIR : ENOTREGULAR;
      ::close(fd_);
      // Keeps the destructor from closing the same number again, which by then could belong to
      // another file.
      fd_ = -1;
      return false;
    }
    const int flags = ::fcntl(fd_, F_GETFL);
    if (flags >= 0) ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
    return true;
  }
  // Reads up to n bytes; returns the count, 0 at the end, -1 on an error.
  ssize_t Read(char* buf, size_t n) {
    for (;;) {
      const ssize_t r = ::read(fd_, buf, n);
      // A signal can break off a read before any byte arrives; that is no failure, so the read is
      // repeated.
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) err_ = errno;
      return r;
    }
  }
  // Fills the buffer as far as the file allows.
  ssize_t ReadFull(char* buf, size_t n) {
    // One read() may return less than asked before the end is reached, so it is repeated. Callers
    // may take a count below n as the end of the file. An error gives -1 even when some bytes were
    // already read.
    size_t got = 0;
    while (got < n) {
      const ssize_t r = Read(buf + got, n - got);
      if (r < 0) return -1;
      if (r == 0) break;
      got += static_cast<size_t>(r);
    }
    return static_cast<ssize_t>(got);
  }
  bool Seek(int64_t offset) {
    if (::lseek(fd_, offset, SEEK_SET) < 0) {
      err_ = errno;
      return false;
    }
    return true;
  }
  int Error() const { return err_; }
  // Bytes from the current position to the end (0 when unknown).
  int64_t SizeFromHere() const {
    struct stat st;
    if (::fstat(fd_, &st) != 0) return 0;
    const off_t here = ::lseek(fd_, 0, SEEK_CUR);
    return here < 0 ? 0 : int64_t(st.st_size) - int64_t(here);
  }

 private:
  int fd_ = -1;
  int err_ = 0;
};

// The binary-file test misjudges short zlib streams as text, and a text could begin with
// two bytes that make a zlib header ("x^"). So: a zlib header, and either the first block inflates
// cleanly (to its end or through all the bytes at hand) or the bytes look binary.
bool LooksLikeZlib(const unsigned char* b, size_t n, size_t binaryCount) {
  if (n < 2) return false;
  // Low four bits 8 (deflate), window code at most 7, both bytes as a big-endian number divisible
  // by 31, no preset dictionary. For "x^", 78 5E, the number is 30814 = 31 * 994, so it passes;
  // the header alone cannot decide.
  if ((b[0] & 0x0F) != 8 || (b[0] >> 4) > 7 || ((b[0] << 8) | b[1]) % 31 != 0 || (b[1] & 0x20)) return false;
  if (LooksLikeBinaryFile(b, int64_t(binaryCount))) return true;
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) return false;
  std::unique_ptr<char[]> out(new char[65536]);
  zs.next_in = const_cast<Bytef*>(b);
  zs.avail_in = static_cast<uInt>(n);
  int ret;
  do {
    zs.next_out = reinterpret_cast<Bytef*>(out.get());
    zs.avail_out = 65536;
    ret = inflate(&zs, Z_NO_FLUSH);
  } while (ret == Z_OK && zs.avail_in > 0);
  inflateEnd(&zs);
  // A stream still open after the last byte counts only if the block was filled, since the rest
  // may then be in the file. With fewer bytes the whole file is at hand and the stream has to
  // reach its end.
  return ret == Z_STREAM_END || ((ret == Z_OK || ret == Z_BUF_ERROR) && zs.avail_in == 0 && n == kReadBlock);
}


// Length of the valid UTF-8 sequence starting at s[i], or 0 when the byte there does not start one.
inline size_t Utf8SeqLen(const unsigned char* s, size_t i, size_t n) { return Utf8SequenceLength(s + i, n - i); }

// Hands out the lines of a stream of UTF-8 bytes fed in pieces.
class TLineEmitter {
 public:
  // Both arguments are kept as references, so the path and the callback must outlive the emitter.
  TLineEmitter(const std::string& path, const std::function<bool(std::string_view)>& onLine)
      : path_(path), onLine_(onLine) {}

  // Bytes without a byte-order mark are Windows-1252 unless a line is valid UTF-8.
  void SetAnsiFallback(bool on) { ansi_ = on; }
  // Drop a UTF-8 byte-order mark at the very start of the stream.
  void SetSkipBom(bool on) { skipBom_ = on; }

  // False when the reading must end: the consumer stopped it (Stopped) or a line is too long.
  bool Feed(const char* p, size_t n) {
    if (done_) return false;
    if (skipBom_) {
      // Collect the first three bytes before deciding.
      while (n > 0 && head_.size() < 3) {
        head_ += *p++;
        --n;
      }
      if (head_.size() < 3) return true;
      skipBom_ = false;
      std::string head;
      head.swap(head_);
      // The collected bytes go ahead of the rest of this piece, so nothing is lost or reordered
      // when they are no mark. EF fed first, then BB BF 41, leaves the single text byte 41.
      if (head != kUtf8Bom && !FeedLines(head.data(), head.size())) return false;
    }
    return FeedLines(p, n);
  }

  bool Finish() {
    // A stop by the consumer is no error: the result is true unless a line was too long.
    if (done_) return !stoppedByError_;
    // A stream of fewer than three bytes is still held in head_ and is handed on now.
    if (skipBom_) {
      skipBom_ = false;
      std::string head;
      head.swap(head_);
      if (head != kUtf8Bom && !FeedLines(head.data(), head.size())) return !stoppedByError_;
    }
    // The last line may lack a line end. After a final line end nothing is pending, so "a\n" gives
    // one line and no empty second one.
    if (hasPending_) Emit(std::string_view(pending_));
    hasPending_ = false;
    pending_.clear();
    return !stoppedByError_;
  }

  bool Stopped() const { return done_; }
  bool Failed() const { return stoppedByError_; }
  const std::string& Error() const { return error_; }
  uint64_t LineCount() const { return lines_; }

 private:
  // Ends lines at LF, CR or CR LF. A line that lies wholly inside this piece is passed on without
  // a copy; one that crosses a piece border is gathered in pending_. The view given to the
  // callback is therefore valid only during the call.
  bool FeedLines(const char* p, size_t n) {
    const char* end = p + n;
    // A CR at the end of the last piece has already ended its line, so an LF right after it
    // belongs to the same line end. "a\r" then "\nb" gives "a" and leaves "b" pending, with no
    // empty line between.
    if (afterCr_ && p < end) {
      afterCr_ = false;
      if (*p == '\n') ++p;
    }
    const char* nextLf = nullptr;
    const char* nextCr = nullptr;
    auto find = [end](const char* from, char c) {
      const void* f = std::memchr(from, c, static_cast<size_t>(end - from));
      return f ? static_cast<const char*>(f) : end;
    };
    while (p < end) {
      // A found position is kept until p passes it, and `end` stands for none left. Searching anew
      // at each line would scan the rest of the piece again and again for a CR in a file that has
      // only LF.
      if (!nextLf || nextLf < p) nextLf = find(p, '\n');
      if (!nextCr || nextCr < p) nextCr = find(p, '\r');
      const char* q = std::min(nextLf, nextCr);
      if (q == end) {
        // Checked before appending, so pending_ cannot outgrow kMaxLineBytes on data without line
        // ends.
        if (pending_.size() + static_cast<size_t>(end - p) > kMaxLineBytes) return TooLong();
        pending_.append(p, end);
        hasPending_ = true;
        return true;
      }
      if (hasPending_) {
        if (pending_.size() + static_cast<size_t>(q - p) > kMaxLineBytes) return TooLong();
        pending_.append(p, q);
        if (!Emit(std::string_view(pending_))) return false;
        pending_.clear();
        hasPending_ = false;
      } else {
        if (static_cast<size_t>(q - p) > kMaxLineBytes) return TooLong();
        if (!Emit(std::string_view(p, static_cast<size_t>(q - p)))) return false;
      }
      if (*q == '\r') {
        if (q + 1 < end) {
          if (q[1] == '\n') ++q;
        } else {
          afterCr_ = true;
        }
      }
      p = q + 1;
    }
    return true;
  }

  bool Emit(std::string_view line) {
    ++lines_;
    bool go;
    // Decided line by line, so one file may mix UTF-8 and Windows-1252 lines. converted_ is reused
    // and overwritten by the next converted line.
    if (ansi_ && !IsValidUtf8(line)) {
      converted_ = Cp1252ToUtf8(line);
      go = onLine_(std::string_view(converted_));
    } else {
      go = onLine_(line);
    }
    if (!go) done_ = true;
    return go;
  }

  bool TooLong() {
    // lines_ counts the lines already handed out, so the refused one is number lines_ + 1.
    error_ = "Line " + std::to_string(lines_ + 1) + " of " + path_ + " is longer than " +
             std::to_string(kMaxLineBytes >> 20) + " MB: the file is damaged or is not a line file";
    done_ = true;
    stoppedByError_ = true;
    return false;
  }

  const std::string& path_;
  const std::function<bool(std::string_view)>& onLine_;
  std::string pending_, head_, converted_, error_;
  bool hasPending_ = false;
  bool afterCr_ = false;
  bool ansi_ = false;
  bool skipBom_ = false;
  bool done_ = false;
  bool stoppedByError_ = false;
  uint64_t lines_ = 0;
};

// UTF-16 LE bytes fed in pieces, turned into UTF-8 for the emitter. A first U+FEFF is dropped;
// unpaired surrogates become U+FFFD.
class TUtf16Decoder {
 public:
  explicit TUtf16Decoder(TLineEmitter& emitter) : emitter_(emitter) {}

  bool Feed(const char* p, size_t n) {
    out_.clear();
    size_t i = 0;
    // A unit was split by the piece border: the kept low byte is joined with the first byte of
    // this piece. Pieces 41 and 00 42 00 give the units 0041 and 0042.
    if (haveOdd_ && n > 0) {
      Unit(static_cast<unsigned char>(odd_) | (static_cast<unsigned>(static_cast<unsigned char>(p[0])) << 8));
      haveOdd_ = false;
      i = 1;
    }
    for (; i + 1 < n; i += 2) {
      Unit(static_cast<unsigned char>(p[i]) | (static_cast<unsigned>(static_cast<unsigned char>(p[i + 1])) << 8));
    }
    if (i < n) {
      odd_ = p[i];
      haveOdd_ = true;
    }
    return emitter_.Feed(out_.data(), out_.size());
  }

  // A high surrogate without its partner and half a unit left at the end each give one U+FFFD
  // before the emitter is finished.
  bool Finish() {
    out_.clear();
    if (high_) AppendUtf8(out_, 0xFFFD);
    high_ = 0;
    if (haveOdd_) AppendUtf8(out_, 0xFFFD);
    haveOdd_ = false;
    if (!out_.empty() && !emitter_.Feed(out_.data(), out_.size())) return !emitter_.Failed();
    return emitter_.Finish();
  }

 private:
  void Unit(unsigned u) {
    if (first_) {
      first_ = false;
      if (u == 0xFEFF) return;
    }
    // Zero means that no high surrogate is waiting. The state lasts over calls, so a pair may be
    // split between pieces. A unit that is not the partner closes the waiting one with U+FFFD and
    // is then judged on its own below.
    if (high_) {
      if (u >= 0xDC00 && u <= 0xDFFF) {
        // D83D DE00 gives 10000 + (3D << 10) + 200 = 1F600.
        AppendUtf8(out_, 0x10000 + ((high_ - 0xD800) << 10) + (u - 0xDC00));
        high_ = 0;
        return;
      }
      AppendUtf8(out_, 0xFFFD);
      high_ = 0;
    }
    if (u >= 0xD800 && u <= 0xDBFF) {
      high_ = u;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      AppendUtf8(out_, 0xFFFD);
    } else {
      AppendUtf8(out_, u);
    }
  }

  TLineEmitter& emitter_;
  std::string out_;
  unsigned high_ = 0;
  char odd_ = 0;
  bool haveOdd_ = false;
  bool first_ = true;
};

// Where decoded bytes go: straight to the emitter (UTF-8) or through the UTF-16 decoder.
struct TSink {
  TLineEmitter& Emitter;
  TUtf16Decoder* Wide = nullptr;
  bool Feed(const char* p, size_t n) { return Wide ? Wide->Feed(p, n) : Emitter.Feed(p, n); }
  bool Finish() { return Wide ? Wide->Finish() : Emitter.Finish(); }
};

TLoadLinesResult Fail(std::string error) {
  TLoadLinesResult r;
  r.Error = std::move(error);
  return r;
}

TLoadLinesResult Done(const TLineEmitter& emitter) {
  TLoadLinesResult r;
  // A consumer that stopped early still counts as Ok; a line that was too long does not.
  if (emitter.Failed()) {
    r.Error = emitter.Error();
  } else {
    r.Ok = true;
  }
  return r;
}

// Inflates the file from its current position to the end, handing the output to `onOut` in
// pieces; `onOut` returns false to stop (then `stopped` is set and the result is Ok).
// Where inflated bytes are written: Space gives room for at least one byte, Produced tells how
// much of it was filled and returns false to stop.
class IInflateOut {
 public:
  virtual ~IInflateOut() = default;
  virtual char* Space(size_t& size) = 0;
  virtual bool Produced(size_t size) = 0;
};

// The stream must fill the rest of the file exactly: ending early and being followed by more bytes
// are both errors. `wholeFile` changes the wording of messages, not the outcome. Output given to
// `out` before an error is not taken back, so a consumer may have seen lines of a file that then
// fails.
TLoadLinesResult InflateStream(TInFile& file, const std::string& path, bool wholeFile, IInflateOut& out,
                               bool& stopped) {
  stopped = false;
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) return Fail("Not enough memory to decompress " + path);
  struct Guard {
    z_stream* z;
    ~Guard() { inflateEnd(z); }
  } guard{&zs};

  std::unique_ptr<char[]> in(new char[kReadBlock]);
  uint64_t consumed = 0, inflated = 0;
  // The limit depends on the compressed bytes still to be read; a position past the end of the
  // file counts as 0.
  const uint64_t allowance = InflateAllowance(uint64_t(std::max<int64_t>(file.SizeFromHere(), 0)));
  bool ended = false;
  for (;;) {
    const ssize_t got = file.Read(in.get(), kReadBlock);
    if (got < 0) return Fail("Could not read " + path + ": " + ErrnoText(file.Error()));
    if (got == 0) break;
    // Reading goes on after the end of the stream so that this case is seen: the stream ended at a
    // block border and more bytes follow. Extra bytes within the same block are caught after the
    // inner loop.
    if (ended) {
      return Fail("The compressed data of " + path + " is followed by unexpected bytes: the file is damaged");
    }
    zs.next_in = reinterpret_cast<Bytef*>(in.get());
    zs.avail_in = static_cast<uInt>(got);
    while (zs.avail_in > 0 && !ended) {
      size_t room = 0;
      zs.next_out = reinterpret_cast<Bytef*>(out.Space(room));
      zs.avail_out = static_cast<uInt>(room);
      const uInt before = zs.avail_in;
      const int ret = inflate(&zs, Z_NO_FLUSH);
      consumed += before - zs.avail_in;
      if (ret == Z_STREAM_END) {
        ended = true;
      } else if (ret == Z_NEED_DICT || ret == Z_DATA_ERROR || ret == Z_STREAM_ERROR) {
        if (wholeFile && consumed < 2) {
          return Fail(path + " is neither a text file nor a compressed catalog (zlib: " +
                      (zs.msg ? zs.msg : "bad data") + ")");
        }
        return Fail("The compressed data of " + path + " is damaged near byte " + std::to_string(consumed) +
                    " of the stream (zlib: " + (zs.msg ? zs.msg : "bad data") + ")");
      } else if (ret == Z_MEM_ERROR) {
        return Fail("Not enough memory to decompress " + path);
      } else if (ret == Z_BUF_ERROR && zs.avail_out == room) {
        break;  // needs more input
      }
      const size_t produced = room - zs.avail_out;
      inflated += produced;
      // Checked before the hand-over, so the piece that crosses the limit does not reach `out`.
      if (inflated > allowance) {
        return Fail(path + " decompresses to more than " + std::to_string(allowance >> 20) +
                    " MB: refused (a damaged or hostile file, or more than this computer can load)");
      }
      if (produced > 0 && !out.Produced(produced)) {
        stopped = true;
        TLoadLinesResult r;
        r.Ok = true;
        return r;
      }
    }
    if (ended && zs.avail_in > 0) {
      return Fail("The compressed data of " + path + " is followed by unexpected bytes: the file is damaged");
    }
  }
  if (!ended) {
    if (consumed == 0 && wholeFile) return Fail(path + " is empty");
    return Fail("The compressed data of " + path + " ends too early: the file is truncated");
  }
  TLoadLinesResult r;
  r.Ok = true;
  return r;
}

// A piece of decompressed text.
struct TChunk {
  std::unique_ptr<char[]> Data;
  size_t Size = 0;
};

// Decompressed pieces handed from the inflating thread to the reading one, at most kDepth ahead;
// used buffers go back to the inflating thread.
class TChunkPipe {
 public:
  static constexpr size_t kDepth = 4;

  // Producer: false when the consumer has stopped.
  bool Push(TChunk&& chunk) {
    // Waiting while kDepth chunks are queued holds the producer to the consumer's pace and so
    // bounds the memory. On false the chunk was not taken and still belongs to the caller.
    std::unique_lock<std::mutex> l(mu_);
    cv_.wait(l, [&] { return full_.size() < kDepth || stop_; });
    if (stop_) return false;
    full_.push_back(std::move(chunk));
    cv_.notify_all();
    return true;
  }
  // A buffer of `size` bytes (a used one when there is one).
  std::unique_ptr<char[]> TakeFree(size_t size) {
    {
      std::lock_guard<std::mutex> l(mu_);
      // `size` counts only for a new buffer; a used one comes as it is. Users of one pipe must
      // therefore ask for one size, or a later request could get a buffer that is too small.
      if (!free_.empty()) {
        std::unique_ptr<char[]> b = std::move(free_.back());
        free_.pop_back();
        return b;
      }
    }
    return std::unique_ptr<char[]>(new char[size]);
  }
  // Comes after the producer's last Push. Without it Pop would wait forever once the queue is
  // empty.
  void Close(TLoadLinesResult result) {
    std::lock_guard<std::mutex> l(mu_);
    result_ = std::move(result);
    closed_ = true;
    cv_.notify_all();
  }
  // Consumer: false when nothing more will come.
  bool Pop(TChunk& chunk) {
    std::unique_lock<std::mutex> l(mu_);
    cv_.wait(l, [&] { return !full_.empty() || closed_; });
    // Queued chunks go first, even after Close or Stop, so the consumer gets the complete output
    // before it is told of the end.
    if (full_.empty()) return false;
    chunk = std::move(full_.front());
    full_.pop_front();
    cv_.notify_all();
    return true;
  }
  void Recycle(TChunk&& chunk) {
    std::lock_guard<std::mutex> l(mu_);
    // At most six spare buffers are kept, enough for four queued chunks and one in hand on each
    // side; others are freed.
    if (chunk.Data && free_.size() < kDepth + 2) free_.push_back(std::move(chunk.Data));
  }
  void Stop() {
    std::lock_guard<std::mutex> l(mu_);
    stop_ = true;
    cv_.notify_all();
  }
  // Read without the lock, so it is for use after Pop has returned false or the producer was
  // joined, when Close has already set the result.
  const TLoadLinesResult& Result() const { return result_; }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<TChunk> full_;
  std::vector<std::unique_ptr<char[]>> free_;
  TLoadLinesResult result_;
  bool closed_ = false, stop_ = false;
};

// Inflates the file from its current position to the end into the sink. A large body is inflated
// on a helper thread while this thread splits and hands out the lines.
TLoadLinesResult InflateInto(TInFile& file, const std::string& path, TSink& sink, bool wholeFile) {
  constexpr int64_t kThreadedFrom = int64_t(1) << 20;
  constexpr size_t kChunk = size_t(1) << 20;
  const int64_t left = file.SizeFromHere();
  // Judged by the compressed size: below 1 MB, inflating and line splitting take turns on this
  // thread.
  if (left < kThreadedFrom) {
    class TDirect : public IInflateOut {
     public:
      explicit TDirect(TSink& sink) : sink_(sink), buffer_(new char[kInflateBlock]) {}
      char* Space(size_t& size) override {
        size = kInflateBlock;
        return buffer_.get();
      }
      bool Produced(size_t size) override { return sink_.Feed(buffer_.get(), size); }

     private:
      TSink& sink_;
      std::unique_ptr<char[]> buffer_;
    } direct(sink);
    bool stopped = false;
    TLoadLinesResult r = InflateStream(file, path, wholeFile, direct, stopped);
    // Tested first, since a stop also gives an Ok result; the emitter knows whether the consumer
    // ended it or a line was too long.
    if (stopped) return Done(sink.Emitter);
    // On an error Finish is left out, so a half line at the point of damage is not handed out as
    // if it were complete.
    if (!r.Ok) return r;
    sink.Finish();
    return Done(sink.Emitter);
  }
  TChunkPipe pipe;
  // Until the join below this thread alone reads the file, while the sink, and with it the
  // consumer's callback, stays on the calling thread.
  std::thread producer([&] {
    // Inflates straight into the chunk that goes to the reading thread.
    class TToPipe : public IInflateOut {
     public:
      explicit TToPipe(TChunkPipe& pipe) : pipe_(pipe) { chunk_.Data = pipe_.TakeFree(kChunk); }
      char* Space(size_t& size) override {
        // The rest of the current chunk, so several inflate calls can fill one. It is at least one
        // byte, because Produced replaces a full chunk before the next call.
        size = kChunk - chunk_.Size;
        return chunk_.Data.get() + chunk_.Size;
      }
      bool Produced(size_t size) override {
        chunk_.Size += size;
        if (chunk_.Size < kChunk) return true;
        if (!pipe_.Push(std::move(chunk_))) return false;
        chunk_.Data = pipe_.TakeFree(kChunk);
        // Moving a chunk empties Data but leaves Size as it was, hence the reset.
        chunk_.Size = 0;
        return true;
      }
      void Flush() {
        if (chunk_.Size > 0) pipe_.Push(std::move(chunk_));
      }

     private:
      TChunkPipe& pipe_;
      TChunk chunk_;
    } toPipe(pipe);
    bool stopped = false;
    TLoadLinesResult r = InflateStream(file, path, wholeFile, toPipe, stopped);
    // A partly filled last chunk has not been pushed by Produced. It has to go in before Close, or
    // the consumer could end without the tail of the text.
    if (r.Ok && !stopped) toPipe.Flush();
    pipe.Close(std::move(r));
  });
  bool consumerStopped = false;
  TChunk chunk;
  while (pipe.Pop(chunk)) {
    if (!sink.Feed(chunk.Data.get(), chunk.Size)) {
      consumerStopped = true;
      // Wakes a producer that waits in Push on a full queue; without this the join below would
      // never return.
      pipe.Stop();
      break;
    }
    pipe.Recycle(std::move(chunk));
  }
  // Joined before any return, because the thread refers to locals of this function.
  producer.join();
  if (consumerStopped) return Done(sink.Emitter);
  if (!pipe.Result().Ok) return pipe.Result();
  sink.Finish();
  return Done(sink.Emitter);
}

}  // namespace

TInflateLimits& InflateLimits() {
  // Set up at the first call and shared by the whole process; the reference lets callers change
  // the limits. The ceiling is half the physical memory but at least 1 GB, so 16 GB give 8 GB.
  // When the system does not tell, 8 GB are assumed, which gives 4 GB.
  static TInflateLimits limits = [] {
    TInflateLimits l;
    const long pages = ::sysconf(_SC_PHYS_PAGES), pageSize = ::sysconf(_SC_PAGESIZE);
    const uint64_t memory = pages > 0 && pageSize > 0 ? uint64_t(pages) * uint64_t(pageSize) : (uint64_t(8) << 30);
    l.Ceiling = std::max<uint64_t>(memory / 2, uint64_t(1) << 30);
    return l;
  }();
  return limits;
}

uint64_t InflateAllowance(uint64_t compressedBytes) {
  const TInflateLimits& l = InflateLimits();
  // The division tests for overflow before multiplying, and the inner max keeps a Ratio of 0 from
  // dividing by zero.
  uint64_t byRatio = compressedBytes > UINT64_MAX / std::max<uint64_t>(l.Ratio, 1) ? UINT64_MAX : compressedBytes * l.Ratio;
  // Ceiling is applied last and so wins over Floor. With a Ratio of 10, a Floor of 100 MB and a
  // Ceiling of 1 GB, for example, 1 MB may become 100 MB, 50 MB may become 500 MB, and 500 MB no
  // more than 1 GB.
  return std::min(std::max(byRatio, l.Floor), l.Ceiling);
}

// Returns the offset of the 01 byte that ends the separator; the compressed body begins one byte
// later. 0 stands for no such volume as well as for a file that cannot be read; `message` is
// filled only when the opening bytes match but no separator is found. A file from
// OpenExtendedVolume with the header text "A" has 3 bytes of mark, 19 of title line, 1 of text, 2
// of line end and 2 zero bytes, which gives 27.
int64_t ExtendedVolume_HeaderSize(const std::string& path, std::string* message) {
  TInFile file;
  if (!file.Open(path)) return 0;
  std::unique_ptr<char[]> buf(new char[10000]);
  const ssize_t first = file.ReadFull(buf.get(), 9998);
  // More than ten bytes must be there for both compares below to stay within what was read.
  if (first <= 10) return 0;
  const auto* u = reinterpret_cast<const unsigned char*>(buf.get());
  static const unsigned char kWide[] = {0xFF, 0xFE, 0x5B, 0x00, 0x65, 0x00, 0x78, 0x00, 0x74, 0x00};
  static const unsigned char kUtf8[] = {0xEF, 0xBB, 0xBF, 0x5B, 0x65, 0x78, 0x74, 0x65};
  const bool wide = std::memcmp(u, kWide, sizeof kWide) == 0;
  const bool utf8 = std::memcmp(u, kUtf8, sizeof kUtf8) == 0;
  if (!wide && !utf8) return 0;

  // The first 01 byte at offset 2 or more whose two preceding bytes are 00. Scanning the file as one
  // stream, with the two bytes before each block remembered, finds what the block scan with its
  // 10-byte overlap finds.
  if (!file.Seek(0)) return 0;
  int64_t base = 0;
  int prev2 = -1, prev1 = -1;  // the two bytes before the block, -1 when none
  for (;;) {
    const ssize_t got = file.ReadFull(buf.get(), 10000);
    if (got <= 0) break;
    const auto* b = reinterpret_cast<const unsigned char*>(buf.get());
    for (ssize_t i = 0; i < got; ++i) {
      if (b[i] != 0x01) continue;
      const int p1 = i >= 1 ? b[i - 1] : prev1;
      // For i of 0 or 1 this reaches back before the block. If the first block ends in 00 00 and
      // the second starts with 01, the match is at i = 0 and the result is 10000.
      const int p2 = i >= 2 ? b[i - 2] : (i == 1 ? prev1 : prev2);
      if (p1 == 0 && p2 == 0) return base + i;
    }
    prev2 = got >= 2 ? b[got - 2] : prev1;
    prev1 = b[got - 1];
    base += got;
    if (got < 10000) break;
  }
  if (message) *message = "uncompressed-compressed volume separator not found in " + path;
  return 0;
}

std::string ExtendedVolume_ReadHeader(const std::string& path) {
  const int64_t offset = ExtendedVolume_HeaderSize(path);
  if (offset <= 0) return {};
  TInFile file;
  if (!file.Open(path)) return {};
  std::string bytes(static_cast<size_t>(offset), '\0');
  const ssize_t got = file.ReadFull(bytes.data(), bytes.size());
  // Covers a read error, -1, as well as a file that has become shorter since its header was
  // measured.
  if (got < offset) return {};
  // The two 00 bytes of the separator are no part of the text.
  bytes.resize(bytes.size() >= 2 ? bytes.size() - 2 : 0);
  std::string text;
  if (StartsWith(bytes, kUtf8Bom)) {
    text = bytes.substr(3);
  } else {
    // UTF-16 LE: decode directly.
    size_t i = 0;
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
      i = 2;
    }
    // Surrogates are treated as in TUtf16Decoder, so a change to one belongs in the other. Here a
    // single byte left over at the end is dropped instead of giving U+FFFD.
    unsigned high = 0;
    for (; i + 1 < bytes.size(); i += 2) {
      const unsigned u = static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned>(static_cast<unsigned char>(bytes[i + 1])) << 8);
      if (high) {
        if (u >= 0xDC00 && u <= 0xDFFF) {
          AppendUtf8(text, 0x10000 + ((high - 0xD800) << 10) + (u - 0xDC00));
          high = 0;
          continue;
        }
        AppendUtf8(text, 0xFFFD);
        high = 0;
      }
      if (u >= 0xD800 && u <= 0xDBFF) {
        high = u;
      } else if (u >= 0xDC00 && u <= 0xDFFF) {
        AppendUtf8(text, 0xFFFD);
      } else {
        AppendUtf8(text, u);
      }
    }
    if (high) AppendUtf8(text, 0xFFFD);
  }
  std::vector<std::string> lines = SplitLines(text);
  // The title line marks the format and is no part of the header text that is returned.
  if (!lines.empty() && StartsWith(lines.front(), "[extend")) lines.erase(lines.begin());
  return Join(lines, "\r\n");
}

TLoadLinesResult ForEachLineInFile(const std::string& path, const std::function<bool(std::string_view)>& onLine,
                                   TLineFileKind* kind) {
  if (kind) *kind = TLineFileKind::Text;
  TInFile file;
  if (!file.Open(path)) return Fail("Could not open " + path + ": " + ErrnoText(file.Error()));

  TLineEmitter emitter(path, onLine);
  // Asked first and through a handle of its own, so `file` still stands at its start afterwards.
  const int64_t separator = ExtendedVolume_HeaderSize(path);
  if (separator > 0) {
    if (kind) *kind = TLineFileKind::ExtendedVolume;
    char first = 0;
    if (file.ReadFull(&first, 1) != 1) return Fail("Could not read " + path + ": " + ErrnoText(file.Error()));
    // The two accepted openings begin with FF (UTF-16) and EF (UTF-8), so one byte tells them
    // apart. The body is taken to be in the same encoding as the header.
    const bool utf8 = static_cast<unsigned char>(first) == 0xEF;
    // The added 1 steps over the 01 byte to the start of the zlib stream.
    if (!file.Seek(separator + 1)) return Fail("Could not read " + path + ": " + ErrnoText(file.Error()));
    TUtf16Decoder wide(emitter);
    emitter.SetSkipBom(utf8);
    TSink sink{emitter, utf8 ? nullptr : &wide};
    return InflateInto(file, path, sink, false);
  }

  // Plain text or a whole-file zlib stream: the first bytes decide.
  std::unique_ptr<char[]> buf(new char[kReadBlock]);
  const ssize_t got = file.ReadFull(buf.get(), kReadBlock);
  if (got < 0) return Fail("Could not read " + path + ": " + ErrnoText(file.Error()));
  const auto* u = reinterpret_cast<const unsigned char*>(buf.get());
  const size_t n = static_cast<size_t>(got);
  const bool wideBom = n >= 2 && u[0] == 0xFF && u[1] == 0xFE;
  if (wideBom || !LooksLikeZlib(u, n, std::min<size_t>(n, 1000))) {
    TUtf16Decoder wide(emitter);
    const bool utf8Bom = n >= 3 && u[0] == 0xEF && u[1] == 0xBB && u[2] == 0xBF;
    emitter.SetSkipBom(utf8Bom);
    emitter.SetAnsiFallback(!wideBom && !utf8Bom);
    TSink sink{emitter, wideBom ? &wide : nullptr};
    if (!sink.Feed(buf.get(), n)) return Done(emitter);
    // A short first block was already the end of the file. buf can be reused for further pieces
    // because the emitter and the decoder copy what they must keep.
    if (n == kReadBlock) {
      for (;;) {
        const ssize_t more = file.Read(buf.get(), kReadBlock);
        if (more < 0) return Fail("Could not read " + path + ": " + ErrnoText(file.Error()));
        if (more == 0) break;
        if (!sink.Feed(buf.get(), static_cast<size_t>(more))) return Done(emitter);
      }
    }
    sink.Finish();
    return Done(emitter);
  }

  if (kind) *kind = TLineFileKind::WholeZlib;
  // The test above has used up the first block, but the stream must be inflated from its first
  // byte.
  if (!file.Seek(0)) return Fail("Could not read " + path + ": " + ErrnoText(file.Error()));
  // Inflated text is taken as UTF-8 with or without a mark: the Windows-1252 fallback stays off
  // and no UTF-16 decoder is attached.
  emitter.SetSkipBom(true);
  TSink sink{emitter, nullptr};
  return InflateInto(file, path, sink, true);
}

TLoadLinesResult ForEachLineInFile(const std::string& path, const std::function<bool(std::string_view)>& onLine) {
  return ForEachLineInFile(path, onLine, nullptr);
}

TLoadLinesResult LoadLinesFromFile(const std::string& path, std::vector<std::string>& lines) {
  // Gathered aside, since an error can come after many lines were handed out; `lines` is replaced
  // on success and left untouched otherwise.
  std::vector<std::string> loaded;
  TLoadLinesResult r = ForEachLineInFile(path, [&loaded](std::string_view line) {
    // Copies the text, because the view does not outlive this call.
    loaded.emplace_back(line);
    return true;
  });
  if (r.Ok) lines = std::move(loaded);
  return r;
}

// ---- Escapes ----------------------------------------------------------------------------------


void AppendEscapedByte(std::string& out, unsigned char b) {
  // U+F000 + b: EF, 80 | (b >> 6), 80 | (b & 3F); U+F000..U+F0FF all start EF 80..83.
  out += '\xEF';
  // For '|', 7C: 7C >> 6 is 1 and 7C & 3F is 3C, which gives EF 81 BC, that is U+F07C.
  out += static_cast<char>(0x80 | (b >> 6));
  out += static_cast<char>(0x80 | (b & 0x3F));
}

namespace {

// Bytes that may stand in a field as they are: 20 to 7F except '|'. CR and LF fall outside, so an
// escaped field cannot break its line.
inline bool PlainByte(unsigned char c) { return c >= 0x20 && c < 0x80 && c != '|'; }

}  // namespace

// True exactly when AppendEscapedField would copy `raw` unchanged, so the two must be altered
// together. The first byte that is not plain starts the exact test over from the beginning; an
// empty field is plain.
bool FieldIsPlain(std::string_view raw) {
  for (unsigned char c : raw) {
    if (!PlainByte(c)) {
      // Not all-ASCII: decide exactly.
      const auto* b = reinterpret_cast<const unsigned char*>(raw.data());
      const size_t n = raw.size();
      for (size_t i = 0; i < n;) {
        if (b[i] < 0x80) {
          if (!PlainByte(b[i])) return false;
          ++i;
          continue;
        }
        const size_t len = Utf8SeqLen(b, i, n);
        if (len == 0) return false;
        if (len == 3 && b[i] == 0xEF && b[i + 1] >= 0x80 && b[i + 1] <= 0x83) return false;
        i += len;
      }
      return true;
    }
  }
  return true;
}

void AppendEscapedField(std::string& out, std::string_view raw) {
  const auto* b = reinterpret_cast<const unsigned char*>(raw.data());
  const size_t n = raw.size();
  size_t i = 0;
  while (i < n) {
    size_t start = i;
    while (i < n && PlainByte(b[i])) ++i;
    out.append(raw.data() + start, i - start);
    if (i >= n) break;
    if (b[i] < 0x80) {
      AppendEscapedByte(out, b[i]);
      ++i;
      continue;
    }
    const size_t len = Utf8SeqLen(b, i, n);
    // A byte that starts no valid sequence is escaped alone and the scan goes on at the next byte:
    // a lone E9 becomes EF 83 A9.
    if (len == 0) {
      AppendEscapedByte(out, b[i]);
      ++i;
    } else if (len == 3 && b[i] == 0xEF && b[i + 1] >= 0x80 && b[i + 1] <= 0x83) {
      // A character already in the escape range would be taken for an escape on reading, so its
      // three bytes are escaped one by one. Raw EF 81 BC becomes EF 83 AF, EF 82 81, EF 82 BC, and
      // unescaping gives back EF 81 BC rather than '|'.
      for (size_t k = 0; k < 3; ++k) AppendEscapedByte(out, b[i + k]);
      i += 3;
    } else {
      out.append(raw.data() + i, len);
      i += len;
    }
  }
}

std::string EscapeField(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  AppendEscapedField(out, raw);
  return out;
}

void AppendUnescapedField(std::string& out, std::string_view escaped) {
  const char* p = escaped.data();
  const char* end = p + escaped.size();
  while (p < end) {
    const void* f = std::memchr(p, '\xEF', static_cast<size_t>(end - p));
    if (!f) {
      out.append(p, end);
      return;
    }
    const char* e = static_cast<const char*>(f);
    out.append(p, e);
    if (end - e >= 3) {
      const auto b1 = static_cast<unsigned char>(e[1]);
      const auto b2 = static_cast<unsigned char>(e[2]);
      if (b1 >= 0x80 && b1 <= 0x83 && (b2 & 0xC0) == 0x80) {
        // The reverse of AppendEscapedByte: EF 81 BC gives (1 << 6) | 3C = 7C, '|'.
        out += static_cast<char>(((b1 & 0x03) << 6) | (b2 & 0x3F));
        p = e + 3;
        continue;
      }
    }
    // An EF that starts no escape, or one cut short by the end of the field, is ordinary text: it
    // is copied alone and the search goes on behind it.
    out += *e;
    p = e + 1;
  }
}

std::string UnescapeField(std::string_view escaped) {
  std::string out;
  out.reserve(escaped.size());
  AppendUnescapedField(out, escaped);
  return out;
}

// ---- Writing ------------------------------------------------------------------------------------

// The compressing side of a writer: the caller fills chunks of text, a helper thread deflates
// them and writes the result, so formatting and compressing overlap.
struct TLineFileWriter::TZ {
  static constexpr size_t kChunk = size_t(1) << 20;
  // Once Thread runs, Stream, Error and the file are its own until it is joined. The caller fills
  // Current and reaches the thread through Pipe.
  z_stream Stream{};
  TChunkPipe Pipe;
  TChunk Current;
  std::thread Thread;
  std::string Error;  // set by the helper thread

  void Run(TAtomicFileWriter& file) {
    std::unique_ptr<char[]> out(new char[kInflateBlock]);
    auto pump = [&](const char* data, size_t size, int flush) {
      Stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
      Stream.avail_in = static_cast<uInt>(size);
      int ret;
      // A full output buffer means that deflate may hold more, so it is called again. With
      // Z_FINISH the loop runs until zlib reports the end of the stream; stopping earlier would
      // cut off its last bytes.
      do {
        Stream.next_out = reinterpret_cast<Bytef*>(out.get());
        Stream.avail_out = static_cast<uInt>(kInflateBlock);
        ret = deflate(&Stream, flush);
        if (ret == Z_STREAM_ERROR) {
          Error = "compression failed";
          return;
        }
        file.Write(std::string_view(out.get(), kInflateBlock - Stream.avail_out));
      } while (Stream.avail_out == 0 || (flush == Z_FINISH && ret != Z_STREAM_END));
    };
    TChunk chunk;
    while (Pipe.Pop(chunk)) {
      // After an error chunks are still taken and recycled, only no longer compressed. If the
      // thread stopped popping, Write would block for good in Push once the queue is full.
      if (Error.empty()) pump(chunk.Data.get(), chunk.Size, Z_NO_FLUSH);
      Pipe.Recycle(std::move(chunk));
    }
    // Commit closes the pipe with Ok and so ends the stream properly; Abort closes it without.
    if (Error.empty() && Pipe.Result().Ok) pump(nullptr, 0, Z_FINISH);
  }
};

TLineFileWriter::TLineFileWriter() = default;

TLineFileWriter::~TLineFileWriter() { Abort(); }

bool TLineFileWriter::OpenPlain(const std::string& path) {
  // What a killed earlier save of this file left behind goes first.
  RemoveStaleTempFiles(path);
  if (!file_.Open(path, true)) return false;
  // Write passes pending_ on once it reaches kInflateBlock; the extra 4096 bytes let a short last
  // piece run over that mark without a new allocation.
  pending_.reserve(kInflateBlock + 4096);
  // The mark makes ForEachLineInFile read the lines back without the Windows-1252 fallback.
  pending_ += kUtf8Bom;
  return true;
}

bool TLineFileWriter::OpenExtendedVolume(const std::string& path, std::string_view headerText) {
  // What a killed earlier save of this file left behind goes first.
  RemoveStaleTempFiles(path);
  if (!file_.Open(path, true)) return false;
  // Title, header text and separator stay uncompressed and are written before the thread starts,
  // since afterwards the file is the thread's. The reader ends the header at the first 00 00 01,
  // so headerText must not contain these bytes.
  std::string text;
  text += kUtf8Bom;
  text += "[extended volume]\r\n";
  text += headerText;
  text += "\r\n";
  // The length is given because the literal begins with a zero byte and would otherwise count as
  // empty.
  text.append("\0\0\x01", 3);
  file_.Write(text);
  z_ = std::make_unique<TZ>();
  if (deflateInit2(&z_->Stream, 1, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    // Dropped at once, so that a later Abort does not end a stream that was never set up. failed_
    // then makes Commit refuse.
    z_.reset();
    failed_ = true;
    error_ = "not enough memory to compress";
    file_.Abort();
    return false;
  }
  z_->Current.Data = z_->Pipe.TakeFree(TZ::kChunk);
  z_->Thread = std::thread([this] { z_->Run(file_); });
  // z_ is set by now, so this goes into the compressed body, which carries a mark of its own; the
  // reader drops it.
  Write(kUtf8Bom);
  return true;
}

void TLineFileWriter::Write(std::string_view text) {
  if (!z_) {
    pending_ += text;
    if (pending_.size() >= kInflateBlock) {
      file_.Write(pending_);
      pending_.clear();
    }
    return;
  }
  // Text may span chunks: 2.5 MB into an empty chunk pushes two full ones and leaves half a MB for
  // later calls or Commit. Push waits when the helper thread is behind.
  TChunk& c = z_->Current;
  while (!text.empty()) {
    const size_t n = std::min(TZ::kChunk - c.Size, text.size());
    std::memcpy(c.Data.get() + c.Size, text.data(), n);
    c.Size += n;
    text.remove_prefix(n);
    if (c.Size == TZ::kChunk) {
      z_->Pipe.Push(std::move(c));
      c.Data = z_->Pipe.TakeFree(TZ::kChunk);
      c.Size = 0;
    }
  }
}

bool TLineFileWriter::Commit() {
  if (failed_) {
    Abort();
    return false;
  }
  if (z_) {
    // The order matters: the last chunk goes in before Close, Close lets the thread finish the
    // stream and end, and only after the join may Error, Stream and the file be used here.
    if (z_->Current.Size > 0) z_->Pipe.Push(std::move(z_->Current));
    TLoadLinesResult ok;
    ok.Ok = true;
    z_->Pipe.Close(ok);
    z_->Thread.join();
    deflateEnd(&z_->Stream);
    if (!z_->Error.empty()) {
      error_ = z_->Error;
      z_.reset();
      file_.Abort();
      return false;
    }
    z_.reset();
  } else {
    file_.Write(pending_);
    pending_.clear();
  }
  // The results of the single file_.Write calls are not looked at, so this one decides whether the
  // save succeeded.
  if (!file_.Commit()) {
    error_ = file_.Error();
    return false;
  }
  return true;
}

void TLineFileWriter::Abort() {
  // The destructor comes here after a Commit too, when z_ is already gone. Otherwise Close wakes
  // the thread, which still takes what is queued but does not finish the stream. The join must
  // precede deflateEnd, which frees the state the thread works with.
  if (z_) {
    z_->Pipe.Stop();
    z_->Pipe.Close(TLoadLinesResult{});
    if (z_->Thread.joinable()) z_->Thread.join();
    deflateEnd(&z_->Stream);
    z_.reset();
  }
  pending_.clear();
  file_.Abort();
}

const std::string& TLineFileWriter::Error() const { return error_.empty() ? file_.Error() : error_; }

bool SaveExtendedVolume(const std::vector<std::string>& bodyLines, const std::string& path,
                        const std::string& headerText, std::string* error) {
  TLineFileWriter writer;
  bool ok = writer.OpenExtendedVolume(path, headerText);
  if (ok) {
    size_t count = bodyLines.size();
    // One empty line at the end is left out, and no more than one: "a", "" writes one line, while
    // "a", "", "" writes two.
    if (count > 0 && bodyLines.back().empty()) --count;
    for (size_t i = 0; i < count; ++i) writer.WriteLine(bodyLines[i]);
    ok = writer.Commit();
  }
  if (!ok && error) *error = writer.Error();
  return ok;
}

}  // namespace lodexa
