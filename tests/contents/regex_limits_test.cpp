// The expressions of the preview and of replace run under the search's match limits: an expression
// that backtracks without end ('(a|aa)+$' on a long line of a's ending in b) ends with a message
// that names the file, the line and the engine's reason, instead of running on or failing silently.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/prompter.h"
#include "contents/preview_html.h"
#include "contents/replace.h"
#include "search/regex.h"
#include "test_util.h"

namespace lodexa {
namespace {

using test::TempDir;

constexpr const char* kCatastrophic = "(a|aa)+$";

std::string Doomed(size_t as) { return std::string(as, 'a') + "b"; }

bool Contains(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

TEST(LineRegexLimits, TheLineExpressionGivesUpWithTheEnginesReasonAndOrdinaryOnesStillMatch) {
  TLineRegex doomed(kCatastrophic, true);
  ASSERT_TRUE(doomed.Valid());
  for (size_t as : {60u, 1000u, 20000u}) {
    SCOPED_TRACE(as);
    std::vector<std::pair<size_t, size_t>> found = {{1, 2}};
    std::string why;
    EXPECT_FALSE(doomed.FindAll(Doomed(as), found, &why));
    EXPECT_TRUE(found.empty());
    EXPECT_TRUE(Contains(why, "limit")) << why;
    // The same expression where it can match quickly, and an ordinary one on the long line.
    why.clear();
    EXPECT_TRUE(doomed.FindAll("xaaa", found, &why)) << why;
    EXPECT_EQ(found, (std::vector<std::pair<size_t, size_t>>{{1, 4}}));
    TLineRegex plain("a+?b", true);
    EXPECT_TRUE(plain.FindAll(Doomed(as), found, &why)) << why;
    EXPECT_EQ(found, (std::vector<std::pair<size_t, size_t>>{{0, as + 1}}));
    EXPECT_EQ(why, "");
  }
}

TEST(LineRegexLimits, ReplaceEndsWithAMessageAndLeavesTheFileAsItWas) {
  TempDir t;
  const std::string first = t / "first.txt", second = t / "second.txt";
  const std::string text = "aa\r\nkeep\r\n" + Doomed(5000) + "\r\n" + "aa\r\n";
  test::WriteFile(first, text);
  test::WriteFile(second, "aa\r\n");
  TScriptedPrompter prompter;
  prompter.Answers = {TPromptAnswer::Yes};
  TReplaceRequest request;
  request.Text = kCatastrophic;
  request.Replacement = "X";
  request.RegularExpression = true;
  const TReplaceOutcome o = ReplaceInFiles({first, second}, request, prompter);
  EXPECT_TRUE(o.Started);
  EXPECT_TRUE(o.Aborted);
  EXPECT_EQ(o.Counters.ChangedLines, 0);
  ASSERT_EQ(prompter.Messages.size(), 2u);
  const std::string& m = prompter.Messages[0];
  EXPECT_TRUE(Contains(m, "The regular expression (a|aa)+$ gave up on line 3 of " + first + ": ")) << m;
  EXPECT_TRUE(Contains(m, "limit")) << m;
  EXPECT_EQ(prompter.Messages[1], "No replacements were performed");
  // The file is untouched, has no backup and no hidden copy beside it; the operation ended there.
  EXPECT_EQ(test::ReadFile(first), text);
  EXPECT_EQ(test::ReadFile(second), "aa\r\n");
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(t.Path())) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"first.txt", "second.txt"}));
}

// The preview marks what it can, then ends the file's part at the line the expression gave up on,
// says so on the page and in the messages, and goes on with the next file.
TEST(LineRegexLimits, PreviewEndsTheFileAtTheLineItGaveUpOnAndSaysSo) {
  TempDir t;
  const std::string file = t / "a.txt", next = t / "b.txt";
  std::string text = "xaa\r\n";
  // Hundreds of doomed lines: each would cost the engine its whole limit.
  for (int i = 0; i < 300; ++i) text += Doomed(1000) + "\r\n";
  text += "after aa\r\n";
  test::WriteFile(file, text);
  test::WriteFile(next, "zaa\r\n");
  TPreviewSettings settings;
  settings.Text = kCatastrophic;
  settings.RegularExpression = true;
  TPreviewHost host;
  std::vector<std::string> messages;
  host.Message = [&messages](const std::string& m) { messages.push_back(m); };
  const std::string out = t / "results.html";
  const TPreviewResult r = BuildContentsPreview({file, next}, settings, host, out);
  ASSERT_TRUE(r.Written);
  EXPECT_EQ(r.Sections, 2u);
  const std::string page = test::ReadFile(out);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(Contains(messages[0], "Preview of " + file + ": the regular expression gave up on line 2 (")) << messages[0];
  EXPECT_TRUE(Contains(messages[0], "limit")) << messages[0];
  EXPECT_TRUE(Contains(page, "<span class=l>x<span class=h>aa</span></span><br>")) << page;
  EXPECT_TRUE(Contains(page, "<br><font color=red>the regular expression gave up on line 2 (")) << page;
  EXPECT_FALSE(Contains(page, "after")) << "the rest of the file is not shown";
  EXPECT_TRUE(Contains(page, "<span class=l>z<span class=h>aa</span></span><br>")) << "the next file is shown";
}

}  // namespace
}  // namespace lodexa
