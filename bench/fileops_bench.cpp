// Copy and move through the file commands, for bench/fileops_bench.sh (not a test):
//   fileops_bench copy SOURCE_ROOT DESTINATION   every file below SOURCE_ROOT copied to DESTINATION
//                                                keeping its folders below their common path (the
//                                                "Retain structure" copy), all questions answered OK
// Prints the seconds of the copy (the file list is read before the clock starts) and the count.
#include <dirent.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "app/file_commands.h"
#include "app/prompter.h"

using namespace lodexa;

namespace {

void ListFiles(const std::string& folder, std::vector<std::string>& out) {
  DIR* d = ::opendir(folder.c_str());
  if (!d) return;
  while (dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = folder + "/" + name;
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode))
      ListFiles(path, out);
    else if (S_ISREG(st.st_mode))
      out.push_back(path);
  }
  ::closedir(d);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 || std::string(argv[1]) != "copy") {
    std::fprintf(stderr, "usage: fileops_bench copy SOURCE_ROOT DESTINATION\n");
    return 2;
  }
  std::vector<std::string> files;
  ListFiles(argv[2], files);
  TRunState state;
  TCatalogDatabase db(state.AllEntries);
  TScriptedPrompter prompter;
  prompter.DefaultAnswer = TPromptAnswer::Ok;
  TRecordingDesktopServices desktop;
  std::unique_ptr<IFileOps> ops = MakeDesktopFileOps();
  TFileCommands commands(state, db, prompter, desktop, *ops);
  const auto start = std::chrono::steady_clock::now();
  const TTransferReport report = commands.Transfer(TTransferAction::Copy, files, {}, argv[3], true);
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("copied %zu files keeping their folders in %.3f s (%zu failed)\n", files.size(), secs,
              report.Failed());
  return report.Started && report.Failed() == 0 ? 0 : 1;
}
