// Dialogs: the test hook answers every kind, and a box asked for by a worker
// thread blocks only that thread.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/gui_testing.h"
#include "platform/platform.h"
#include "platform/test_wait.h"

namespace {

class GuiDialogs : public ::testing::Test {
protected:
  void SetUp() override {
    plat::initGui();
    plat::testing::closeAllWindows();
  }
  void TearDown() override {
    plat::setDialogHook({});
    plat::setOpenUrlHook({});
    plat::testing::closeAllWindows();
  }
};

TEST_F(GuiDialogs, HookAnswersAndSeesEveryKind) {
  std::vector<plat::DialogRequest> asked;
  plat::setDialogHook([&](const plat::DialogRequest& r) {
    asked.push_back(r);
    plat::DialogAnswer a;
    a.result = plat::ResultYes;
    a.path = r.kind == plat::DialogSaveFile ? "" : "testplans/demo1.qtp";
    a.rgb = r.kind == plat::DialogColor ? 0x00A5FF : -1;
    return a;
  });
  EXPECT_EQ(plat::messageBox("Info #0001", "Newer version", plat::MsgYesNo | plat::MsgIconInfo),
            plat::ResultYes);
  EXPECT_EQ(plat::openFileDialog("Open", "testplans/", "Test plans|*.qtp|All|*.*", 1),
            "testplans/demo1.qtp");
  EXPECT_EQ(plat::saveFileDialog("Save", "x.qtp", "Test plans|*.qtp"), ""); // cancelled
  EXPECT_EQ(plat::colorDialog(0), 0x00A5FF);

  ASSERT_EQ(asked.size(), 4u);
  EXPECT_EQ(asked[0].kind, plat::DialogMessage);
  EXPECT_EQ(asked[0].title, "Info #0001");
  EXPECT_EQ(asked[0].text, "Newer version");
  EXPECT_EQ(asked[0].flags, plat::MsgYesNo | plat::MsgIconInfo);
  EXPECT_EQ(asked[1].kind, plat::DialogOpenFile);
  EXPECT_EQ(asked[1].filter, "Test plans|*.qtp|All|*.*");
  EXPECT_EQ(asked[1].filterIndex, 1);
  EXPECT_EQ(asked[1].defaultFile, "testplans/");
  EXPECT_EQ(asked[2].kind, plat::DialogSaveFile);
  EXPECT_EQ(asked[3].kind, plat::DialogColor);
}

TEST_F(GuiDialogs, HookIsCalledOnTheAskingWorkerThread) {
  std::atomic<bool> hookOnGui{true};
  plat::setDialogHook([&](const plat::DialogRequest&) {
    hookOnGui = plat::onGuiThread();
    return plat::DialogAnswer{};
  });
  int result = 0;
  std::thread t([&] { result = plat::messageBox("Error", "from a worker", plat::MsgIconError); });
  t.join(); // no GUI pass is needed to answer it
  EXPECT_EQ(result, plat::ResultOk);
  EXPECT_FALSE(hookOnGui);
}

TEST_F(GuiDialogs, WorkersBoxBlocksOnlyTheWorkerWhileTheMainLoopRuns) {
  ASSERT_EQ(plat::openWindow(1, 0, 0, 300, 200, "Main", plat::WinNormal), 1);
  ASSERT_EQ(plat::createButton(10, 10, 10, 80, 20, "Go"), 10);
  plat::testing::clearEvents();

  auto result = std::make_shared<std::atomic<int>>(0); // outlives a worker left waiting
  std::thread worker([result] {
    *result = plat::messageBox("Info", "Connection lost", plat::MsgYesNo | plat::MsgIconWarning);
  });
  // The GUI thread goes on passing through its loop while the box is up:
  // the box appears, and a click in the main window still comes through.
  if (!velk_test::WaitUntil([] { return !plat::testing::openMessageBoxText().empty(); },
                            [] { plat::waitEvent(1); })) {
    worker.detach();
    FAIL() << "the worker's box never opened";
  }
  EXPECT_EQ(plat::testing::openMessageBoxText(), "Connection lost");
  EXPECT_EQ(result->load(), 0); // the worker is still waiting

  // The click, then every event it queued.
  std::vector<int> seen;
  auto take = [&seen](const plat::Event& e) {
    if (e.kind == plat::EventControl) {
      seen.push_back(e.control);
    }
  };
  plat::testing::clickControl(10);
  EXPECT_TRUE(velk_test::WaitUntil([&] { return !seen.empty(); }, [&] { take(plat::waitEvent(1)); }))
      << "the click never came through";
  plat::testing::settle();
  for (plat::Event e = plat::waitEvent(0); e.kind != plat::EventNone; e = plat::waitEvent(0)) {
    take(e);
  }
  EXPECT_EQ(seen, std::vector<int>{10});
  EXPECT_EQ(result->load(), 0);

  ASSERT_TRUE(plat::testing::answerMessageBox(plat::ResultYes));
  worker.join();
  EXPECT_EQ(result->load(), plat::ResultYes);
  EXPECT_TRUE(plat::testing::openMessageBoxText().empty());
}

TEST_F(GuiDialogs, BoxOnTheGuiThreadWaitsAndLeavesItsChildWindowActive) {
  ASSERT_EQ(plat::openWindow(1, 0, 0, 500, 500, "Main", plat::WinNormal), 1);
  ASSERT_EQ(plat::openWindow(5, 0, 0, 445, 500, "Display Colours", plat::WinTitleBar), 5);
  plat::testing::activate(5);
  plat::testing::clearEvents();
  // Work posted from another thread runs inside the box's own loop (the box
  // is up by then) and answers it.
  std::string shown;
  std::thread([&] {
    plat::runOnGuiThread(
        [&] {
          shown = plat::testing::openMessageBoxText();
          plat::testing::answerMessageBox(plat::ResultNo);
        },
        false);
  }).join();
  EXPECT_EQ(plat::messageBox("Question", "Overwrite?", plat::MsgYesNo), plat::ResultNo);
  EXPECT_EQ(shown, "Overwrite?");
  plat::testing::settle();
  // The box took activation from window 5 for a while; its loop must not
  // take that for the user clicking elsewhere.
  for (plat::Event e = plat::waitEvent(0); e.kind != plat::EventNone; e = plat::waitEvent(0)) {
    EXPECT_NE(e.kind, plat::EventDeactivated);
  }
  EXPECT_EQ(plat::activeWindow(), 5);
}

// A watcher with a period runs in every loop of the GUI thread, also in
// those that hand the program no event for as long as they run: a message
// box's and a file dialog's own loops, a pause inside a pass, a long idle
// wait.  In each, the watcher sees what is open and ends the loop itself on
// its second look; were it never run there, `rescue` would end the loop
// (after a bound, from another thread) and the check would fail.
TEST_F(GuiDialogs, AWatcherWithAPeriodRunsInEveryLoopBoxesIncluded) {
  ASSERT_EQ(plat::openWindow(1, 0, 0, 300, 200, "Main", plat::WinNormal), 1);
  plat::testing::clearEvents();
  struct Loop {
    const char* name;
    std::function<void()> run;  // the loop; returns once it is ended
    std::function<void()> end;  // what ends it, as the watcher or the rescue does it
    std::function<std::string()> seen; // what the watcher reads while it runs
  };
  const Loop loops[] = {
      {"message box on the GUI thread",
       [] { plat::messageBox("Warning #0071", "JOT310 holds no calibration", plat::MsgOk | plat::MsgIconWarning); },
       [] { plat::testing::answerMessageBox(plat::ResultOk); },
       [] { return plat::testing::openMessageBoxTitle() + " " + plat::testing::openMessageBoxText(); }},
      {"file dialog", [] { plat::openFileDialog("Open", "", "All|*.*"); },
       [] { plat::testing::answerFileDialog(""); },
       [] { return plat::testing::openFileDialogChosenFilter(); }},
      {"pause inside a pass", [] { plat::delayKeepingEvents(600000); }, [] { plat::testing::requestClose(1); },
       [] { return std::string("pausing"); }},
      {"idle wait",
       [] {
         while (plat::waitEvent(600000).kind != plat::EventClose) {
         }
       },
       [] { plat::testing::requestClose(1); },
       [] { return std::string("waiting"); }},
  };
  const std::string expected[] = {"Warning #0071 JOT310 holds no calibration", "All", "pausing", "waiting"};
  for (std::size_t k = 0; k < std::size(loops); ++k) {
    const Loop& loop = loops[k];
    SCOPED_TRACE(loop.name);
    struct {
      std::mutex m;
      std::condition_variable cv;
      bool over = false;
    } state;
    int looks = 0;
    bool inLoop = false, endedByWatcher = false;
    std::vector<std::string> seen;
    plat::testing::setEventWatcher(
        [&] {
          if (!inLoop || endedByWatcher) {
            return;
          }
          seen.push_back(loop.seen());
          if (++looks == 2) {
            endedByWatcher = true;
            loop.end();
          }
        },
        20);
    plat::testing::settle();
    plat::testing::clearEvents();
    std::thread rescue([&] {
      std::unique_lock<std::mutex> lock(state.m);
      if (!state.cv.wait_for(lock, std::chrono::seconds(30), [&] { return state.over; })) {
        plat::runOnGuiThread(loop.end, false);
      }
    });
    inLoop = true;
    loop.run();
    inLoop = false;
    {
      std::lock_guard<std::mutex> lock(state.m);
      state.over = true;
    }
    state.cv.notify_all();
    rescue.join();
    plat::testing::setEventWatcher({});
    EXPECT_TRUE(endedByWatcher);
    EXPECT_EQ(seen, std::vector<std::string>(2, expected[k]));
    plat::testing::clearEvents();
  }
}

TEST_F(GuiDialogs, FileDialogShowsEachFilterAsWritten) {
  struct Case {
    const char* filter;
    int index;
    std::vector<std::string> shown;
  } cases[] = {
      {"Test (*.qtp)|*.qtp|All files (*.*)|*.*", 0, {"Test (*.qtp)", "All files (*.*)"}},
      {"JPG (*.jpg)|*.jpg|PNG (*.png)|*.png|All files (*.*)|*.*", 1,
       {"JPG (*.jpg)", "PNG (*.png)", "All files (*.*)"}},
      {"CSV|*.csv;*.txt", 0, {"CSV"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    std::vector<std::string> shown;
    std::string chosen;
    // Posted from another thread, the check runs inside the dialog's own
    // loop, reads what the user sees and cancels.
    std::thread([&] {
      plat::runOnGuiThread(
          [&] {
            shown = plat::testing::openFileDialogFilters();
            chosen = plat::testing::openFileDialogChosenFilter();
            plat::testing::answerFileDialog("");
          },
          false);
    }).join();
    EXPECT_EQ(plat::openFileDialog("Please choose a file to open", "*.qtp", c.filter, c.index), "");
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(chosen, c.shown[c.index]);
  }
}

TEST_F(GuiDialogs, OpenUrlGoesThroughItsHook) {
  std::vector<std::string> urls;
  plat::setOpenUrlHook([&](const std::string& u) { urls.push_back(u); });
  EXPECT_TRUE(plat::openUrl("https://example.invalid/software"));
  EXPECT_EQ(urls, std::vector<std::string>{"https://example.invalid/software"});
}

} // namespace
