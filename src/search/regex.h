// Compiled regular expressions for names and paths: 8-bit, UTF, caseless, lazy quantifiers by
// default, "." not matching line breaks, JIT when available. Names that are not valid UTF-8 are
// matched as they are (invalid sequences never match a character class or a literal).
// Every match runs under a backtracking limit and a memory limit, so a pattern that backtracks
// without end on some text gives up on that text with the engine's message ("match limit
// exceeded") instead of running for minutes; such a text is neither a match nor a non-match.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace lodexa {

class TRegex {
 public:
  // Compiles; on failure Valid() is false and Error() holds the engine's message.
  explicit TRegex(std::string_view pattern, bool caseless = true);
  ~TRegex();
  TRegex(const TRegex&) = delete;
  TRegex& operator=(const TRegex&) = delete;

  bool Valid() const { return code_ != nullptr; }
  const std::string& Error() const { return error_; }
  const std::string& Pattern() const { return pattern_; }
  // True when the expression matches anywhere in the text. Thread-safe. Sets *error (when given)
  // and returns false when the engine reports an error (e.g. a match limit); OnFailure, when set,
  // hears of every such text too.
  bool Search(std::string_view text, std::string* error = nullptr) const;

  // Told of each text the engine gave up on (from any thread that searches), with its message.
  // Set before the expression is shared between threads.
  std::function<void(std::string_view text, const std::string& error)> OnFailure;

  // The backtracking and memory limits of every match (see pcre2_set_match_limit and
  // pcre2_set_heap_limit): far above what ordinary patterns need on lines of megabytes, low enough
  // that a catastrophic one ends within a fraction of a second.
  static constexpr uint32_t kMatchLimit = 10'000'000;
  static constexpr uint32_t kHeapLimitKiB = 64 * 1024;

 private:
  std::string pattern_;
  std::string error_;
  void* code_ = nullptr;  // pcre2_code_8*
  void* context_ = nullptr;  // pcre2_match_context_8*
};

// Compiles the text and runs it once against "test". On failure fills *message (when given) with
// "Regular expression <text> is not valid." CR LF <engine error>.
bool IsRegularExpressionValid(std::string_view text, std::string* message = nullptr);

}  // namespace lodexa
