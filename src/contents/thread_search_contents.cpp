#include "contents/thread_search_contents.h"

#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <vector>

#include "base/text.h"

namespace lodexa {

namespace {

struct Job {
  TFileEntryX* Entry = nullptr;
  std::string Path;
  bool Done = false;
  bool Match = false;
  int64_t Size = 0;
  std::string Message;
};

constexpr size_t kMaxInFlightPerThread = 8;

}  // namespace

TThreadSearchContents::TThreadSearchContents(TRunState& state) : state_(state) {}

TThreadSearchContents::~TThreadSearchContents() { Join(); }

std::string TThreadSearchContents::CurrentFile() const {
  std::lock_guard<std::mutex> g(currentMu_);
  return currentFile_;
}

void TThreadSearchContents::SetCurrentFile(const std::string& path) {
  std::lock_guard<std::mutex> g(currentMu_);
  currentFile_ = path;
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
    return;
  }
  TContentsOptions options;
  options.Text = Text;
  options.Regex = Regex.get();
  options.CaseSensitive = CaseSensitive;
  options.WholeWords = WholeWords;
  options.SearchBinary = SearchBinary;

  // Work one candidate: existence, extraction, matching. Runs on any matching thread.
  auto work = [&](Job& job, TContentMatcher& matcher) {
    struct stat st;
    if (stat(job.Path.c_str(), &st) != 0) {
      job.Message = "Could not find file " + job.Path + ". Probable non-ansi filename";
      return;
    }
    if (S_ISDIR(st.st_mode)) return;
    std::string target = job.Path;
    if (ExtractText) {
      try {
        target = ExtractText(job.Path);
      } catch (...) {
        target.clear();
      }
      if (target.empty()) return;
      if (target != job.Path && stat(target.c_str(), &st) != 0) return;
    }
    job.Size = st.st_size;
    BytesExamined.fetch_add(uint64_t(std::max<int64_t>(0, job.Size)), std::memory_order_relaxed);
    SetCurrentFile(target);
    TFileCheck r = UseLineReaders ? CheckFileReference(target, options) : matcher.Check(target);
    if (r == TFileCheck::SkippedBinary) job.Message = "skipping binary file: " + target;
    job.Match = r == TFileCheck::Match;
  };

  int threads = Threads > 0 ? Threads : int(std::max(1u, std::thread::hardware_concurrency()));
  std::mutex mu;
  std::condition_variable workCv, doneCv;
  std::deque<Job*> pending;  // waiting for a matching thread
  bool stop = false;
  std::vector<std::thread> pool;
  if (threads > 1) {
    for (int i = 0; i < threads; ++i) {
      pool.emplace_back([&] {
        TContentMatcher matcher(options);
        for (;;) {
          Job* job;
          {
            std::unique_lock<std::mutex> l(mu);
            workCv.wait(l, [&] { return stop || !pending.empty(); });
            if (stop) return;
            job = pending.front();
            pending.pop_front();
          }
          s.WaitWhilePaused();
          if (!s.Cancelled()) work(*job, matcher);
          {
            std::lock_guard<std::mutex> g(mu);
            job->Done = true;
          }
          doneCv.notify_one();
        }
      });
    }
  }
  TContentMatcher inlineMatcher(options);

  // Candidates in queue order; the front is shown (or dropped) first.
  std::deque<std::unique_ptr<Job>> inFlight;
  const size_t maxInFlight = threads > 1 ? size_t(threads) * kMaxInFlightPerThread : 1;
  auto commitDone = [&] {
    for (;;) {
      Job* front;
      {
        std::lock_guard<std::mutex> g(mu);
        if (inFlight.empty() || !inFlight.front()->Done) return;
        front = inFlight.front().get();
      }
      if (s.Cancelled()) return;
      if (!front->Message.empty()) s.MessageList.Add(front->Message);
      if (front->Match) {
        s.SearchTotalBytes.fetch_add(front->Size, std::memory_order_relaxed);
        front->Entry->SetAux(kAuxContentsMatch);
        s.ViewEntries.Append(front->Entry);
      }
      std::lock_guard<std::mutex> g(mu);
      inFlight.pop_front();
    }
  };

  for (;;) {
    if (s.Cancelled()) break;
    s.WaitWhilePaused();
    bool producerDone = !s.SearchRunning.load(std::memory_order_acquire);
    bool took = false;
    while (inFlight.size() < maxInFlight) {
      TFileEntryX* e;
      if (!s.ContentsQueue.PopFront(e)) break;
      if (s.Cancelled()) break;  // the entry just taken is dropped
      took = true;
      auto job = std::make_unique<Job>();
      job->Entry = e;
      job->Path = FullPath(*e);
      Job* raw = job.get();
      if (threads > 1) {
        std::lock_guard<std::mutex> g(mu);
        inFlight.push_back(std::move(job));
        pending.push_back(raw);
      } else {
        work(*raw, inlineMatcher);
        raw->Done = true;
        inFlight.push_back(std::move(job));
      }
      if (threads > 1) workCv.notify_one();
    }
    commitDone();
    if (s.Cancelled()) break;
    bool idle;
    {
      std::lock_guard<std::mutex> g(mu);
      idle = inFlight.empty();
    }
    if (idle && producerDone && s.ContentsQueue.Count() == 0) {
      // The producer had finished before this look at the queue: nothing more can come.
      break;
    }
    if (!took) {
      std::unique_lock<std::mutex> l(mu);
      doneCv.wait_for(l, std::chrono::milliseconds(2),
                      [&] { return !inFlight.empty() && inFlight.front()->Done; });
    }
  }

  {
    std::lock_guard<std::mutex> g(mu);
    stop = true;
  }
  workCv.notify_all();
  for (std::thread& t : pool) t.join();
  running_.store(false, std::memory_order_release);
}

}  // namespace lodexa
