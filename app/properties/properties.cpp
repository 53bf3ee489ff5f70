/*
 * Fills the Properties window from one row of the main list: ShowRow copies the row's texts into
 * read-only edits, and showEvent later fetches the large icon. FormatFileSize turns the byte count
 * into a unit by fixed thresholds. The type name and the icon come from the shell's system image
 * list, looked up by name alone. ShowRow should run before the window is shown, since showEvent
 * reads the source and name it stores.
 */
#include "app/properties/properties.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>
#include <cmath>

#include "platform/file_names.h"
#include "shell/nav_system_image_list.h"

namespace app {

namespace {

// Thresholds and divisors for FormatFileSize.
constexpr int64_t kKiB = 1024;
constexpr int64_t kMiB = 1048576;
constexpr int64_t kGiB = 1073741824;
// The size of the shell's large icons.
constexpr int kLargeIconSize = 32;

// "#,0": whole number, "," between thousands whatever the desktop's language.
QString Grouped(double value) {
  // The C locale puts "," between thousands whatever the desktop's language. Clearing the options
  // turns grouping on, since the C locale omits the separator by default.
  QLocale c = QLocale::c();
  c.setNumberOptions(QLocale::DefaultNumberOptions);
  return c.toString(static_cast<qlonglong>(std::llround(value)));
}

}  // namespace

// Each unit rounds to a whole number, so the shown value can reach the next threshold: 1536 bytes
// is 1.5 and rounds to "2 KB", and 1073741823 bytes rounds to "1,024 MB". The GB branch has no
// grouping: 1099511627776 bytes shows "1024.00 GB".
QString FormatFileSize(int64_t bytes) {
  if (bytes < kKiB) return Grouped(static_cast<double>(bytes)) + QLatin1String(" bytes");
  if (bytes < kMiB) return Grouped(static_cast<double>(bytes) / kKiB) + QLatin1String(" KB");
  if (bytes < kGiB) return Grouped(static_cast<double>(bytes) / kMiB) + QLatin1String(" MB");
  return QString::number(static_cast<double>(bytes) / kGiB, 'f', 2) + QLatin1String(" GB");
}

// Both by the name only: the file is not opened.
QString GetShellTypeName(const QString& path) {
  // The extension of the last part of the name, cut from the text itself.
  const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
  // No dot gives an empty extension. "a.tar.gz" gives "gz", and ".bashrc" gives "bashrc".
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  return shell::TNavSystemImageList::GetTypeNameForExtension(dot < 0 ? QString() : name.mid(dot + 1));
}

QIcon GetShellIcon(const QString& path) {
  shell::TNavSystemImageList& icons = shell::TNavSystemImageList::GetGlobalSystemImageList();
  // Asked of the name's own bytes (QFileInfo would ask of another name when it is not UTF-8).
  const bool folder = platform::IsFolderName(path);
  return icons.Icon(folder ? shell::TNavSystemImageList::GetFolderIconIndex()
                           : shell::TNavSystemImageList::GetIconIndexForName(path, true, false));
}

// Only builds the widgets; their texts stay empty until ShowRow.
Tfrm_Properties::Tfrm_Properties(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frm_Properties"));
  setWindowTitle(QStringLiteral("Properties"));

  FImage1 = new QLabel(this);
  FImage1->setObjectName(QStringLiteral("Image1"));
  FImage1->setFixedSize(kLargeIconSize + 8, kLargeIconSize + 8);
  FImage1->setAlignment(Qt::AlignCenter);
  Ftxt_Name = AddField("txt_Name");

  auto* line = new QFrame(this);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);

  auto* grid = new QGridLayout;
  grid->setColumnStretch(1, 1);
  // Each call puts a label and its edit on a new row below the earlier ones, so the order of the
  // calls below is the order on screen.
  const auto row = [this, grid](const char* label, const char* name) {
    const int r = grid->rowCount();
    grid->addWidget(new QLabel(QString::fromLatin1(label), this), r, 0);
    QLineEdit* edit = AddField(name);
    grid->addWidget(edit, r, 1);
    return edit;
  };
  Ftxt_Type = row("Type:", "txt_Type");
  Ftxt_Source = row("Source:", "txt_Source");
  Ftxt_Size = row("Size:", "txt_Size");
  Ftxt_Duration = row("Duration:", "txt_Duration");
  Ftxt_FrameRate = row("Frame rate:", "txt_FrameRate");
  Ftxt_Bitrate = row("BitRate:", "txt_Bitrate");
  Ftxt_FrameSize = row("Frame size:", "txt_FrameSize");

  Fbtn_OK = new QPushButton(QStringLiteral("OK"), this);
  Fbtn_OK->setObjectName(QStringLiteral("btn_OK"));
  Fbtn_OK->setDefault(true);
  connect(Fbtn_OK, &QPushButton::clicked, this, &QDialog::accept);

  auto* top = new QHBoxLayout;
  top->addWidget(FImage1);
  top->addWidget(Ftxt_Name, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(line);
  layout->addLayout(grid);
  layout->addStretch(1);
  layout->addWidget(Fbtn_OK, 0, Qt::AlignRight);
  resize(420, 330);
}

QLineEdit* Tfrm_Properties::AddField(const char* name) {
  // Read-only and borderless, on the window's colour: text to select and copy, not to edit.
  auto* edit = new QLineEdit(this);
  edit->setObjectName(QString::fromLatin1(name));
  edit->setReadOnly(true);
  edit->setFrame(false);
  QPalette palette = edit->palette();
  palette.setColor(QPalette::Base, palette.color(QPalette::Window));
  edit->setPalette(palette);
  return edit;
}

void Tfrm_Properties::ShowRow(const QString& caption, const QStringList& subItems) {
  // value() gives an empty string for a missing sub-item, so a short row leaves that field blank
  // and shows the size as "0 bytes".
  const auto item = [&subItems](int index) { return subItems.value(index); };
  FName = caption;
  FSource = item(2);
  // Shown as text; the names themselves are kept in FName and FSource.
  Ftxt_Name->setText(platform::DisplayFileName(caption));
  Ftxt_Size->setText(FormatFileSize(item(4).toLongLong()));
  Ftxt_Source->setText(platform::DisplayFileName(FSource));
  Ftxt_Type->setText(GetShellTypeName(FSource));
  Ftxt_Duration->setText(item(0));
  Ftxt_FrameRate->setText(item(5));
  Ftxt_Bitrate->setText(item(6));
  Ftxt_FrameSize->setText(item(7));
  // Puts each cursor back at the start, so a long text shows its beginning rather than its end.
  for (QLineEdit* edit : {Ftxt_Name, Ftxt_Type, Ftxt_Source, Ftxt_Size, Ftxt_Duration, Ftxt_FrameRate,
                          Ftxt_Bitrate, Ftxt_FrameSize})
    edit->setCursorPosition(0);
}

void Tfrm_Properties::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The source may have gone since the list was filled; then the caption's name picks the icon.
  const QIcon icon = GetShellIcon(platform::FileNameExists(FSource) ? FSource : FName);
  FImage1->setPixmap(icon.pixmap(kLargeIconSize, kLargeIconSize));
}

}  // namespace app
