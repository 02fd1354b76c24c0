// Command-line access in the program's switch style: "name", "/name", "name=value",
// "/name:value". Names are case-sensitive.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lodexa {

class TCommandLine {
 public:
  TCommandLine() = default;
  explicit TCommandLine(std::vector<std::string> args) : Args(std::move(args)) {}
  TCommandLine(int argc, char** argv);  // argv[0] is dropped

  // Index of the first argument equal to name; failing that, both sides get a leading "/" when
  // they lack one and are compared again; -1 when nothing matches.
  int ParamIdx(std::string_view name) const;
  bool IsParam(std::string_view name) const { return ParamIdx(name) != -1; }
  // The value of "name=value" or "name:value" (optional leading "/"); the separator is the first
  // "=", or the first ":" when it comes before the first "=". Empty when no argument matches.
  std::string GetParam(std::string_view name) const;
  // True when some argument carries that switch with a separator (even with an empty value).
  bool HasValueParam(std::string_view name) const;

  std::vector<std::string> Args;
};

}  // namespace lodexa
