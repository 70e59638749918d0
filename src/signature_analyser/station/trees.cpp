// The TestTree (every component with its pins, each with a status image)
// and the Bad TestTree (the pins found "Bad"), brought up to date with the
// plan.  Each tree is compared with what it should hold through a flat
// mirror of its items: items that already hold the right text, depth and
// row are kept (so the components the user opened stay open), everything
// from the first difference on is made anew, and items after the plan's
// last one are removed.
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
  int image = 0; // 0: none, kUnknown: not known (set by someone else)
  bool operator==(const Item& o) const { return text == o.text && depth == o.depth && data == o.data; }
};

// What the program last put into a tree.  When the tree's item count no
// longer matches (another command cleared it, or the window is new), the
// mirror is read back from the tree, with depths and images unknown.
class TreeMirror {
public:
  explicit TreeMirror(int control) : control_(control) {}

  void reconcile(const std::vector<Item>& want) {
    sync();
    std::size_t keep = 0;
    while (keep < items_.size() && keep < want.size() && items_[keep] == want[keep]) ++keep;
    // From the end backwards: every item removed is then the last one, so
    // no subtree goes with it.
    for (std::size_t i = items_.size(); i-- > keep;) plat::removeItem(control_, static_cast<int>(i));
    items_.resize(keep);
    for (std::size_t i = keep; i < want.size(); ++i) {
      plat::addItem(control_, -1, want[i].text, want[i].depth);
      plat::setItemData(control_, static_cast<int>(i), want[i].data);
      items_.push_back(want[i]);
      items_.back().image = 0;
    }
  }
  void setImage(std::size_t i, int image) {
    if (i < items_.size() && items_[i].image != image) {
      items_[i].image = image;
      plat::setItemImage(control_, static_cast<int>(i), image);
    }
  }
  const std::vector<Item>& items() const { return items_; }

private:
  void sync() {
    const int count = plat::countItems(control_);
    if (count == static_cast<int>(items_.size())) return;
    items_.clear();
    for (int i = 0; i < count; ++i) {
      items_.push_back({plat::itemText(control_, i), kUnknown, plat::itemData(control_, i), kUnknown});
    }
  }

  int control_;
  std::vector<Item> items_;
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
  const std::vector<Item>& items = g_testTree.items();
  for (std::size_t i = items.size(); i-- > 1;) {
    if (items[i].data == ORM_CurrentRecord) {
      plat::setState(kOrmTestTree, static_cast<int>(i));
      return;
    }
  }
}

void statusImages() {
  const int last = ORM_TestPlan.lastRow();
  const std::vector<Item>& items = g_testTree.items();
  Group group;
  std::string previous = "...";
  for (std::size_t i = 1; i < items.size(); ++i) {
    const int row = std::min(items[i].data, last);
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
  for (std::size_t i = 1; i < g_badTree.items().size(); ++i) g_badTree.setImage(i, kImageBad);
  g_badTree.setImage(0, kImageTitle);
}
