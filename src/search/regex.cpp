/*
 * Wraps PCRE2 behind TRegex: the constructor compiles once and keeps the code together with a
 * match context carrying the limits, and Search runs that pair against a match block owned by the
 * calling thread. After a failed compile both pointers stay null and Search answers false without
 * calling the engine. IsRegularExpressionValid goes through both stages, so it also reports errors
 * that appear only when matching.
 */
#include "search/regex.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

namespace lodexa {

namespace {

std::string PcreMessage(int code) {
  PCRE2_UCHAR buf[256];
  int n = pcre2_get_error_message(code, buf, sizeof buf);
  // Negative for an unknown code and also for a message that does not fit the buffer; the number
  // is then reported instead.
  if (n < 0) return "error " + std::to_string(code);
  return std::string(reinterpret_cast<const char*>(buf), size_t(n));
}

// One small match block per thread serves every expression: only whether it matched is needed.
struct MatchData {
  pcre2_match_data* md = pcre2_match_data_create(1, nullptr);
  ~MatchData() { pcre2_match_data_free(md); }
};

}  // namespace

TRegex::TRegex(std::string_view pattern, bool caseless) : pattern_(pattern) {
  // UNGREEDY swaps the quantifiers: "a+" is lazy and "a+?" greedy.
  uint32_t options = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF | PCRE2_UNGREEDY;
  if (caseless) options |= PCRE2_CASELESS;
  int err = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options, &err,
                                   &offset, nullptr);
  if (!code) {
    error_ = PcreMessage(err) + " at offset " + std::to_string(offset);
    return;
  }
  pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);  // falls back to the interpreter when JIT is unavailable
  code_ = code;
  pcre2_match_context* context = pcre2_match_context_create(nullptr);
  pcre2_set_match_limit(context, kMatchLimit);
  pcre2_set_depth_limit(context, kMatchLimit);
  pcre2_set_heap_limit(context, kHeapLimitKiB);
  context_ = context;
}

TRegex::~TRegex() {
  pcre2_match_context_free(static_cast<pcre2_match_context*>(context_));
  pcre2_code_free(static_cast<pcre2_code*>(code_));
}

bool TRegex::Search(std::string_view text, std::string* error) const {
  if (!code_) return false;
  thread_local MatchData data;
  int rc = pcre2_match(static_cast<pcre2_code*>(code_), reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0,
                       0, data.md, static_cast<pcre2_match_context*>(context_));
  // Zero is a match too: it says that the block's single offset pair was too small for the
  // pattern's groups.
  if (rc >= 0) return true;
  if (rc != PCRE2_ERROR_NOMATCH) {
    std::string message = PcreMessage(rc);
    if (OnFailure) OnFailure(text, message);
    if (error) *error = std::move(message);
  }
  return false;
}

bool IsRegularExpressionValid(std::string_view text, std::string* message) {
  TRegex re(text);
  std::string err = re.Error();
  if (re.Valid()) {
    std::string runErr;
    re.Search("test", &runErr);
    err = runErr;
    if (err.empty()) return true;
  }
  if (message) *message = "Regular expression " + std::string(text) + " is not valid.\r\n" + err;
  return false;
}

}  // namespace lodexa
