// The window's automation output: started with an output path ("outputfile", "output" or "o"), the
// first disk search's view goes to a results file (and, with a contents text, the content preview to
// a contents file; with "qa" the command line to a parameters file); then the window closes with
// "qa" or "exit", unless "do_not_terminate" is given.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/results_output.h"
#include "contents/preview_html.h"
#include "search/entries.h"

namespace lodexa {

class TCommandLine;

struct TAutomation {
  bool Active = false;
  TAutomationPaths Paths;
  bool Qa = false;
  bool Exit = false;
  bool DoNotTerminate = false;
  std::string CommandLine;  // the arguments as given, joined by blanks

  // From the start-up arguments; `error` set when an output path was given that cannot be written.
  static TAutomation FromCommandLine(const TCommandLine& cmd, const std::vector<std::string>& args,
                                     const std::string& startFolder, std::string& error);
  bool CloseAfterwards() const { return !DoNotTerminate && (Qa || Exit); }

  // Writes the files for the view of the run that ended; the output path is then forgotten. False
  // with `error` when a file could not be written (the ones before it are written).
  bool WriteOutput(const TEntryRefList& view, const TPreviewSettings& contents, const TPreviewHost& host,
                   std::string& error);
};

}  // namespace lodexa
