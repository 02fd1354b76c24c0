/*
 * Runs a TRunMonitor against a real worker thread and checks what its Tick reports say about state
 * texts, counters and the end of a run. Each test creates a run state and a worker, starts the
 * worker, hands both to Begin, polls Tick until a report says Finished, and then joins the worker.
 * The pause test adds a dispatcher that blocks the worker, so that ticks and flag changes happen
 * at a known point.
 */
#include "app/run_monitor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "test_util.h"

namespace lodexa {
namespace {

// Holds the worker in its one synchronised call until released, so that the test sees a run that
// is certainly still going.
class HoldingDispatcher : public IRunDispatcher {
 public:
  // Good for one run only: a promise can be set once, and a second set_value throws.
  void PrepareRunCatalog(TThreadSearch&) override {
    entered.set_value();
    release.get_future().wait();
  }
  std::promise<void> entered, release;
};

// Gives up after 2000 waits of 5 ms, about ten seconds, so a stuck run fails the test instead of
// polling forever.
TMonitorReport TickUntilFinished(TRunMonitor& m) {
  for (int i = 0; i < 2000; ++i) {
    TMonitorReport r = m.Tick();
    if (r.Finished) return r;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ADD_FAILURE() << "the run did not end";
  return {};
}

class RunMonitorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // 3 << 20 bytes are exactly 3 MB; the other two files add 5 bytes, too few to change the "3.0
    // MB" text.
    test::WriteFile(dir / "a/one.txt", std::string(3 << 20, 'x'));
    test::WriteFile(dir / "a/two.txt", "12");
    test::WriteFile(dir / "b/three.log", "123");
  }
  test::TempDir dir;
};

TEST_F(RunMonitorTest, PauseTextsAndCancelReleasesThePause) {
  TRunState state;
  HoldingDispatcher dispatcher;
  TThreadSearch worker(state, &dispatcher);
  worker.PathsText = dir.Path();
  TRunMonitor monitor;
  worker.Start();
  monitor.Begin(state, worker, false);
  dispatcher.entered.get_future().wait();

  TMonitorReport r = monitor.Tick();
  EXPECT_FALSE(r.Finished);
  EXPECT_FALSE(r.StateTextChanged);
  state.SetPauseRequested(true);
  r = monitor.Tick();
  EXPECT_TRUE(r.StateTextChanged);
  EXPECT_EQ(r.StateText, "[Paused]");
  EXPECT_FALSE(monitor.Tick().StateTextChanged);  // shown once
  state.SetPauseRequested(false);
  r = monitor.Tick();
  EXPECT_EQ(r.StateText, "Seaching...");

  state.SetPauseRequested(true);
  monitor.Tick();
  state.RequestCancel();
  r = monitor.Tick();
  EXPECT_TRUE(r.PauseReleased);
  EXPECT_FALSE(state.PauseRequested());
  // The worker is still held in the dispatcher, so without this the polling below would run out.
  dispatcher.release.set_value();
  r = TickUntilFinished(monitor);
  worker.Join();
  EXPECT_LT(state.AllEntries.Count(), 6u);
}

TEST_F(RunMonitorTest, CountersGrowthAndBoldOnce) {
  TRunState state;
  TThreadSearch worker(state, nullptr);
  worker.PathsText = dir.Path();
  TRunMonitor monitor;
  worker.Start();
  monitor.Begin(state, worker, false);
  TMonitorReport last = TickUntilFinished(monitor);
  worker.Join();
  // Whatever the last tick saw, one more tick reports the final counters.
  TMonitorReport r = monitor.Tick();
  EXPECT_TRUE(r.Finished);
  EXPECT_EQ(r.FilesCount, "5");  // folders a and b, three files
  EXPECT_EQ(r.AllCount, 5u);
  EXPECT_EQ(r.ViewCount, 5u);
  EXPECT_EQ(r.TotalSizeMB, "3.0 MB");
  EXPECT_EQ(r.CandidateMB, "3.0 MB");
  EXPECT_EQ(r.QueueCount, "0");
  // The tick that first sees the end asks for bold; the next one does not repeat it.
  EXPECT_TRUE(last.TotalBold);
  EXPECT_FALSE(r.TotalBold);
  EXPECT_FALSE(r.CandidateBold);  // no contents search
  EXPECT_FALSE(r.ViewGrew);
}

}  // namespace
}  // namespace lodexa
