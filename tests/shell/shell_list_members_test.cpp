// The shell controls' smaller faces: the file list's columns, images, renames, drags and
// lookups, the combo box's events, drawing and path selection, the drop target's registration,
// the item's ID lists on demand and the new-shortcut wizard.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QDateTime>
#include <QDir>
#include <QDrag>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <memory>

#include "pool_home.h"
#include "shell/nav_background_context_menu.h"
#include "shell/nav_drop_files.h"
#include "shell/nav_shell_combo.h"
#include "shell/nav_shell_list.h"
#include "shell/shell_data.h"
#include "shell/thread_pool.h"

namespace {

using shell::TNavBaseShellListView;
using shell::TNavShellCombo;
using shell::TNavShellList;

// Each test gets a folder "clips" under Root holding an empty folder "sub" and three one-byte
// files b10.mkv, b2.mkv and a.txt, plus a fresh TNavShellList that has no path yet.
class ControlMembersTest : public testing_support::PoolHomeTest {
 protected:
  void SetUp() override {
    // Root is read on the next line, so the base fixture's set-up has to run first.
    PoolHomeTest::SetUp();
    Folder = Root + QStringLiteral("/clips");
    QDir().mkpath(Folder + QStringLiteral("/sub"));
    for (const char* name : {"b10.mkv", "b2.mkv", "a.txt"}) testing_support::WriteText(Folder + '/' + name, "x");
    List = std::make_unique<TNavShellList>();
  }
  // The drag and column-menu runners are static and the tests' runners capture their own locals by
  // reference, so they are cleared before the next test can call them; the list goes before the
  // base tear-down.
  void TearDown() override {
    TNavBaseShellListView::SetDragRunner({});
    TNavBaseShellListView::SetColumnMenuRunner({});
    List.reset();
    PoolHomeTest::TearDown();
  }
  // Linear search over the top-level rows only, comparing column 0; the first match wins and
  // children are never searched.
  QTreeWidgetItem* Item(const QString& caption) const {
    for (int i = 0; i < List->topLevelItemCount(); ++i)
      if (List->topLevelItem(i)->text(0) == caption) return List->topLevelItem(i);
    return nullptr;
  }
  // Collects the caption of every column the view has now, in logical order.
  QStringList HeaderTexts() const {
    QStringList texts;
    for (int c = 0; c < List->columnCount(); ++c) texts << List->headerItem()->text(c);
    return texts;
  }

  std::unique_ptr<TNavShellList> List;
  QString Folder;
};

// --- columns ---

TEST_F(ControlMembersTest, AddColumnAndResetColumnsBuildTheHeader) {
  // Filling a folder creates the four default columns, and CreatedColumnCount follows them.
  List->SetPath(Folder);
  ASSERT_EQ(HeaderTexts(), QStringList({"Name", "Size", "Type", "Date modified"}));
  EXPECT_EQ(List->CreatedColumnCount(), 4);

  // A reset without forgetting leaves the view one column but counts none as created.
  List->ResetColumns(false);
  EXPECT_EQ(List->columnCount(), 1);
  EXPECT_EQ(List->CreatedColumnCount(), 0);
  EXPECT_EQ(List->AddColumn(0, 0), 0);  // the column a reset leaves is the first one
  // AddColumn takes a shell column and a width and returns the view column: shell column 2 (Type)
  // at width 77 becomes view column 1, and kShellColumnRole keeps the 2.
  EXPECT_EQ(List->AddColumn(2, 77), 1);
  EXPECT_EQ(HeaderTexts(), QStringList({"Name", "Type"}));
  EXPECT_EQ(List->columnWidth(1), 77);
  EXPECT_EQ(List->headerItem()->data(1, TNavBaseShellListView::kShellColumnRole).toInt(), 2);
  EXPECT_EQ(List->CreatedColumnCount(), 2);

  // A hidden column stays hidden across refills unless the widths are forgotten.
  struct {
    bool Forget;
    bool SizeShown;
  } cases[] = {{false, false}, {true, true}};
  for (const auto& c : cases) {
    // The refill comes first so that Size exists before it is hidden; the second refill shows that
    // the hide survives refilling.
    List->FillList();
    ASSERT_TRUE(List->HideShellColumn(1));
    List->FillList();
    ASSERT_EQ(List->FindShellColumn(1), -1);
    List->ResetColumns(c.Forget);
    List->FillList();
    EXPECT_EQ(List->FindShellColumn(1) >= 0, c.SizeShown) << "forget " << c.Forget;
  }
}

// The limit is a shell column number: CountLeadingColumnsBelow counts columns from the left of the
// display while their shell number is below it. DisplayedColumnBelow asks the same of the single
// column shown at a position. With Date moved second the order is Name, Date, Size, Type: limit 3
// stops after Name (1), and position 2 holds Size (1 < 3, true).
TEST_F(ControlMembersTest, LeadingColumnsBelowFollowTheDisplayOrder) {
  List->SetPath(Folder);
  ASSERT_EQ(List->CreatedColumnCount(), 4);
  struct {
    const char* Name;
    int MoveFrom, MoveTo;  // a header section moved first (-1: none)
    int Limit;
    int Leading;
    int Position;
    bool Below;
  } cases[] = {
      {"AsCreated", -1, -1, 2, 2, 1, true},
      {"AllBelow", -1, -1, 256, 4, 3, true},
      {"NoneBelow", -1, -1, 0, 0, 0, false},
      {"TypeMovedFirst", 2, 0, 2, 0, 0, false},
      {"DateMovedSecond", 3, 1, 3, 1, 2, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // An earlier case may have moved sections. The loop puts logical column p back at visual place
    // p, so each case starts from the created order.
    List->FillList();  // the columns as created, in their own order
    for (int p = 0; p < List->columnCount(); ++p)
      List->header()->moveSection(List->header()->visualIndex(p), p);
    // moveSection works on visual indices, so 2 to 0 puts Type first: Type, Name, Size, Date. A
    // limit of 2 then stops at once (0), and position 0 is Type, which is not below 2.
    if (c.MoveFrom >= 0) List->header()->moveSection(c.MoveFrom, c.MoveTo);
    EXPECT_EQ(List->CountLeadingColumnsBelow(c.Limit), c.Leading);
    EXPECT_EQ(List->DisplayedColumnBelow(c.Position, c.Limit), c.Below);
  }
  // A position past the last column is never below, whatever the limit.
  EXPECT_FALSE(List->DisplayedColumnBelow(9, 256));
}

// EnsureSubItems pads any item, even one outside the list, to the created column count. After a
// reset to one column it pads to 1, and a null item must simply be ignored.
TEST_F(ControlMembersTest, EnsureSubItemsFillsEveryCreatedColumn) {
  List->SetPath(Folder);
  QTreeWidgetItem loose;
  loose.setText(0, QStringLiteral("x"));
  List->EnsureSubItems(&loose);
  EXPECT_EQ(loose.columnCount(), List->CreatedColumnCount());
  List->ResetColumns(false);
  List->AddColumn(0, 0);
  QTreeWidgetItem single;
  single.setText(0, QStringLiteral("y"));
  List->EnsureSubItems(&single);
  EXPECT_EQ(single.columnCount(), 1);
  List->EnsureSubItems(nullptr);
}

TEST_F(ControlMembersTest, ColumnClickSortsAndFiresOnColumnClick) {
  List->SetPath(Folder);
  // The list is sized and shown so that the header has real section positions to click on.
  List->resize(600, 300);
  List->show();
  QList<int> clicked;
  List->OnColumnClick = [&](TNavBaseShellListView& list, int column) {
    EXPECT_EQ(&list, List.get());
    clicked << column;
  };
  const auto click = [&](int column) {
    QHeaderView* header = List->header();
    // The click lands 5 pixels into the section at half the header's height, so it hits that
    // section rather than a resize edge.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(header->sectionViewportPosition(column) + 5, header->height() / 2));
  };
  // The first click on a column sorts it ascending, a second click on the same column turns it
  // descending; OnColumnClick fires on both.
  click(1);
  EXPECT_EQ(List->SortColumn(), 1);
  EXPECT_FALSE(List->SortDescending());
  click(1);
  EXPECT_TRUE(List->SortDescending());
  EXPECT_EQ(clicked, QList<int>({1, 1}));
}

// Files equal in the sorted column (size, date) are ordered by name, the way the column is
// sorted: A to Z ascending, Z to A descending.
TEST_F(ControlMembersTest, EqualCellsAreOrderedByNameBothWays) {
  // All four files get the same three-byte content and the same modification time, so Size and
  // Date modified tie and only the name can decide the order.
  const QString ties = Root + QStringLiteral("/ties");
  QDir().mkpath(ties);
  const QDateTime when(QDate(2024, 5, 6), QTime(7, 8, 9));
  // Written out of order, so that the order read from the disk is not the one looked for.
  for (const char* name : {"c.bin", "a.bin", "d.bin", "b.bin"}) {
    const QString file = ties + '/' + QLatin1String(name);
    ASSERT_TRUE(testing_support::WriteText(file, "xyz"));
    QFile touched(file);
    // setFileTime works only on an open file, hence the open before it.
    ASSERT_TRUE(touched.open(QIODevice::ReadWrite));
    ASSERT_TRUE(touched.setFileTime(when, QFileDevice::FileModificationTime));
  }
  List->SetViewStyle(shell::TNavViewStyle::vsReport);
  List->SetPath(ties);
  ASSERT_EQ(HeaderTexts(), QStringList({"Name", "Size", "Type", "Date modified"}));
  const auto names = [&] {
    QStringList out;
    for (int i = 0; i < List->topLevelItemCount(); ++i) out << List->topLevelItem(i)->text(0);
    return out;
  };
  const QStringList ascending = {"a.bin", "b.bin", "c.bin", "d.bin"};
  const QStringList descending = {"d.bin", "c.bin", "b.bin", "a.bin"};
  for (int column : {1, 3}) {
    SCOPED_TRACE(column);
    // SortByColumn flips the direction when the column is already the sort column. After the
    // previous column ended descending, one more call may be needed here, so each column starts
    // ascending whatever state it inherits.
    List->SortByColumn(column);
    if (List->SortDescending()) List->SortByColumn(column);
    ASSERT_FALSE(List->SortDescending());
    EXPECT_EQ(names(), ascending);
    List->SortByColumn(column);
    ASSERT_TRUE(List->SortDescending());
    EXPECT_EQ(names(), descending);
  }
}

// The column chooser appears only when both the header menu is allowed and the list is in details
// mode; an empty titles list means the menu never reached the runner.
TEST_F(ControlMembersTest, HeaderRightClickShowsTheChooserWhenAllowed) {
  List->SetPath(Folder);
  struct {
    bool ShowMenu;
    bool Details;
    bool Shown;
  } cases[] = {{true, true, true}, {false, true, false}, {true, false, false}};
  for (const auto& c : cases) {
    List->SetShowHeaderContextMenu(c.ShowMenu);
    List->SetDetails(c.Details);
    QStringList titles;
    // The runner stands in for running the menu: it records every title and returns the Type
    // action as if the user had picked it, which toggles Type (shell column 2) off.
    TNavBaseShellListView::SetColumnMenuRunner([&](QMenu& menu, const QPoint&) -> QAction* {
      QAction* type = nullptr;
      for (QAction* action : menu.actions()) {
        titles << action->text();
        if (action->text() == QLatin1String("Type")) type = action;
      }
      return type;  // unticks Type: hidden
    });
    List->ColRightClick(0, QPoint(10, 10));
    EXPECT_EQ(!titles.isEmpty(), c.Shown) << c.ShowMenu << c.Details;
    if (c.Shown) {
      EXPECT_TRUE(titles.contains(QStringLiteral("Size")));
      EXPECT_EQ(List->FindShellColumn(2), -1);
      // Type is shown again so that the next case starts with all four columns.
      List->ShowShellColumn(2);
    }
  }
}

// --- images ---

TEST_F(ControlMembersTest, ItemImagesAndThumbnailsLandOnTheirItems) {
  // SetItemImage(index, kind, item): kind 0 sets the icon and ignores a negative index; kind 1
  // stores an overlay in kOverlayRole, with any negative overlay stored as -1 (here -7 becomes
  // -1). Items that are not the list's own are left untouched.
  List->SetPath(Folder);
  QTreeWidgetItem* item = Item(QStringLiteral("a.txt"));
  ASSERT_NE(item, nullptr);
  QTreeWidgetItem stranger;

  item->setIcon(0, QIcon());
  List->SetItemImage(-1, 0, item);  // no index: nothing
  EXPECT_TRUE(item->icon(0).isNull());
  List->SetItemImage(0, 0, item);
  EXPECT_FALSE(item->icon(0).isNull());
  List->SetItemImage(3, 1, item);
  EXPECT_EQ(item->data(0, TNavBaseShellListView::kOverlayRole).toInt(), 3);
  List->SetItemImage(-7, 1, item);
  EXPECT_EQ(item->data(0, TNavBaseShellListView::kOverlayRole).toInt(), -1);
  List->SetItemImage(0, 0, &stranger);  // not the list's
  EXPECT_TRUE(stranger.icon(0).isNull());

  // The pending selection is applied before an icon lands.
  List->clearSelection();
  // The pending selection is given as full paths and matched to rows when an icon lands, so b2.mkv
  // is selected although the icon went to a.txt.
  List->SetPendingSelection({Folder + QStringLiteral("/b2.mkv")});
  List->SetItemImage(0, 0, item);
  ASSERT_EQ(List->selectedItems().size(), 1);
  EXPECT_EQ(List->selectedItems().first()->text(0), QStringLiteral("b2.mkv"));

  int updated = 0;
  // The 120 by 80 picture reaches OnThumbnailUpdated as a 96 by 96 square in device pixels, so on
  // a 2× screen it is 192 by 192.
  List->OnThumbnailUpdated = [&](TNavBaseShellListView&, QTreeWidgetItem* at, QImage& image) {
    EXPECT_EQ(at, item);
    EXPECT_EQ(image.size(), QSize(96, 96) * List->devicePixelRatio());
    ++updated;
  };
  item->setIcon(0, QIcon());
  // A null picture sets no icon and fires no update.
  List->SetItemThumbnail(QImage(), 0, item);
  EXPECT_EQ(updated, 0);
  EXPECT_TRUE(item->icon(0).isNull());
  List->SetItemThumbnail(testing_support::SolidPicture(120, 80, qRgb(255, 0, 0)), 0, item);
  EXPECT_EQ(updated, 1);
  ASSERT_FALSE(item->icon(0).isNull());
  // A thumbnail for an item outside the list is dropped without an update.
  List->SetItemThumbnail(testing_support::SolidPicture(120, 80, qRgb(255, 0, 0)), 0, &stranger);
  EXPECT_EQ(updated, 1);
}

// Moves an item of a list view as a drag by the user does (the setter is protected).
struct TMovableGrid : QListView {
  using QListView::setPositionForIndex;
};

// The icon view is switched to free movement so that an item can sit off the grid. Arrange must
// put row 1 back at the exact spot it had before it was moved 200 by 150 pixels.
TEST_F(ControlMembersTest, ArrangePutsMovedIconsBackIntoTheGrid) {
  List->SetPath(Folder);
  List->SetViewStyle(shell::TNavViewStyle::vsIcon);
  List->resize(600, 400);
  List->show();
  QListView* grid = List->GridView();
  grid->setMovement(QListView::Free);
  // Events are run so that the icon view lays out its items before visualRect is read.
  QCoreApplication::processEvents();
  const QModelIndex index = List->model()->index(1, 0);
  const QRect before = grid->visualRect(index);
  ASSERT_TRUE(before.isValid());
  const auto move = &TMovableGrid::setPositionForIndex;
  (grid->*move)(before.topLeft() + QPoint(200, 150), index);
  ASSERT_NE(grid->visualRect(index).topLeft(), before.topLeft());
  List->Arrange();
  QCoreApplication::processEvents();
  EXPECT_EQ(grid->visualRect(index).topLeft(), before.topLeft());
}

// --- renaming and editing ---

TEST_F(ControlMembersTest, EditRenamesOnDiskOrKeepsTheOldName) {
  // taken.txt exists, so renaming old.txt to it fails, and that case expects exactly one OnError
  // message.
  testing_support::WriteText(Folder + QStringLiteral("/taken.txt"), "x");
  struct {
    const char* Typed;
    bool Renamed;
    bool Told;  // a failed rename is always told, with its reason
  } cases[] = {{"c.txt", true, false},
               {"taken.txt", false, true},
               {"", false, false},
               // Blanks at either end are part of a name here: kept, not trimmed.
               {" lead.txt", true, false},
               {"trail.txt  ", true, false},
               {" both ", true, false}};
  QStringList errors;
  List->OnError = [&](const QString& message) { errors << message; };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Typed);
    // old.txt is written again and the folder refilled for every case, because a successful case
    // renamed it away and its row may be stale.
    testing_support::WriteText(Folder + QStringLiteral("/old.txt"), "x");
    List->SetPath(Folder);
    List->FillList();
    QTreeWidgetItem* item = Item(QStringLiteral("old.txt"));
    ASSERT_NE(item, nullptr);
    QStringList reported;
    // A rename is reported as the old full path followed by the new one as destination.
    List->OnOperation = [&](TNavBaseShellListView&, shell::TNavShellOperations, const QStringList& files,
                            const QString& destination) { reported << files << destination; };
    errors.clear();
    List->Edit(item, QLatin1String(c.Typed));
    EXPECT_EQ(errors.size(), c.Told ? 1 : 0) << errors.join('\n').toStdString();
    const QString typed = Folder + '/' + QLatin1String(c.Typed);
    EXPECT_EQ(QFileInfo::exists(Folder + QStringLiteral("/old.txt")), !c.Renamed);
    if (c.Renamed) {
      EXPECT_TRUE(QFileInfo::exists(typed));
    }
    // A refused name stays shown as typed (the editor offers it again); no name at all is no rename.
    EXPECT_EQ(item->text(0), c.Renamed || c.Told ? QLatin1String(c.Typed) : QLatin1String("old.txt"));
    EXPECT_EQ(reported, c.Renamed ? QStringList({Folder + QStringLiteral("/old.txt"), typed}) : QStringList());
    // The renamed file is removed so that it cannot collide with a later case's name.
    if (c.Renamed) QFile::remove(typed);
  }
}

TEST_F(ControlMembersTest, CanEditOnlyRenamableItemsOfAWritableList) {
  // With the parent folder shown, the list gets a " .. " row, which must not be renamable.
  List->SetShowParentFolder(true);
  List->SetPath(Folder);
  QTreeWidgetItem stranger;
  struct {
    const char* Name;
    QTreeWidgetItem* Item;
    bool ReadOnly;
    bool Expected;
  } cases[] = {
      {"File", Item(QStringLiteral("a.txt")), false, true},
      {"Folder", Item(QStringLiteral("sub")), false, true},
      {"ParentEntry", Item(QStringLiteral(" .. ")), false, false},
      {"ReadOnlyList", Item(QStringLiteral("a.txt")), true, false},
      {"NotInTheList", &stranger, false, false},
      {"None", nullptr, false, false},
  };
  for (const auto& c : cases) {
    List->SetReadOnly(c.ReadOnly);
    EXPECT_EQ(List->CanEdit(c.Item), c.Expected) << c.Name;
  }
}

// --- dragging and finding ---

TEST_F(ControlMembersTest, BeginOleDragOffersWhatCopyModeAllows) {
  // The copy mode narrows the actions offered: cmDefault offers copy, move and link, while each
  // other mode offers just its own action.
  List->SetPath(Folder);
  struct {
    shell::TNavCopyMode Mode;
    Qt::DropActions Allowed;
  } cases[] = {{shell::TNavCopyMode::cmDefault, Qt::CopyAction | Qt::MoveAction | Qt::LinkAction},
               {shell::TNavCopyMode::cmCopy, Qt::CopyAction},
               {shell::TNavCopyMode::cmMove, Qt::MoveAction},
               {shell::TNavCopyMode::cmLink, Qt::LinkAction}};
  for (const auto& c : cases) {
    List->SetCopyMode(c.Mode);
    List->clearSelection();
    Item(QStringLiteral("a.txt"))->setSelected(true);
    Item(QStringLiteral("sub"))->setSelected(true);
    Qt::DropActions offered;
    QStringList files;
    Qt::MouseButton button = Qt::NoButton;
    // The runner stands in for running the drag. It reads the offered actions, the files packed in
    // the drag's mime data (their order is not fixed, hence the sort) and the button in effect,
    // then answers IgnoreAction.
    TNavBaseShellListView::SetDragRunner([&](QDrag& drag, Qt::DropActions allowed) {
      offered = allowed;
      files = shell::GetFilesFromDataObject(drag.mimeData());
      button = List->DragButton();
      return Qt::IgnoreAction;
    });
    // The return value only says whether a drag was started; the runner's IgnoreAction does not
    // make it false.
    EXPECT_TRUE(List->BeginOleDrag(Qt::RightButton));
    EXPECT_EQ(offered, c.Allowed) << static_cast<int>(c.Mode);
    files.sort();
    EXPECT_EQ(files, QStringList({Folder + QStringLiteral("/a.txt"), Folder + QStringLiteral("/sub")}));
    EXPECT_EQ(button, Qt::RightButton);
    EXPECT_EQ(List->DragButton(), Qt::NoButton);  // the drag is over
  }
  List->clearSelection();
  // With nothing selected there is nothing to drag, and with dragging turned off a selection does
  // not help.
  EXPECT_FALSE(List->BeginOleDrag(Qt::LeftButton));  // nothing to drag
  List->SetOleDragDrop(false);
  Item(QStringLiteral("a.txt"))->setSelected(true);
  EXPECT_FALSE(List->BeginOleDrag(Qt::LeftButton));
}

// A one-segment Entry list is matched against the rows' names with case kept (B2.mkv finds
// nothing). Unknown names, a null list and no list at all find nothing either.
TEST_F(ControlMembersTest, FindItemByIDListComparesTheEntry) {
  List->SetPath(Folder);
  using shell::TNavItemIdList;
  using K = shell::TNavSegmentKind;
  struct {
    shell::INavItemIdList List;
    const char* Caption;  // null: none found
  } cases[] = {
      {TNavItemIdList::Create({{K::Entry, QStringLiteral("b2.mkv")}}), "b2.mkv"},
      {TNavItemIdList::Create({{K::Entry, QStringLiteral("sub")}}), "sub"},
      {TNavItemIdList::Create({{K::Entry, QStringLiteral("B2.mkv")}}), nullptr},
      {TNavItemIdList::Create({{K::Entry, QStringLiteral("gone")}}), nullptr},
      {TNavItemIdList::CreateNull(), nullptr},
      {nullptr, nullptr},
  };
  for (const auto& c : cases) {
    QTreeWidgetItem* found = List->FindItemByIDList(c.List);
    if (c.Caption == nullptr)
      EXPECT_EQ(found, nullptr);
    else
      EXPECT_TRUE(found != nullptr && found->text(0) == QLatin1String(c.Caption)) << c.Caption;
  }
}

// The picture becomes the texture of the viewport's Base brush, so at (2, 2) the 10 by 10 green
// picture shows green; an empty picture clears the texture. The list needs neither a path nor to
// be shown for this.
TEST_F(ControlMembersTest, BackgroundImageChangedPaintsThePictureBehindTheItems) {
  List->resize(300, 200);
  List->SetBackgroundImageStyle(shell::TNavBackgroundImageStyle::bisLeftTop);
  List->SetBackgroundImage(testing_support::SolidPicture(10, 10, qRgb(0, 255, 0)));
  const QBrush brush = List->viewport()->palette().brush(QPalette::Base);
  ASSERT_FALSE(brush.texture().isNull());
  EXPECT_EQ(brush.texture().toImage().pixel(2, 2), qRgb(0, 255, 0));
  List->SetBackgroundImage(QImage());
  EXPECT_TRUE(List->viewport()->palette().brush(QPalette::Base).texture().isNull());
}

// --- items whose lists are made on demand ---

class TLazyItem : public shell::TNavShellListItem {
 public:
  // Counts how often the lists were prepared; mutable because PrepareIDLists is const.
  mutable int Prepared = 0;
  QString Path;
  void PrepareIDLists() const override {
    ++Prepared;
    // The lists are built only on the first call; later calls only count. The relative list is the
    // absolute list's last segment, or null when the path gives no list.
    if (!FAbsoluteIDList) {
      FAbsoluteIDList = shell::TNavItemIdList::CreateFromPath(Path);
      FRelativeIDList = FAbsoluteIDList ? FAbsoluteIDList->GetLastItem() : nullptr;
    }
  }
};

// Each accessor prepares the lists before reading them, so the three reads of AbsoluteIDList alone
// bring Prepared to at least 3.
TEST_F(ControlMembersTest, ItemListsArePreparedBeforeTheyAreRead) {
  TLazyItem item;
  item.Path = Folder + QStringLiteral("/a.txt");
  ASSERT_TRUE(item.AbsoluteIDList());
  EXPECT_EQ(item.AbsoluteIDList()->GetPath(), item.Path);
  EXPECT_EQ(item.RelativeIDList()->GetIdList().back().Name, QStringLiteral("a.txt"));
  EXPECT_EQ(item.GetPath(), item.Path);
  EXPECT_GE(item.Prepared, 3);
}

// --- the drop target ---

TEST_F(ControlMembersTest, RegisterFollowsTheControlsDropWidget) {
  QTreeWidget view;
  shell::TNavDropFiles drop;
  // SetControl turns drops on for the control's current viewport.
  drop.SetControl(&view);
  EXPECT_TRUE(view.viewport()->acceptDrops());
  auto* replaced = new QWidget;
  // setViewport takes ownership of the new widget, which starts without drops until Register is
  // called again.
  view.setViewport(replaced);
  EXPECT_FALSE(replaced->acceptDrops());
  drop.Register();
  EXPECT_TRUE(replaced->acceptDrops());
  // Disabling lets go of the viewport, and Register does not take it back while the target is
  // disabled.
  drop.SetEnabled(false);
  EXPECT_FALSE(replaced->acceptDrops());
  drop.Register();  // disabled: stays let go
  EXPECT_FALSE(replaced->acceptDrops());
}

// --- the combo box ---

class ComboMembersTest : public ControlMembersTest {
 protected:
  void SetUp() override {
    ControlMembersTest::SetUp();
    // Volume comes from the base fixture; clips/new/deeper gives SelectPath a folder three levels
    // below it.
    QDir().mkpath(Volume + QStringLiteral("/clips/new/deeper"));
    Combo = std::make_unique<TNavShellCombo>();
    Combo->show();  // lists the tree
  }
  void TearDown() override {
    Combo.reset();
    ControlMembersTest::TearDown();
  }
  // Returns the first row whose ID list has exactly this path, or -1; rows without a list are
  // skipped.
  int IndexOfPath(const QString& path) const {
    for (int i = 0; i < Combo->count(); ++i)
      if (Combo->Item(i)->IdList && Combo->Item(i)->IdList->GetPath() == path) return i;
    return -1;
  }
  std::unique_ptr<TNavShellCombo> Combo;
};

TEST_F(ComboMembersTest, EventsFireForWhatHappens) {
  QStringList fired;
  Combo->OnSelect = [&](TNavShellCombo&) { fired << QStringLiteral("select"); };
  Combo->OnChange = [&](TNavShellCombo&) { fired << QStringLiteral("change"); };
  Combo->OnDropDown = [&](TNavShellCombo&) { fired << QStringLiteral("dropdown"); };
  Combo->OnCloseUp = [&](TNavShellCombo&) { fired << QStringLiteral("closeup"); };
  // The volume must exist and must not be the first row.
  const int volume = IndexOfPath(Volume);
  ASSERT_GT(volume, 0);
  struct {
    const char* Name;
    std::function<void()> Action;
    QStringList Fired;
    bool Dropped;
  } cases[] = {
      {"ItemIndex", [&] { Combo->SetItemIndex(volume); }, {"select"}, false},
      {"SameItemIndex", [&] { Combo->SetItemIndex(volume); }, {}, false},
      {"NegativeItemIndex", [&] { Combo->SetItemIndex(-1); }, {}, false},
      {"DropDown", [&] { Combo->showPopup(); }, {"dropdown"}, true},
      {"CloseUp", [&] { Combo->hidePopup(); }, {"closeup"}, true},
      {"Typing", [&] { QTest::keyClicks(Combo->lineEdit(), QStringLiteral("x")); }, {"change"}, false},
      {"Escape", [&] { QTest::keyClick(Combo.get(), Qt::Key_Escape); }, {}, true},
      {"SelectIDList", [&] { Combo->SelectIDList(shell::TNavItemIdList::CreateFromPath(Volume)); }, {"select"},
       false},
  };
  for (const auto& c : cases) {
    fired.clear();
    c.Action();
    EXPECT_EQ(fired, c.Fired) << c.Name;
    EXPECT_EQ(Combo->DroppedOrEscaped(), c.Dropped) << c.Name;
  }
  // The default of 24 visible rows is read through DropDownCount, and SetDropDownCount sets
  // maxVisibleItems.
  EXPECT_EQ(Combo->ItemIndex(), volume);
  EXPECT_EQ(Combo->DropDownCount(), 24);
  Combo->SetDropDownCount(5);
  EXPECT_EQ(Combo->maxVisibleItems(), 5);
}

// A combo 200 wide gets a drop-down list at least 250 wide; at 300 wide the minimum is set back to
// 0.
TEST_F(ComboMembersTest, DropDownIsAtLeast250Wide) {
  Combo->resize(200, Combo->height());
  Combo->DropDown();
  EXPECT_GE(Combo->view()->minimumWidth(), 250);
  EXPECT_TRUE(Combo->DroppedOrEscaped());
  Combo->resize(300, Combo->height());
  Combo->DropDown();
  EXPECT_EQ(Combo->view()->minimumWidth(), 0);
}

// SelectPath inserts a row for each existing folder between the volume and the path, replacing the
// rows a previous call inserted, and fires OnSelect once per call. clips/new/deeper adds 3 rows;
// clips/gone/more stops at clips, adding 1; the volume itself adds none.
TEST_F(ComboMembersTest, SelectPathShowsTheFoldersBelowTheVolume) {
  const int volume = IndexOfPath(Volume);
  const int fixed = Combo->count();
  int selected = 0;
  Combo->OnSelect = [&](TNavShellCombo&) { ++selected; };
  struct {
    QString Path;
    int Inserted;
    QString Chosen;
  } cases[] = {
      {Volume + QStringLiteral("/clips/new/deeper"), 3, Volume + QStringLiteral("/clips/new/deeper")},
      {Volume + QStringLiteral("/clips/gone/more"), 1, Volume + QStringLiteral("/clips")},  // down to what exists
      {Volume, 0, Volume},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Path.toStdString());
    Combo->SelectPath(c.Path);
    EXPECT_EQ(Combo->count(), fixed + c.Inserted);
    EXPECT_EQ(Combo->GetPath(), c.Chosen);
    if (c.Inserted > 0) {
      // The first inserted row sits right below the volume, one indent level deeper.
      EXPECT_EQ(Combo->Item(volume + 1)->Indent, Combo->Item(volume)->Indent + 1);
    }
  }
  EXPECT_EQ(selected, 3);
}

// The row height is the larger of the font height and the icon height, plus 2. With 40-pixel icons
// that gives 42, provided the font is no taller than 40, and the delegate's size hint agrees.
TEST_F(ComboMembersTest, ItemHeightAndDrawingFollowIconsAndIndent) {
  Combo->setIconSize(QSize(16, 16));
  const int small = Combo->GetItemHeight();
  EXPECT_EQ(small, std::max(Combo->fontMetrics().height(), 16) + 2);
  Combo->setIconSize(QSize(40, 40));
  EXPECT_EQ(Combo->GetItemHeight(), 42);
  EXPECT_EQ(Combo->view()->itemDelegate()->sizeHint(QStyleOptionViewItem(), Combo->model()->index(0, 0)).height(),
            42);

  // An entry two levels down: ground, then nothing drawn left of 2 + 8 × 2 pixels.
  Combo->setIconSize(QSize(16, 16));
  int deep = -1;
  for (int i = 0; i < Combo->count() && deep < 0; ++i)
    if (Combo->Item(i)->Indent == 2) deep = i;
  ASSERT_GE(deep, 0);
  QPalette colours = Combo->palette();
  colours.setColor(QPalette::Base, QColor(0, 0, 255));
  colours.setColor(QPalette::Highlight, QColor(255, 0, 0));
  Combo->setPalette(colours);
  struct {
    QStyle::State State;
    bool EditPart;
    QRgb Ground;
    int FirstDrawn;  // the least x drawn on
  } cases[] = {{QStyle::State_None, false, qRgb(0, 0, 255), 18},
               {QStyle::State_Selected, false, qRgb(255, 0, 0), 18},
               {QStyle::State_Selected, true, qRgb(0, 0, 255), 2}};
  for (const auto& c : cases) {
    // The canvas starts white, so pixel (0, 0) only matches the ground if DrawItem paints the
    // whole rectangle.
    QImage canvas(200, 24, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    {
      QPainter painter(&canvas);
      Combo->DrawItem(painter, deep, canvas.rect(), c.State, c.EditPart);
    }
    EXPECT_EQ(canvas.pixel(0, 0), c.Ground);
    int first = -1;
    // Columns are scanned from the left for the first pixel that differs from the ground, and that
    // x must fall within 2 pixels of the expected start.
    for (int x = 0; x < canvas.width() && first < 0; ++x)
      for (int y = 0; y < canvas.height(); ++y)
        if (canvas.pixel(x, y) != c.Ground) {
          first = x;
          break;
        }
    EXPECT_GE(first, c.FirstDrawn) << c.EditPart;
    EXPECT_LE(first, c.FirstDrawn + 2) << c.EditPart;  // the icon starts there
  }
}

// With the default palette the drop-down is drawn by the item view's own road; each icon must
// still lie inside its row: the icons of adjacent rows are apart, none drawn over another.
TEST_F(ComboMembersTest, DropDownDrawsEachIconInsideItsRowWithTheDefaultPalette) {
  ASSERT_GE(Combo->count(), 3);
  // The pool's icons are in or called off; the rows get icons of one colour each, larger than
  // the combo's icon size, and no text, so that what is drawn of a row is its icon.
  QTest::qWait(100);
  // Pending icon loads for the combo are cancelled, and their events run, so none can overwrite
  // the solid icons set below.
  shell::GlobalThreadPool().CancelWorkItems(nullptr, Combo.get());
  QCoreApplication::processEvents();
  const QRgb colours[] = {qRgb(255, 0, 0), qRgb(0, 200, 0), qRgb(255, 0, 255)};
  for (int i = 0; i < 3; ++i) {
    QPixmap picture(48, 48);
    picture.fill(QColor(colours[i]));
    Combo->setItemIcon(i, QIcon(picture));
    Combo->setItemText(i, QString());
  }
  Combo->setCurrentIndex(Combo->count() - 1);  // no highlight over the rows measured
  // The palette must still be the application's, or the delegate's own drawing would be measured
  // instead.
  ASSERT_EQ(Combo->palette().color(QPalette::Base), QApplication::palette(Combo.get()).color(QPalette::Base));
  Combo->showPopup();
  QAbstractItemView* view = Combo->view();
  ASSERT_TRUE(view->isVisible());
  QCoreApplication::processEvents();
  // The grab is converted to RGB32 so that its pixels compare equal to the qRgb colours.
  const QImage shot = view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  QRect boxes[3];
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x)
      for (int i = 0; i < 3; ++i)
        if (shot.pixel(x, y) == colours[i]) boxes[i] |= QRect(x, y, 1, 1);
  Combo->hidePopup();
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const QRect row = view->visualRect(Combo->model()->index(i, 0));
    ASSERT_FALSE(boxes[i].isEmpty());
    EXPECT_TRUE(row.contains(boxes[i])) << "row " << row.top() << ".." << row.bottom() << ", icon "
                                        << boxes[i].top() << ".." << boxes[i].bottom();
    // The 48-pixel pictures must be drawn at exactly the combo's icon size, not at their own.
    EXPECT_EQ(boxes[i].width(), Combo->iconSize().width());
    EXPECT_EQ(boxes[i].height(), Combo->iconSize().height());
    if (i > 0) {
      EXPECT_FALSE(boxes[i].intersects(boxes[i - 1]));
    }
  }
}

// --- the new-shortcut wizard ---

TEST_F(ControlMembersTest, ShortcutWizardMakesTheShortcutAskedFor) {
  // An empty folder throws before any dialog opens.
  EXPECT_THROW(shell::CreateShortcutWizard(QString()), shell::EInvalidOperation);
  struct {
    bool Accept;
    QString Made;
  } cases[] = {{true, Folder + QStringLiteral("/to a")}, {false, QString()}};
  for (const auto& c : cases) {
    // CreateShortcutWizard blocks in a modal dialog, so a timer polls every 5 ms until that dialog
    // is the active modal widget, then fills in the target and the name and either clicks Ok or
    // rejects.
    auto* timer = new QTimer(List.get());
    timer->setInterval(5);
    // The timer is the connection's context, so the connection ends when the timer is deleted at
    // the end of the case.
    QObject::connect(timer, &QTimer::timeout, timer, [&, timer] {
      auto* dialog = qobject_cast<shell::TNavNewShortcutDialog*>(QApplication::activeModalWidget());
      if (dialog == nullptr) return;
      timer->stop();
      dialog->TargetEdit()->setText(Folder + QStringLiteral("/a.txt"));
      dialog->NameEdit()->setText(QStringLiteral("to a"));
      if (c.Accept)
        dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
      else
        dialog->reject();
    });
    timer->start();
    // The error starts as "-" so that the check below shows the wizard cleared it, both when it
    // makes the shortcut and when it is cancelled.
    QString error = QStringLiteral("-");
    EXPECT_EQ(shell::CreateShortcutWizard(Folder, List.get(), &error), c.Made);
    EXPECT_EQ(error, QString());
    // Accepting makes "to a" as a symbolic link in the folder; cancelling returns an empty path
    // and makes nothing.
    EXPECT_EQ(QFileInfo(Folder + QStringLiteral("/to a")).isSymLink(), c.Accept);
    QFile::remove(Folder + QStringLiteral("/to a"));
    delete timer;
  }
}

}  // namespace
