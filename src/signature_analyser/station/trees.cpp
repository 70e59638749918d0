// The TestTree (every component with its pins, each with a status image)
// and the Bad TestTree (the pins found "Bad"), brought up to date with the
// plan.  The trees are walked beside the plan item by item: an item that
// already holds the right text and depth stays as it is (with its image and
// expansion, so the components the user opened stay open), and only an item
// that differs is replaced at its index.  Items after the plan's last one
// are removed, so a tree never lists pins that are gone.
#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "app/app.h"
#include "app/settings/settings_keys.h"
#include "platform/platform.h"
#include "signature_analyser/plans/plans.h"
#include "signature_analyser/station/window.h"

namespace {

constexpr int kImageGood = 2237, kImageBad = 2238, kImageNoSignature = 2239;
constexpr int kImageNoTest = 2240, kImageUntested = 2241, kImageTitle = 2242;
constexpr int kTitleData = 2;
constexpr int kUnknown = -1;

struct Item {
  std::string text;
  int depth = 0;
  int data = 0;
};

// One tree control and the images the program last gave its items (so that
// an unchanged image is not set again on every refresh).  Texts, depths and
// rows are read from the tree itself; when its item count no longer matches
// the image list (another command cleared it), every image counts as
// unknown.
class TreeMirror {
public:
  explicit TreeMirror(int control) : control_(control) {}

  void reconcile(const std::vector<Item>& want) {
    if (plat::countItems(control_) != static_cast<int>(images_.size())) {
      images_.assign(static_cast<std::size_t>(plat::countItems(control_)), kUnknown);
    }
    for (std::size_t i = 0; i < want.size(); ++i) {
      const int at = static_cast<int>(i);
      const int count = plat::countItems(control_);
      if (at < count && plat::itemText(control_, at) == want[i].text &&
          plat::itemLevel(control_, at) == want[i].depth) {
        // Kept as it is; only a row that moved under an unchanged text is
        // brought up to date, so a selection never leads to a wrong row.
        if (plat::itemData(control_, at) != want[i].data) plat::setItemData(control_, at, want[i].data);
        continue;
      }
      if (at < count) remove(at);
      plat::addItem(control_, at, want[i].text, want[i].depth);
      plat::setItemData(control_, at, want[i].data);
      images_.insert(images_.begin() + at, 0);
    }
    // From the end backwards: every item removed is then the last one, so
    // no subtree goes with it.
    for (int i = plat::countItems(control_); i-- > static_cast<int>(want.size());) remove(i);
  }
  void setImage(std::size_t i, int image) {
    if (i < images_.size() && images_[i] != image) {
      images_[i] = image;
      plat::setItemImage(control_, static_cast<int>(i), image);
    }
  }
  std::size_t size() const { return images_.size(); }
  int data(std::size_t i) const { return plat::itemData(control_, static_cast<int>(i)); }

private:
  // Removes item i, which takes the deeper items that follow it along.
  void remove(int i) {
    const int count = plat::countItems(control_);
    int end = i + 1;
    while (end < count && plat::itemLevel(control_, end) > plat::itemLevel(control_, i)) ++end;
    plat::removeItem(control_, i);
    images_.erase(images_.begin() + i, images_.begin() + std::min<int>(end, static_cast<int>(images_.size())));
  }

  int control_;
  std::vector<int> images_;
};

TreeMirror g_testTree(kOrmTestTree);
TreeMirror g_badTree(kOrmBadTree);

std::string userSuffix(int row) {
  const std::string user = ORM_TestPlan.field(row, kOrmFieldUserText);
  return user.empty() ? "" : "  " + user;
}

std::string workingFolder() {
  std::error_code ec;
  return std::filesystem::current_path(ec).string();
}

void treeColours(int tree) {
  if (plat::getColor(tree, plat::ColorFront) != ColourWhite) plat::setColor(tree, plat::ColorFront, ColourWhite);
  if (plat::getColor(tree, plat::ColorBack) != ColourBlack) plat::setColor(tree, plat::ColorBack, ColourBlack);
}

int statusImage(const std::string& status) {
  if (status == "Good") return kImageGood;
  if (status == "Bad") return kImageBad;
  if (status == "Untested") return kImageUntested;
  if (status == "NoTest") return kImageNoTest;
  return 0;
}

// The counts of one component's pins, and the image they give it.
struct Group {
  std::size_t head = 0; // 0: none yet
  int good = 0, bad = 0, untested = 0, noTest = 0, noSignature = 0;
  int image() const {
    if (noSignature > 0) return kImageNoSignature;
    if (untested > 0) return kImageUntested;
    if (bad > 0) return kImageBad;
    return kImageGood;
  }
};

void closeGroup(const Group& g) {
  if (g.head != 0) g_testTree.setImage(g.head, g.image());
}

void selectCurrentRecord() {
  const int selected = plat::getState(kOrmTestTree);
  if (selected >= 0 && plat::itemData(kOrmTestTree, selected) == ORM_CurrentRecord) return;
  for (std::size_t i = g_testTree.size(); i-- > 1;) {
    if (g_testTree.data(i) == ORM_CurrentRecord) {
      plat::setState(kOrmTestTree, static_cast<int>(i));
      return;
    }
  }
}

void statusImages() {
  const int last = ORM_TestPlan.lastRow();
  Group group;
  std::string previous = "...";
  for (std::size_t i = 1; i < g_testTree.size(); ++i) {
    const int row = std::min(g_testTree.data(i), last);
    const std::string component = ORM_TestPlan.field(row, kOrmFieldComponent);
    if (component != previous) {
      previous = component;
      closeGroup(group);
      group = Group{};
      group.head = i;
      continue;
    }
    if (ORM_TestPlan.field(row, kOrmFieldSignature) != "Yes") {
      g_testTree.setImage(i, kImageNoSignature);
      ++group.noSignature;
      continue;
    }
    const std::string status = ORM_TestPlan.field(row, kOrmFieldStatus);
    const int image = statusImage(status);
    if (image != 0) g_testTree.setImage(i, image);
    if (status == "Good") ++group.good;
    if (status == "Bad") ++group.bad;
    if (status == "Untested") ++group.untested;
    if (status == "NoTest") ++group.noTest;
  }
  closeGroup(group);
}

} // namespace

std::string ORM_PlanTitle(const std::string& fileName, const std::string& workingFolder) {
  if (workingFolder.empty()) return fileName;
  std::string native = workingFolder;
  if (native.back() != '/') native += '/';
  std::string windows = native;
  std::replace(windows.begin(), windows.end(), '/', '\\');
  for (const std::string& prefix : {native, windows}) {
    if (fileName.rfind(prefix, 0) == 0) return fileName.substr(prefix.size());
  }
  return fileName;
}

void ORM_FillTestTree() {
  if (!plat::isControl(kOrmTestTree)) return;
  treeColours(kOrmTestTree);
  std::vector<Item> want;
  want.push_back({ORM_PlanTitle(ORM_TestPlanFileName, workingFolder()), 0, kTitleData});
  std::string previous;
  for (int r = 2; r <= ORM_TestPlan.lastRow(); ++r) {
    const std::string component = ORM_TestPlan.field(r, kOrmFieldComponent);
    if (component != previous) want.push_back({component, 0, r});
    want.push_back({ORM_TestPlan.field(r, kOrmFieldPin) + userSuffix(r), 1, r});
    previous = component;
  }
  g_testTree.reconcile(want);
  selectCurrentRecord();
  statusImages();
  g_testTree.setImage(0, kImageTitle);
}

void ORM_FillBadTree() {
  if (!plat::isControl(kOrmBadTree)) return;
  treeColours(kOrmBadTree);
  std::vector<Item> want;
  want.push_back({ORM_PlanTitle(ORM_TestPlanFileName, workingFolder()), 0, kTitleData});
  for (int r = 2; r <= ORM_TestPlan.lastRow(); ++r) {
    if (ORM_TestPlan.field(r, kOrmFieldStatus) != "Bad") continue;
    want.push_back({ORM_TestPlan.field(r, kOrmFieldComponent) + ", Pin " + ORM_TestPlan.field(r, kOrmFieldPin) +
                        userSuffix(r),
                    0, r});
  }
  g_badTree.reconcile(want);
  for (std::size_t i = 1; i < g_badTree.size(); ++i) g_badTree.setImage(i, kImageBad);
  g_badTree.setImage(0, kImageTitle);
}
