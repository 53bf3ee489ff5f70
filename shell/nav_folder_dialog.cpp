#include "shell/nav_folder_dialog.h"

#include <unistd.h>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRegularExpression>
#include <QSplitter>
#include <QStandardPaths>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <cerrno>
#include <iterator>
#include <utility>

#include "platform/file_names.h"
#include "platform/prompter.h"
#include "shell/mounts.h"
#include "shell/nav_item_text.h"
#include "shell/nav_shell_combo.h"
#include "shell/nav_shell_link.h"
#include "shell/nav_shell_list.h"
#include "shell/nav_system_image_list.h"
#include "shell/shell_data.h"
#include "shell/xdg_dirs.h"

namespace shell {

namespace {

constexpr int kPlacePathRole = Qt::UserRole;

QString WithoutSlash(const QString& folder) {
  return folder.size() > 1 && folder.endsWith(QLatin1Char('/')) ? folder.chopped(1) : folder;
}

QString Child(const QString& folder, const QString& name) {
  return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

/// path is root or lies below it (on whole components).
bool IsWithin(const QString& path, const QString& root) {
  if (root.isEmpty()) return true;
  const QString r = WithoutSlash(QDir::cleanPath(root));
  const QString p = WithoutSlash(QDir::cleanPath(path));
  return p == r || p.startsWith(r == QLatin1String("/") ? r : r + QLatin1Char('/'));
}

/// Enter or Return, on the keypad or not, with no modifier.
bool IsPlainEnter(const QKeyEvent& key) {
  return (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter) &&
         (key.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

/// The last part of a path, as it is written there.
QString LastPart(const QString& path) { return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1); }

/// The masks of each type of a filter in Qt's form ("Bitmaps (*.bmp);;JPEG (*.jpg *.jpeg)"):
/// "*.bmp" and "*.jpg;*.jpeg"; "*" for a type without masks.
QStringList FilterMasks(const QStringList& types) {
  static const QRegularExpression masks(QStringLiteral("\\(([^()]*)\\)\\s*$"));
  QStringList result;
  for (const QString& type : types) {
    const QRegularExpressionMatch match = masks.match(type);
    const QStringList parts =
        match.hasMatch() ? match.captured(1).split(QLatin1Char(' '), Qt::SkipEmptyParts) : QStringList();
    result << (parts.isEmpty() ? QStringLiteral("*") : parts.join(QLatin1Char(';')));
  }
  return result;
}

/// The extension of a mask that names one ("*.jpg": "jpg"); "" for "*" or "*.*".
QString MaskSuffix(const QString& mask) {
  if (!mask.startsWith(QLatin1String("*.")) || mask.size() < 3) return QString();
  const QString suffix = mask.mid(2);
  return suffix.contains(QLatin1Char('*')) || suffix.contains(QLatin1Char('?')) ? QString() : suffix;
}

/// The extension of a name ("frame.jpg": "jpg"); "" when it has none (".hidden" has none).
QString NameSuffix(const QString& name) {
  const QString last = LastPart(name);
  const qsizetype dot = last.lastIndexOf(QLatin1Char('.'));
  return dot > 0 ? last.mid(dot + 1) : QString();
}

/// An arrow pointing up, drawn in the buttons' text colour: the themes' own arrows are pale
/// enough to pass for a button switched off. Switched off, it is drawn greyed like any icon.
QIcon UpArrowIcon(const QPalette& palette) {
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(palette.color(QPalette::Active, QPalette::ButtonText));
  const QPointF arrow[] = {{8, 1.5}, {14.5, 8}, {10.5, 8}, {10.5, 14.5}, {5.5, 14.5}, {5.5, 8}, {1.5, 8}};
  painter.drawPolygon(arrow, int(std::size(arrow)));
  return QIcon(pixmap);
}

}  // namespace

TNavFolderDialog::TNavFolderDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("navFolderDialog"));
}

TNavFolderDialog::TNavFolderDialog(QWidget* parent, const platform::TFolderRequest& request)
    : TNavFolderDialog(parent) {
  FFolderRequest = request;
  FRoot = request.Root;
  Build(request.WindowTitle, request.ButtonCaption, false);
}

TNavFolderDialog::TNavFolderDialog(QWidget* parent, const platform::TSaveRequest& request)
    : TNavFolderDialog(parent) {
  FSaveRequest = request;
  FSave = true;
  Build(QString(), QString(), true);
}

TNavFolderDialog::~TNavFolderDialog() {
  // The list and the combo leave the link before it goes.
  FList->SetShellLink(nullptr);
  FPathCombo->SetShellLink(nullptr);
}

void TNavFolderDialog::Build(const QString& title, const QString& buttonCaption, bool save) {
  setWindowTitle(!title.isEmpty() ? title
                 : save           ? QStringLiteral("Save As")
                                  : QStringLiteral("Browse for Folder"));
  FLink = new TNavShellLink(this);

  FPathCombo = new TNavShellCombo(this);
  FPathCombo->setObjectName(QStringLiteral("pathCombo"));
  FPathCombo->SetShowFullPath(true);
  FPathCombo->SetFileSystemOnly(true);
  FPathCombo->SetShowContextMenu(false);
  FPathCombo->SetCompletesFoldersOnly(true);  // the box takes a folder
  FPathCombo->installEventFilter(this);

  FUp = new QToolButton(this);
  FUp->setObjectName(QStringLiteral("toParentButton"));
  FUp->setText(QStringLiteral("Up"));
  FUp->setIcon(UpArrowIcon(palette()));
  FUp->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  FUp->setToolTip(QStringLiteral("Go to parent folder"));
  FNewFolder = new QToolButton(this);
  FNewFolder->setObjectName(QStringLiteral("newFolderButton"));
  FNewFolder->setText(NavNewFolderText());
  FNewFolder->setIcon(style()->standardIcon(QStyle::SP_FileDialogNewFolder));
  FNewFolder->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);

  FPlaces = new QListWidget(this);
  FPlaces->setObjectName(QStringLiteral("placesList"));
  FPlaces->setIconSize(QSize(16, 16));
  FPlaces->installEventFilter(this);

  FList = new TNavShellList(this);
  FList->setObjectName(QStringLiteral("folderList"));
  FList->SetFileSystemOnly(true);
  FList->SetShowFiles(save || FFolderRequest.IncludeFiles);
  FList->SetViewStyle(TNavViewStyle::vsReport);
  FList->SetAutoSizeColumn(0);
  FList->header()->setStretchLastSection(false);  // the name column takes what the others leave
  FList->setSelectionMode(QAbstractItemView::SingleSelection);
  FList->SetShellLink(FLink);
  FPathCombo->SetShellLink(FLink);

  auto* top = new QHBoxLayout;
  top->addWidget(new QLabel(save ? QStringLiteral("Save in:") : QStringLiteral("Folder:"), this));
  top->addWidget(FPathCombo, 1);
  top->addWidget(FUp);
  top->addWidget(FNewFolder);

  auto* split = new QSplitter(this);
  split->addWidget(FPlaces);
  split->addWidget(FList);
  split->setStretchFactor(1, 1);
  split->setSizes({140, 640});
  split->setChildrenCollapsible(false);

  FButtons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  QPushButton* ok = FButtons->button(QDialogButtonBox::Ok);
  ok->setText(!buttonCaption.isEmpty() ? buttonCaption
              : save                   ? QStringLiteral("Save")
                                       : QStringLiteral("OK"));
  connect(FButtons, &QDialogButtonBox::accepted, this, &TNavFolderDialog::accept);
  connect(FButtons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(split, 1);
  if (save) {
    FFileName = new QLineEdit(this);
    FFileName->setObjectName(QStringLiteral("fileNameEdit"));
    FFileType = new QComboBox(this);
    FFileType->setObjectName(QStringLiteral("fileTypeCombo"));
    const QStringList types = FSaveRequest.Filter.split(QStringLiteral(";;"), Qt::SkipEmptyParts);
    FFileType->addItems(types.isEmpty() ? QStringList(QStringLiteral("All files (*)")) : types);
    FTypeMasks = FilterMasks(types.isEmpty() ? QStringList(QStringLiteral("All files (*)")) : types);
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("File name:"), this), 0, 0);
    grid->addWidget(FFileName, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Save as type:"), this), 1, 0);
    grid->addWidget(FFileType, 1, 1);
    grid->setColumnStretch(1, 1);
    layout->addLayout(grid);
    FList->SetFilter(TypeMasks());
    connect(FFileType, qOverload<int>(&QComboBox::currentIndexChanged), this, &TNavFolderDialog::TypeChanged);
    connect(FFileName, &QLineEdit::textChanged, this, [this] { UpdateButtons(); });
  }
  layout->addWidget(FButtons);
  resize(800, 500);

  connect(FUp, &QToolButton::clicked, this, [this] {
    if (FUp->isEnabled()) FList->BrowseParent();
  });
  connect(FNewFolder, &QToolButton::clicked, this, [this] {
    // The list's own New > Folder: "New Folder", and its name open to be typed over.
    FList->setFocus();
    FList->CreateNewFolder(QString(), true);
  });
  connect(FPlaces, &QListWidget::itemActivated, this,
          [this](QListWidgetItem* item) { Go(item->data(kPlacePathRole).toString()); });
  connect(FPlaces, &QListWidget::itemClicked, this,
          [this](QListWidgetItem* item) { Go(item->data(kPlacePathRole).toString()); });
  FList->OnPathChanged = [this](TNavShellList&) { FolderChanged(); };
  connect(FList, &QTreeWidget::itemSelectionChanged, this, [this] {
    UpdateButtons();
    const QString picked = PickedPath();
    if (FSave && !picked.isEmpty() && !platform::IsFolderName(picked))
      FFileName->setText(platform::DisplayFileName(LastPart(picked)));
    Report(picked.isEmpty() ? Folder() : picked);
  });
  // A file opened in the list is the one chosen (a dialog with files); it is never run.
  FList->Browser().OnBeforeShellCommand = [this](TShellBrowser& browser, const QString& verb,
                                                 const TNavPathList&, bool& allow) {
    if ((verb != QLatin1String("default") && verb != QLatin1String("open")) || browser.IsFolder()) return;
    allow = false;
    QMetaObject::invokeMethod(this, &TNavFolderDialog::accept, Qt::QueuedConnection);
  };
  connect(FPathCombo->lineEdit(), &QLineEdit::textChanged, this, [this] { UpdateButtons(); });
  FList->installEventFilter(this);
  FillPlaces();
}

void TNavFolderDialog::FillPlaces() {
  FPlaces->clear();
  TNavSystemImageList& icons = TNavSystemImageList::GetGlobalSystemImageList();
  auto add = [&](const QString& path, const QString& caption) {
    if (path.isEmpty() || !platform::IsFolderName(path) || !IsWithin(path, FRoot)) return;
    for (int i = 0; i < FPlaces->count(); ++i)
      if (SamePath(FPlaces->item(i)->data(kPlacePathRole).toString(), path)) return;
    const INavItemIdList list = TNavItemIdList::CreateFromPath(path);
    const QString shown = !caption.isEmpty()         ? caption
                          : list && !list->IsEmpty() ? list->GetDisplayName()
                                                     : platform::DisplayFileName(LastPart(path));
    auto* item = new QListWidgetItem(shown, FPlaces);
    item->setData(kPlacePathRole, path);
    item->setToolTip(platform::DisplayFileName(path));
    item->setIcon(icons.Icon(list ? TNavSystemImageList::GetIconIndex(list, false, false)
                                  : TNavSystemImageList::GetFolderIconIndex()));
  };
  if (!FRoot.isEmpty()) add(FRoot, QString());
  add(TXdgDirs::Home(), QStringLiteral("Home"));
  // The user's folders as user-dirs.dirs names them (by their bytes), else where Qt finds them
  // (the same file, or the usual names in the home folder when there is none).
  const std::pair<const char*, QStandardPaths::StandardLocation> userDirs[] = {
      {"DESKTOP", QStandardPaths::DesktopLocation},   {"DOCUMENTS", QStandardPaths::DocumentsLocation},
      {"DOWNLOAD", QStandardPaths::DownloadLocation}, {"MUSIC", QStandardPaths::MusicLocation},
      {"PICTURES", QStandardPaths::PicturesLocation}, {"VIDEOS", QStandardPaths::MoviesLocation}};
  for (const auto& [key, location] : userDirs) {
    const QString named = TXdgDirs::UserDir(QLatin1String(key));
    const QString found = QStandardPaths::writableLocation(location);
    add(!named.isEmpty() ? named : found.isEmpty() ? QString() : QDir::cleanPath(found), QString());
  }
  for (const TMountEntry& volume : TMounts::Volumes())
    add(volume.Root, volume.Root == QLatin1String("/") ? QStringLiteral("File System") : QString());
}

void TNavFolderDialog::Start(const QString& name) {
  QString folder = name;
  // The nearest folder that is there, of the one asked for.
  while (!folder.isEmpty() && !platform::IsFolderName(folder))
    folder = folder == QLatin1String("/") ? QString() : NavParentFolder(folder);
  if (folder.isEmpty() || !IsWithin(folder, FRoot)) folder = !FRoot.isEmpty() ? FRoot : TXdgDirs::Home();
  if (FSave) {
    FProposal = name;
    if (!name.isEmpty() && !platform::IsFolderName(name))
      FFileName->setText(platform::DisplayFileName(LastPart(name)));
  }
  Go(folder);
  // Where the user goes on: the name to save under, typed over; else the folder's list.
  if (FSave) {
    FFileName->setFocus();
    FFileName->selectAll();
  } else {
    FList->setFocus();
  }
}

void TNavFolderDialog::Go(const QString& folder) {
  if (folder.isEmpty()) {
    FList->SetSpecialFolder(TNavShellFolder::SF_DRIVES);
    return;
  }
  FList->SetPath(folder);
}

QString TNavFolderDialog::Folder() const { return WithoutSlash(FList->Path()); }

void TNavFolderDialog::FolderChanged() {
  const QString folder = Folder();
  {
    const QSignalBlocker blocker(FPlaces);
    FPlaces->setCurrentRow(-1);
    for (int i = 0; i < FPlaces->count(); ++i)
      if (SamePath(FPlaces->item(i)->data(kPlacePathRole).toString(), folder)) FPlaces->setCurrentRow(i);
  }
  UpdateButtons();
  Report(folder);
}

void TNavFolderDialog::UpdateButtons() {
  const QString folder = Folder();
  // Up from any folder but the root, and from "/" to Computer (the volumes).
  const bool atTop =
      folder.isEmpty() || (!FRoot.isEmpty() && (SamePath(folder, FRoot) || folder == QLatin1String("/")));
  FUp->setEnabled(!atTop);
  // A new folder where one can be made; otherwise the button says why it is off.
  const bool writable = !folder.isEmpty() && platform::AccessFileName(folder, W_OK | X_OK);
  FNewFolder->setEnabled(writable);
  FNewFolder->setToolTip(writable ? QStringLiteral("Create a new folder here")
                         : folder.isEmpty()
                             ? QStringLiteral("No folder can be made here.")
                             : QStringLiteral("This folder cannot be written: no folder can be made in it."));
  bool canChoose;
  if (FSave)
    canChoose = !FFileName->text().isEmpty();
  else
    canChoose = !folder.isEmpty() || !PickedPath().isEmpty() || !TypedPath().isEmpty();
  FButtons->button(QDialogButtonBox::Ok)->setEnabled(canChoose);
}

void TNavFolderDialog::Report(const QString& path) {
  if (!FSave && FFolderRequest.OnSelectionChanged) FFolderRequest.OnSelectionChanged(path);
}

QString TNavFolderDialog::TypedPath() const {
  const QString shownText = FPathCombo->currentText();
  const QString folder = Folder();
  if (shownText.isEmpty() || shownText == folder || shownText == platform::DisplayFileName(folder) ||
      (FPathCombo->currentIndex() >= 0 && shownText == FPathCombo->itemText(FPathCombo->currentIndex())))
    return QString();
  QString text = ExpandPathMacros(shownText).trimmed();
  if (text.size() >= 2 && text.startsWith(QLatin1Char('"')) && text.endsWith(QLatin1Char('"')))
    text = text.mid(1, text.size() - 2);
  if (text.isEmpty()) return QString();
  if (!text.startsWith(QLatin1Char('/'))) text = Child(folder.isEmpty() ? QStringLiteral("/") : folder, text);
  text = QDir::cleanPath(text);
  if (platform::FileNameTaken(text)) return text;
  // Typed as it is shown: a byte that is not UTF-8 stands as U+FFFD. A last part that is not
  // there is a folder to be made, kept as it was typed.
  const QString matched = platform::FileNameFromShown(text, true);
  return matched.isEmpty() ? text : matched;
}

bool TNavFolderDialog::OfferToMake(const QString& folder) {
  if (platform::IsFolderName(folder)) return true;
  const QString shown = platform::DisplayFileName(folder);
  if (!platform::Prompter().Question(this, platform::TPromptIcon::Question, windowTitle(),
                                     QStringLiteral("The folder \"") + shown +
                                         QStringLiteral("\" does not exist.\rDo you want to create it?")))
    return false;
  if (platform::MakeFolderPath(folder)) return true;
  platform::Prompter().Message(this, platform::TPromptIcon::Error, QStringLiteral("Error"),
                               QStringLiteral("Unable to create directory \"") + shown +
                                   QStringLiteral("\".\r") + NavSystemErrorText(errno));
  return false;
}

void TNavFolderDialog::OpenTypedPath() {
  const QString typed = TypedPath();
  if (typed.isEmpty()) return;
  if (platform::IsFolderName(typed)) {
    Go(typed);
  } else if (platform::FileNameTaken(typed)) {
    platform::Prompter().Message(
        this, platform::TPromptIcon::Warning, QStringLiteral("Warning"),
        QStringLiteral("\"") + platform::DisplayFileName(typed) + QStringLiteral("\" is not a folder."));
  } else if (OfferToMake(typed)) {
    Go(typed);
  }
}

QString TNavFolderDialog::PickedPath() const {
  const QList<QTreeWidgetItem*> selected = FList->selectedItems();
  if (selected.size() != 1 || TNavBaseShellListView::IsParentFolderItem(selected.first())) return QString();
  auto* item = dynamic_cast<TNavCheckableListItem*>(selected.first());
  return item != nullptr ? item->GetPath() : QString();
}

bool TNavFolderDialog::eventFilter(QObject* watched, QEvent* event) {
  // Enter on a place opens it here, as a click does; the folder's list takes the keys from there.
  if (watched == FPlaces && event->type() == QEvent::KeyPress) {
    if (IsPlainEnter(*static_cast<QKeyEvent*>(event))) {
      if (QListWidgetItem* item = FPlaces->currentItem()) {
        Go(item->data(kPlacePathRole).toString());
        // No entry current yet, so that Down picks the first.
        FList->setFocus(Qt::TabFocusReason);
        FList->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
      }
      return true;
    }
  }
  // Enter in the path box: the folder typed there, asked before the combo opens it (which cannot
  // make it, nor read it as shown).
  // Enter where nothing else is to be opened (the path box showing the folder, the list with
  // nothing picked) is OK.
  if ((watched == FPathCombo || watched == FList) && event->type() == QEvent::KeyPress) {
    const bool enter = IsPlainEnter(*static_cast<QKeyEvent*>(event));
    if (enter && watched == FPathCombo) {
      if (TypedPath().isEmpty())
        accept();
      else
        OpenTypedPath();
      return true;
    }
    if (enter && watched == FList && FList->selectedItems().isEmpty()) {
      accept();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TNavFolderDialog::keyPressEvent(QKeyEvent* event) {
  // Enter that the list passes on (it ends a name typed into the list's editor) is not OK.
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  if (enter && focusWidget() != nullptr && FList->isAncestorOf(focusWidget())) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

void TNavFolderDialog::accept() {
  if (FSave ? AcceptSaveName() : AcceptFolder()) QDialog::accept();
}

bool TNavFolderDialog::AcceptFolder() {
  QString chosen = TypedPath();
  if (!chosen.isEmpty()) {
    if (platform::FileNameTaken(chosen) && !platform::IsFolderName(chosen) && !FFolderRequest.IncludeFiles) {
      OpenTypedPath();  // says it is no folder
      return false;
    }
    if (!platform::FileNameTaken(chosen) && FFolderRequest.MustExist && !OfferToMake(chosen)) return false;
  } else {
    chosen = PickedPath();
    if (chosen.isEmpty()) chosen = Folder();
  }
  if (chosen.isEmpty()) return false;
  FChosen = chosen;
  return true;
}

bool TNavFolderDialog::AcceptSaveName() {
  const QString typed = FFileName->text();
  if (typed.isEmpty()) return false;
  const QString folder = Folder();
  QString name = typed.startsWith(QLatin1Char('/'))
                     ? typed
                     : Child(folder.isEmpty() ? QStringLiteral("/") : folder, typed);
  name = QDir::cleanPath(ExpandPathMacros(name));
  // A folder typed or picked is entered.
  const QString asFolder = platform::IsFolderName(name) ? name : platform::FileNameFromShown(name);
  if (!asFolder.isEmpty() && platform::IsFolderName(asFolder)) {
    Go(asFolder);
    FFileName->clear();
    return false;
  }
  if (NameSuffix(name).isEmpty() && !TypeSuffix().isEmpty()) name += QLatin1Char('.') + TypeSuffix();
  // Typed as shown: matched back to the name on disk, or to the name offered.
  QString chosen = platform::FileNameTaken(name) ? name : platform::FileNameFromShown(name, true, FProposal);
  if (chosen.isEmpty()) {
    platform::Prompter().Message(
        this, platform::TPromptIcon::Warning, QStringLiteral("Warning"),
        QStringLiteral("\"") + typed +
            QStringLiteral(
                "\" cannot be chosen here: its name is not valid text, and more than one name on disk, "
                "or none, is shown as it."));
    return false;
  }
  const QString parent = NavParentFolder(chosen);
  if (!platform::IsFolderName(parent)) {
    platform::Prompter().Message(this, platform::TPromptIcon::Warning, QStringLiteral("Warning"),
                                 QStringLiteral("The folder \"") + platform::DisplayFileName(parent) +
                                     QStringLiteral("\" does not exist.\rCheck the path and try again."));
    return false;
  }
  if (platform::FileNameTaken(chosen) &&
      !platform::Prompter().Question(
          this, platform::TPromptIcon::Warning, QStringLiteral("Confirm Save As"),
          platform::DisplayFileName(chosen) + QStringLiteral(" already exists.\rDo you want to replace it?")))
    return false;  // back to the dialog, for another name
  FChosen = chosen;
  return true;
}

QString TNavFolderDialog::TypeMasks() const {
  const int index = FFileType != nullptr ? FFileType->currentIndex() : -1;
  return index >= 0 && index < FTypeMasks.size() ? FTypeMasks[index] : QStringLiteral("*");
}

QString TNavFolderDialog::TypeSuffix() const {
  const QString first = MaskSuffix(TypeMasks().section(QLatin1Char(';'), 0, 0));
  return !first.isEmpty() ? first : FSaveRequest.DefaultSuffix;
}

void TNavFolderDialog::TypeChanged(int index) {
  // A name that ends in one of the type's extensions takes the new type's.
  const QString name = FFileName->text();
  const QString suffix = NameSuffix(name);
  bool ofAType = false;
  for (const QString& masks : FTypeMasks)
    for (const QString& mask : masks.split(QLatin1Char(';')))
      if (!suffix.isEmpty() && MaskSuffix(mask).compare(suffix, Qt::CaseInsensitive) == 0) ofAType = true;
  FList->SetFilter(TypeMasks());
  if (ofAType && !TypeSuffix().isEmpty() && index >= 0)
    FFileName->setText(name.left(name.size() - suffix.size()) + TypeSuffix());
}

bool TNavFolderDialog::BrowseForFolder(QWidget* parent, const platform::TFolderRequest& request,
                                       QString& folder) {
  TNavFolderDialog dialog(parent, request);
  dialog.Start(folder);
  dialog.adjustSize();
  dialog.resize(dialog.size().expandedTo(QSize(800, 500)));
  platform::PlaceFolderDialog(dialog, parent, request);
  if (request.OnDialog) request.OnDialog(&dialog);
  const bool accepted = dialog.exec() == QDialog::Accepted;
  if (request.OnDialog) request.OnDialog(nullptr);
  if (!accepted || dialog.Chosen().isEmpty()) return false;
  folder = dialog.Chosen();
  return true;
}

bool TNavFolderDialog::SaveFileName(QWidget* parent, const platform::TSaveRequest& request,
                                    QString& fileName) {
  TNavFolderDialog dialog(parent, request);
  dialog.Start(fileName);
  platform::PlaceDialog(dialog, parent);
  if (dialog.exec() != QDialog::Accepted || dialog.Chosen().isEmpty()) return false;
  fileName = dialog.Chosen();
  return true;
}

}  // namespace shell
