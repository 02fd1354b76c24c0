#include "contents/thread_search_contents.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <chrono>
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <vector>

#include "base/text.h"
#include "search/disk_query.h"

namespace lodexa {

namespace {

struct Candidate {
  TFileEntryX* Entry = nullptr;
  bool Match = false;
  int64_t Size = 0;
  std::string Message;
  bool Error = false;  // the message tells of a failure, not a note
};

// Candidates travel in batches: one hand-over and one completion per batch keeps the threads busy
// matching instead of waking each other for every small file.
struct Batch {
  std::vector<Candidate> Items;
  bool Done = false;
};

constexpr size_t kBatchSize = 64;

// What one matching thread keeps between candidates.
struct TMatcherThread {
  explicit TMatcherThread(const TContentsOptions& options) : Matcher(options) {}
  ~TMatcherThread() {
    if (DirFd >= 0) close(DirFd);
  }
  TContentMatcher Matcher;
  const std::string* DirPath = nullptr;
  int DirFd = -1;
  std::string Name;
};
constexpr size_t kMaxBatchesPerThread = 64;

}  // namespace

TThreadSearchContents::TThreadSearchContents(TRunState& state) : state_(state) {}

TThreadSearchContents::~TThreadSearchContents() { Join(); }

std::string TThreadSearchContents::CurrentFile() const {
  const TFileEntryX* e = currentEntry_.load(std::memory_order_relaxed);
  return e ? FullPath(*e) : std::string();
}

void TThreadSearchContents::Start() {
  running_ = true;
  thread_ = std::thread([this] { Body(); });
}

void TThreadSearchContents::Join() {
  if (thread_.joinable()) thread_.join();
}

void TThreadSearchContents::Run() {
  running_ = true;
  Body();
}

void TThreadSearchContents::Body() {
  BytesExamined = 0;
  TRunState& s = state_;
  if (Trim(Text).empty()) {
    running_.store(false, std::memory_order_release);
    s.WakeWatcher();
    return;
  }
  TContentsOptions options;
  options.Text = Text;
  options.Regex = Regex.get();
  options.CaseSensitive = CaseSensitive;
  options.WholeWords = WholeWords;
  options.SearchBinary = SearchBinary;
  options.Cancel = &s.CancelRequested;

  // Work one candidate: existence, extraction, matching. Runs on any matching thread. Files are
  // opened relative to their folder, kept open while the candidates stay in it.
  auto notFound = [](const TFileEntryX& e) {
    return "Could not find file " + FullPath(e) + ". Probable non-ansi filename";
  };
  auto work = [&](Candidate& c, TMatcherThread& t) {
    TFileEntryX& e = *c.Entry;
    if (e.PathPtr != t.DirPath) {
      if (t.DirFd >= 0) close(t.DirFd);
      t.DirPath = e.PathPtr;
      t.DirFd = open(e.Path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    t.Name.assign(e.Filename());
    // The walk may have left this file's size and times to be read here.
    const bool pending = (e.Attributes & kAttrStatPending) != 0;
    // A regular file of this run's queries was listed as one a moment ago (the walk gives the
    // archive attribute to regular files only); anything else is looked at before it is opened:
    // opening a FIFO or a device for reading can block or act.
    const bool fromWalk = pending || (SizesSeenByWalk && (e.Attributes & kAttrArchive) != 0);
    if (!fromWalk) {
      struct stat pre;
      const int r = t.DirFd >= 0 ? fstatat(t.DirFd, t.Name.c_str(), &pre, AT_SYMLINK_NOFOLLOW)
                                 : lstat(FullPath(e).c_str(), &pre);
      if (r != 0) {
        if (errno == ENOENT || errno == ENOTDIR) c.Message = notFound(e);
        return;
      }
      if (!S_ISREG(pre.st_mode)) return;
    }
    int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW;
    int fd = t.DirFd >= 0 ? openat(t.DirFd, t.Name.c_str(), flags) : open(FullPath(e).c_str(), flags);
    if (fd < 0) {
      const int error = errno;
      if (pending) FillPendingStat(e, -1, t.DirFd, t.DirFd >= 0 ? t.Name.c_str() : FullPath(e).c_str());
      if (error == ENOENT || error == ENOTDIR) {
        c.Message = notFound(e);
      } else if (error != ELOOP) {  // a link swapped in since the walk is not followed
        c.Message = "Could not read file " + FullPath(e) + ": " + std::strerror(error);
        c.Error = true;
      }
      return;
    }
    // Candidates of this run's walk are regular files whose size was just taken: the matcher's
    // first read confirms it, so no fstat is needed for them.
    bool seen = SizesSeenByWalk && !e.IsDirectory() && !pending;
    // A file the walk only listed gets its size from the matcher's first read and its times and
    // mode only when it matches: one system call fewer for every file without the text.
    bool deferred = pending && !UseLineReaders;
    struct stat st {};
    if (pending && !deferred) {
      if (!FillPendingStat(e, fd, -1, nullptr)) {
        close(fd);
        return;
      }
      st.st_mode = S_IFREG;
      st.st_size = e.Size;
    } else if (!pending && !seen && (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode))) {
      close(fd);
      return;
    }
    currentEntry_.store(&e, std::memory_order_relaxed);
    std::string path = FullPath(e);
    std::string target = path;
    if (ExtractText) {
      try {
        target = ExtractText(path);
      } catch (const std::exception& x) {
        target.clear();
        c.Message = x.what();
        c.Error = true;
      } catch (...) {
        target.clear();
      }
      if (target != path) {
        if (deferred) {  // the document's own size and times: the text searched is another file's
          deferred = false;
          if (!FillPendingStat(e, fd, -1, nullptr)) {
            close(fd);
            return;
          }
        }
        close(fd);
        seen = false;
        fd = target.empty() ? -1 : open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (fd < 0) return;
        if (fstat(fd, &st) != 0) {
          close(fd);
          return;
        }
      }
    }
    TFileCheck r;
    std::string referenceProblem;
    if (UseLineReaders) {
      if (seen && fstat(fd, &st) != 0) st.st_size = 0;
      c.Size = st.st_size;
      r = CheckFileReference(target, options, &referenceProblem);
    } else if (seen) {
      int64_t size = 0;
      r = t.Matcher.CheckOpenSeen(fd, target, e.Size, size);
      c.Size = size;
    } else if (deferred) {
      int64_t size = 0;
      r = t.Matcher.CheckOpenUnsized(fd, target, size);
      c.Size = size;
      if (r == TFileCheck::Match) {
        if (FillPendingStat(e, fd, -1, nullptr))
          c.Size = e.Size;
        else
          r = TFileCheck::NoMatch;  // no longer a regular file, or gone
      }
    } else {
      c.Size = st.st_size;
      r = S_ISREG(st.st_mode) ? t.Matcher.CheckOpen(fd, target, c.Size) : TFileCheck::NoMatch;
    }
    BytesExamined.fetch_add(uint64_t(std::max<int64_t>(0, c.Size)), std::memory_order_relaxed);
    close(fd);
    if (r == TFileCheck::SkippedBinary) c.Message = "skipping binary file: " + target;
    if (r == TFileCheck::Failed) {
      c.Message = UseLineReaders ? referenceProblem : t.Matcher.Problem();
      c.Error = true;
    }
    c.Match = r == TFileCheck::Match;
  };
  auto workBatch = [&](Batch& b, TMatcherThread& t) {
    for (Candidate& c : b.Items) {
      s.WaitWhilePaused();
      if (s.Cancelled()) return;
      work(c, t);
    }
  };

  int threads = Threads > 0 ? Threads : int(std::max(1u, std::thread::hardware_concurrency()));

  // Commits a worked batch: messages, counters and the view, in queue order.
  auto commit = [&](Batch& b) {
    for (Candidate& c : b.Items) {
      if (c.Error)
        s.AddError(c.Message);
      else if (!c.Message.empty())
        s.MessageList.Add(c.Message);
      if (c.Match) {
        s.SearchTotalBytes.fetch_add(c.Size, std::memory_order_relaxed);
        c.Entry->SetAux(kAuxContentsMatch);
        s.ViewEntries.Append(c.Entry);
      }
    }
  };
  std::vector<TFileEntryX*> taken;
  auto takeBatch = [&](Batch& b, size_t max) {
    taken.clear();
    s.ContentsQueue.PopFront(taken, max);
    b.Items.reserve(taken.size());
    for (TFileEntryX* e : taken) b.Items.push_back(Candidate{e});
  };
  // How long a thread with nothing to do sleeps before it looks again; the producer's end and a
  // cancel wake it sooner.
  constexpr auto kIdleWait = std::chrono::milliseconds(5);

  if (threads <= 1) {
    TMatcherThread matcher(options);
    for (;;) {
      if (s.Cancelled()) break;
      s.WaitWhilePaused();
      // Read before the queue: a producer that had finished before the look at the queue can
      // add nothing more.
      const bool producerDone = !s.SearchRunning.load(std::memory_order_acquire);
      Batch b;
      takeBatch(b, kBatchSize);
      if (b.Items.empty()) {
        if (producerDone) break;
        s.ContentsQueue.WaitForItems(kIdleWait);
        continue;
      }
      workBatch(b, matcher);
      if (s.Cancelled()) break;
      commit(b);
    }
    running_.store(false, std::memory_order_release);
    s.WakeWatcher();
    return;
  }

  // The matching threads take their batches from the queue themselves, so no hand-over stands
  // between the walk and them. A batch enters `inFlight` in queue order when it is taken (under
  // `mu`), and this thread commits the front batches as they are done. While a slow batch at the
  // front holds the commit back, the others go on until `maxInFlight` candidates wait.
  std::mutex mu;
  std::condition_variable doneCv, roomCv;
  std::deque<std::unique_ptr<Batch>> inFlight;
  size_t inFlightItems = 0;
  int live = threads;
  const size_t maxInFlight = size_t(threads) * kBatchSize * kMaxBatchesPerThread;
  std::vector<std::thread> pool;
  // Each thread builds its matcher (in parallel) when it takes its first batch, so that a run
  // with few candidates does not wait for matchers nobody uses, but leaves it here: freeing the
  // large read buffers while the other threads run costs every core a TLB flush; after the join
  // it costs little.
  std::vector<std::unique_ptr<TMatcherThread>> matchers(static_cast<size_t>(threads));
  for (int i = 0; i < threads; ++i) {
    pool.emplace_back([&, i] {
      for (;;) {
        if (s.Cancelled()) break;
        s.WaitWhilePaused();
        const bool producerDone = !s.SearchRunning.load(std::memory_order_acquire);
        Batch* batch = nullptr;
        {
          std::unique_lock<std::mutex> l(mu);
          roomCv.wait(l, [&] { return inFlightItems < maxInFlight || s.Cancelled(); });
          if (s.Cancelled()) break;
          // A fair share of what is queued, so that the last candidates of a run spread over
          // every thread; whole batches while the queue is long.
          const size_t queued = s.ContentsQueue.Count();
          const size_t share = std::clamp<size_t>(queued / size_t(threads), 1, kBatchSize);
          auto b = std::make_unique<Batch>();
          takeBatch(*b, share);
          if (!b->Items.empty()) {
            batch = b.get();
            inFlightItems += b->Items.size();
            inFlight.push_back(std::move(b));
          }
        }
        if (!batch) {
          if (producerDone) break;
          s.ContentsQueue.WaitForItems(kIdleWait);
          continue;
        }
        if (!matchers[size_t(i)]) matchers[size_t(i)] = std::make_unique<TMatcherThread>(options);
        workBatch(*batch, *matchers[size_t(i)]);
        bool front;
        {
          std::lock_guard<std::mutex> g(mu);
          batch->Done = true;
          front = inFlight.front().get() == batch;
        }
        if (front) doneCv.notify_one();
      }
      {
        std::lock_guard<std::mutex> g(mu);
        --live;
      }
      doneCv.notify_one();
      roomCv.notify_all();
    });
  }

  for (;;) {
    std::unique_ptr<Batch> front;
    {
      std::unique_lock<std::mutex> l(mu);
      doneCv.wait(l, [&] { return (!inFlight.empty() && inFlight.front()->Done) || live == 0; });
      if (inFlight.empty() || !inFlight.front()->Done) break;  // every thread has ended
      front = std::move(inFlight.front());
      inFlight.pop_front();
      inFlightItems -= front->Items.size();
    }
    roomCv.notify_one();
    if (s.Cancelled()) continue;  // dropped; the threads end at their next candidate
    commit(*front);
  }
  if (s.Cancelled()) {
    roomCv.notify_all();
    s.ContentsQueue.WakeWaiters();
  }
  for (std::thread& t : pool) t.join();
  running_.store(false, std::memory_order_release);
  s.WakeWatcher();
}

}  // namespace lodexa
