// The contents run: takes the candidates the search run queues, decides for each whether it
// contains the text, and shows the ones that do — in the order they were queued, whatever the
// number of threads matching them.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "contents/text_search.h"
#include "search/run_state.h"

namespace lodexa {

class TThreadSearchContents {
 public:
  explicit TThreadSearchContents(TRunState& state);
  ~TThreadSearchContents();

  // Set before Start().
  std::string Text;
  std::unique_ptr<TRegex> Regex;
  bool CaseSensitive = false;
  bool WholeWords = false;
  bool SearchBinary = false;
  int Threads = 0;              // matching threads; 0 = one per core
  bool UseLineReaders = false;  // match with the line readers themselves (slower; same answers)
  // The candidates come from a disk walk of this run, which took their sizes a moment ago (the
  // matcher then needs no fstat for a file that still has that size). Off for candidates from
  // memory (refine runs over older results and catalogs).
  bool SizesSeenByWalk = false;
  // The file whose text is searched for a candidate (documents become text files); empty skips it.
  std::function<std::string(const std::string&)> ExtractText;

  std::atomic<uint64_t> BytesExamined{0};
  std::string CurrentFile() const;
  bool Running() const { return running_.load(std::memory_order_acquire); }

  void Start();
  void Join();
  // The whole run on the calling thread.
  void Run();

 private:
  void Body();

  TRunState& state_;
  std::thread thread_;
  std::atomic<bool> running_{false};
  std::atomic<const TFileEntryX*> currentEntry_{nullptr};  // the candidate being searched
};

}  // namespace lodexa
