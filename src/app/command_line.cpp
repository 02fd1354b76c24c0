#include "app/command_line.h"

namespace lodexa {

namespace {

std::string WithSlash(std::string_view s) {
  std::string r;
  if (s.empty() || s[0] != '/') r.push_back('/');
  r.append(s);
  return r;
}

// The value of one argument for the switch name, or false when the argument is not that switch
// with a separator. The separator is the first "=", or the first ":" when that comes earlier.
bool MatchValueParam(std::string_view arg, std::string_view name, std::string_view& value) {
  if (!arg.empty() && arg[0] == '/') arg.remove_prefix(1);
  const size_t eq = arg.find('=');
  const size_t colon = arg.find(':');
  const size_t sep =
      (colon != std::string_view::npos && (eq == std::string_view::npos || colon < eq)) ? colon : eq;
  if (sep == std::string_view::npos || sep != name.size() || arg.substr(0, sep) != name) return false;
  value = arg.substr(sep + 1);
  return true;
}

}  // namespace

TCommandLine::TCommandLine(int argc, char** argv) {
  if (argv == nullptr) return;
  for (int i = 1; i < argc; ++i)
    if (argv[i] != nullptr) Args.emplace_back(argv[i]);
}

int TCommandLine::ParamIdx(std::string_view name) const {
  for (size_t i = 0; i < Args.size(); ++i)
    if (Args[i] == name) return static_cast<int>(i);
  const std::string slashed = WithSlash(name);
  for (size_t i = 0; i < Args.size(); ++i)
    if (WithSlash(Args[i]) == slashed) return static_cast<int>(i);
  return -1;
}

std::string TCommandLine::GetParam(std::string_view name) const {
  std::string_view value;
  for (const std::string& arg : Args)
    if (MatchValueParam(arg, name, value)) return std::string(value);
  return {};
}

bool TCommandLine::HasValueParam(std::string_view name) const {
  std::string_view value;
  for (const std::string& arg : Args)
    if (MatchValueParam(arg, name, value)) return true;
  return false;
}

}  // namespace lodexa
