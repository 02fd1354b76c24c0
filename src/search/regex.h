// Compiled regular expressions for names and paths: 8-bit, UTF, caseless, lazy quantifiers by
// default, "." not matching line breaks, JIT when available. Names that are not valid UTF-8 are
// matched as they are (invalid sequences never match a character class or a literal).
#pragma once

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
  // and returns false when the engine reports an error (e.g. a match limit).
  bool Search(std::string_view text, std::string* error = nullptr) const;

 private:
  std::string pattern_;
  std::string error_;
  void* code_ = nullptr;  // pcre2_code_8*
};

// Compiles the text and runs it once against "test". On failure fills *message (when given) with
// "Regular expression <text> is not valid." CR LF <engine error>.
bool IsRegularExpressionValid(std::string_view text, std::string* message = nullptr);

}  // namespace lodexa
