/*
 * The burn dialog loads the burning component on its first showing and lists its drives, then
 * burns the list's files as one disc or erases the disc. Burn reads the disc, asks before
 * replacing data it holds, adds each row's file, logs the data and disc lines, prepares the image
 * and runs the progress window while the component's events update it. Erase reads the disc, asks,
 * and runs the erase window until the component reports the end. The flags FBurning and FErasing,
 * and the window pointers FBurnProcess and FErase, decide which event touches what. done()
 * releases the component and the taskbar once.
 */
#include "app/burn/burn_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include "app/burn/burn_format.h"
#include "app/burn/burn_process.h"
#include "app/burn/burn_read.h"
#include "app/burn/erase.h"
#include "app/burn/job_window.h"
#include "burning/disc_burner_sdk.h"
#include "components/taskbar_mgr.h"
#include "platform/file_names.h"
#include "platform/prompter.h"

namespace app {

using burning::TBurningOptionSwitch;
using burning::TDiscBurnerSDK;
using components::TTaskProgressState;
using platform::Prompter;
using platform::TPromptIcon;

// Log colours: green for steps and success lines, red for refused drives, left-out files and
// errors; LastLogColor reads them back from the log.
const QColor Tfrm_Burn::KGreen(0, 128, 0);
const QColor Tfrm_Burn::KRed(255, 0, 0);

namespace {

// Captions of the prompts; KCaptionError is used for the stops, KCaptionWarning for the yes/no
// questions.
const QString KCaptionError = QStringLiteral("Error");
const QString KCaptionWarning = QStringLiteral("Warning");
// What lets a user reach the drives here: their device files, not administrator rights.
const QString KNoDrive = QStringLiteral(
    "Unable to detect CD/DVD/Blu-ray drive.\r\rThe drive's device files must be open to your user: "
    "on Debian that is membership of the group that owns them (usually \"cdrom\"); log in again "
    "after joining it.");
// Shown by ReadDisc for every failed read except a drive the library reports as unavailable, which
// gets the library's own text instead.
const QString KNoDisc = QStringLiteral("Disc is not inserted.");
// Asked only when at least one row was left out; answering No ends Burn before anything is
// prepared.
const QString KNotAllAdded = QStringLiteral("Some files were not added. Would you like to continue with burning?");
// Asked when the medium reports sessions or used sectors; a Yes also turns on osAutoErase for this
// burn.
const QString KHeldDataQuestion =
    QStringLiteral("The disc holds data. Would you like to erase it and burn?\rErasing will remove all information "
                   "from the disc.");
// Erase asks this only after ReadDisc found a disc, so a missing disc is reported first.
const QString KEraseQuestion =
    QStringLiteral("Are you sure you want to erase the disc?\rErasing will remove all information from the disc.");

/// A drop-down list whose shown item is elided in the middle where it does not fit: a drive
/// name keeps its letter and the end of its image file's path, the file's name.
class TMiddleElidedComboBox : public QComboBox {
 public:
  using QComboBox::QComboBox;

 protected:
  // The frame and arrow are drawn from the untouched option first; only the label is then drawn
  // again with a shortened text.
  void paintEvent(QPaintEvent*) override {
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    // The edit field's rectangle comes from the style, so the width used for eliding leaves out
    // the arrow button.
    const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    option.currentText = fontMetrics().elidedText(option.currentText, Qt::ElideMiddle, field.width());
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
  }
};

/// The component's settings as the window keeps them.
void SetUpBurner(TDiscBurnerSDK& b, const QString& dllName) {
  // With an empty dllName no library name is set here and the component keeps its own.
  if (!dllName.isEmpty()) b.SetDLLName(dllName);
  b.SetInitASPIType(burning::TASPIType::atInternal);
  b.SetEnableImageDevice(true);
  b.SetInfoTextLevel(burning::TInfoTextLevel::ilInfo);
  b.SetMediaChangeNotification(true);
  b.SetAutoGetDeviceInfo(false);
  b.SetBurningDevicesOnly(false);
  b.SetProjectType(burning::TProjectType::ptNone);
  b.SetSessionToContinue(-1);
  auto& o = b.Options();
  o.SetWriteMethod(burning::TWriteMethod::wmDefault);
  // Burn later reads these switches back and changes only osEjectAfterBurn and osAutoErase;
  // osFinalize and osUnderrunProtection stay as set here.
  o.SetSwitches({TBurningOptionSwitch::osFinalize, TBurningOptionSwitch::osUnderrunProtection,
                 TBurningOptionSwitch::osEjectAfterBurn});
  o.SetCacheSize(16777216);
  o.SetCopies(0);
  auto& iso = b.ISOInfo();
  iso.SetApplicationIdentifier(QStringLiteral("Tarsel Video Converter"));
  // Level 3: files of 4 GiB and more are written in several extents; level 1 refuses them.
  iso.SetLevel(burning::TISOLevel::ilLevel3);
  // ISO switches 1 through 9 are each turned off.
  for (int i = 1; i <= 9; ++i) iso.SetSwitch(i, false);
  auto& boot = b.BootInfo();
  boot.SetBootIndicator(true);
  boot.SetLoadSegment(1984);
  boot.SetPlatformID(burning::TBootPlatformID::bp80x86);
  boot.SetEmulation(burning::TBootEmulation::be144MB);
  boot.SetSectorCount(1);
  auto& ce = b.CompressEncryptInfo();
  ce.SetCompression(false);
  ce.SetCompressionLevel(0);
  ce.SetEncryption(false);
  auto& udf = b.UDFOptions();
  udf.SetVersion(burning::TUDFVersion::uv102);
  udf.SetPartitionType(burning::TUDFPartition::upPhysical);
  udf.SetWriteFileStreams(false);
  udf.SetIsAvchdDisc(false);
  b.DVDVideoOptions().SetPadding(false);
  b.DVDVideoOptions().SetForceUppercase(false);
  auto& rec = b.ReadErrorCorrectionParams();
  rec.ErrorCorrection = false;
  rec.BlankBadSectors = false;
  rec.HardwareRetryCount = 1;
  rec.SoftwareRetryCount = 1;
}

}  // namespace

// Builds the widgets, connects them, sets up the component and routes its four events to member
// methods; no drive is touched until the window is first shown.
Tfrm_Burn::Tfrm_Burn(TBurnInput input, QWidget* parent)
    : QDialog(parent), FInput(std::move(input)), FBurner(std::make_unique<TDiscBurnerSDK>()) {
  setObjectName(QStringLiteral("frm_Burn"));
  setWindowTitle(QStringLiteral("Burn Disc"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
  resize(418, 423);

  auto* layout = new QVBoxLayout(this);
  auto* grpName = new QGroupBox(QStringLiteral(" Disc name "), this);
  auto* nameLayout = new QVBoxLayout(grpName);
  // This text becomes the disc's volume label when Burn is clicked.
  txt_Label = new QLineEdit(QStringLiteral("My Videos"), grpName);
  txt_Label->setObjectName(QStringLiteral("txt_Label"));
  nameLayout->addWidget(txt_Label);
  layout->addWidget(grpName);

  auto* grpRecorder = new QGroupBox(QStringLiteral(" Disc recorder "), this);
  auto* recLayout = new QVBoxLayout(grpRecorder);
  auto* drives = new QHBoxLayout;
  cb_Device_Burn = new TMiddleElidedComboBox(grpRecorder);
  cb_Device_Burn->setObjectName(QStringLiteral("cb_Device_Burn"));
  cb_WriteSpeed = new QComboBox(grpRecorder);
  cb_WriteSpeed->setObjectName(QStringLiteral("cb_WriteSpeed"));
  cb_WriteSpeed->setMinimumWidth(80);
  cb_WriteSpeed->setSizeAdjustPolicy(QComboBox::AdjustToContents);  // "Maximum" whole
  drives->addWidget(cb_Device_Burn, 1);
  drives->addWidget(cb_WriteSpeed);
  recLayout->addLayout(drives);
  chk_Eject = new QCheckBox(QStringLiteral("Eject disc after burn"), grpRecorder);
  chk_Eject->setObjectName(QStringLiteral("chk_Eject"));
  // Checked to match osEjectAfterBurn in the component's default switches; Burn copies the box's
  // state into the switches each time.
  chk_Eject->setChecked(true);
  recLayout->addWidget(chk_Eject);
  layout->addWidget(grpRecorder);

  log_Main = new QTextEdit(this);
  log_Main->setObjectName(QStringLiteral("log_Main"));
  log_Main->setReadOnly(true);
  log_Main->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  layout->addWidget(log_Main, 1);

  auto* bottom = new QHBoxLayout;
  btn_Burn = new QPushButton(QStringLiteral("Burn"), this);
  btn_Burn->setObjectName(QStringLiteral("btn_Burn"));
  // Enter starts Burn; Erase and Close are kept from becoming the default button when they get the
  // focus.
  btn_Burn->setDefault(true);
  btn_Erase_Burn = new QPushButton(QStringLiteral("Erase"), this);
  btn_Erase_Burn->setObjectName(QStringLiteral("btn_Erase_Burn"));
  btn_Erase_Burn->setAutoDefault(false);
  Button1 = new QPushButton(QStringLiteral("Close"), this);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button1->setAutoDefault(false);
  bottom->addWidget(btn_Burn);
  bottom->addWidget(btn_Erase_Burn);
  bottom->addStretch(1);
  bottom->addWidget(Button1);
  layout->addLayout(bottom);

  connect(btn_Burn, &QPushButton::clicked, this, &Tfrm_Burn::btn_BurnClick);
  connect(btn_Erase_Burn, &QPushButton::clicked, this, &Tfrm_Burn::btn_Erase_BurnClick);
  // Close rejects, which goes through done() and deactivates the component.
  connect(Button1, &QPushButton::clicked, this, &QDialog::reject);
  // activated is emitted only for the user's choice, never for a change made in code, so
  // InitDevices calls cb_Device_BurnChange itself.
  connect(cb_Device_Burn, &QComboBox::activated, this, &Tfrm_Burn::cb_Device_BurnChange);
  connect(cb_WriteSpeed, &QComboBox::activated, this, &Tfrm_Burn::cb_WriteSpeedChange);

  // The timer lets showEvent return before initialization, so the window is on screen while the
  // reading window runs.
  tmr_Start = MakeBurnTimer(this, "tmr_Start", 10);
  connect(tmr_Start, &QTimer::timeout, this, &Tfrm_Burn::tmr_StartTimer);

  SetUpBurner(*FBurner, FInput.DLLName);
  // Each lambda captures this; the destructor clears them before the component is released.
  FBurner->OnProcess = [this](TDiscBurnerSDK*, float percent, float deviceBuffer, float cache, double written,
                              double size) { BurnerProcess(percent, deviceBuffer, cache, written, size); };
  FBurner->OnEraseDone = [this](TDiscBurnerSDK*, const QString& error) { BurnerEraseDone(error); };
  FBurner->OnFinalize = [this](TDiscBurnerSDK*) { BurnerFinalize(); };
  FBurner->OnBurnDone = [this](TDiscBurnerSDK*, const QString& error) { BurnerBurnDone(error); };
}

Tfrm_Burn::~Tfrm_Burn() {
  // No event may reach this half-destroyed window: the component is released first.
  FBurner->OnProcess = nullptr;
  FBurner->OnEraseDone = nullptr;
  FBurner->OnFinalize = nullptr;
  FBurner->OnBurnDone = nullptr;
  // Released only after every callback is cleared, so nothing the component does while going away
  // reaches this window.
  FBurner.reset();
}

void Tfrm_Burn::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Restarted on each show until the first initialization has finished.
  if (!FStarted) tmr_Start->start();
}

void Tfrm_Burn::tmr_StartTimer() {
  // Stopped first: InitDevices runs modal windows whose event loops would otherwise let the timer
  // fire again and initialize twice.
  tmr_Start->stop();
  InitDevices();
  // Set even when InitDevices rejected the window, so a later show does not initialize again.
  FStarted = true;
}

QString Tfrm_Burn::LogText() const { return log_Main->toPlainText(); }

// Walks back from the last block, skipping the empty separator lines AddLog(QString()) writes, and
// returns the colour of the last non-empty line's first fragment. After "Success!" and an empty
// line it returns KGreen; with no text at all it returns an invalid QColor.
QColor Tfrm_Burn::LastLogColor() const {
  for (QTextBlock block = log_Main->document()->lastBlock(); block.isValid(); block = block.previous()) {
    if (block.text().isEmpty()) continue;
    return block.begin().fragment().charFormat().foreground().color();
  }
  return {};
}

// Every call after the first opens a new block, so the log has no empty first line; an empty text
// gives an empty separator line.
void Tfrm_Burn::AddLog(const QString& text, const QColor& color) {
  try {
    QTextCursor cursor(log_Main->document());
    cursor.movePosition(QTextCursor::End);
    QTextCharFormat format;
    format.setForeground(color);
    if (FLogStarted) cursor.insertBlock(QTextBlockFormat(), format);
    FLogStarted = true;
    cursor.insertText(text, format);
    // Scrolls to the bottom so the newest line stays in view.
    log_Main->verticalScrollBar()->setValue(log_Main->verticalScrollBar()->maximum());
  } catch (...) {
  }
  // Lets the log repaint during long library calls while keeping mouse and key input out.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// Runs the reading window in initialize mode, logs each refused drive in red, then stops with a
// message if the library is inactive or no drive is listed.
void Tfrm_Burn::InitDevices() {
  AddLog(QStringLiteral("Initialization..."));
  {
    Tfrm_Read read(*this, Tfrm_Read::mdInitialize);
    read.exec();
  }
  for (const QString& refused : FRefusedDrives) AddLog(refused, KRed);
  if (!FBurner->Active()) {
    // The library could not be loaded or started: say why, there is nothing to burn with.
    QString reason = FActivationError.isEmpty() ? FBurner->GetErrorString() : FActivationError;
    if (reason.isEmpty()) reason = QStringLiteral("The burning library could not be started.");
    AddLog(reason, KRed);
    Prompter().Message(this, TPromptIcon::Error, KCaptionError, reason);
    reject();
    return;
  }
  // Drives are listed from device index 2 on, so a count of 1 or less leaves nothing to choose.
  if (FBurner->DeviceCount() <= 1) {
    Prompter().Message(this, TPromptIcon::Error, KCaptionError, KNoDrive);
    reject();
    return;
  }
  AddLog(QStringLiteral("Devices found:"));
  cb_Device_Burn->clear();
  // Combo index i is device i + 2: with DeviceCount 3 the list holds devices 2 and 3 at indexes 0
  // and 1. cb_Device_BurnChange relies on this offset.
  for (int index = 2; index <= FBurner->DeviceCount(); ++index) {
    const QString name = FBurner->GetDeviceName(index);
    cb_Device_Burn->addItem(name);
    AddLog(name);
  }
  // Selecting the first drive does not emit activated, so the speed list is filled by the explicit
  // call.
  cb_Device_Burn->setCurrentIndex(0);
  cb_Device_BurnChange();
  AddLog(QString());
}

// Selects the drive from the combo index plus 2, reads its speed after SetBurnSpeed(-1) as the
// highest, and builds the speed list; a nonzero medium status counts as a medium present.
void Tfrm_Burn::cb_Device_BurnChange() {
  TDiscBurnerSDK& b = *FBurner;
  b.SetBurnDevice(cb_Device_Burn->currentIndex() + 2);
  b.SetBurnSpeed(-1);
  const int32_t max = b.GetBurnSpeed();
  const TBurnSpeedList list =
      BuildBurnSpeedList(max, b.SpeedToText(max), b.MediumInfo().Status != 0, [&b](int32_t kbps) {
        // Each candidate speed is set on the drive and the speed it actually took is read back as
        // text.
        b.SetBurnSpeed(kbps);
        return b.SpeedToText(b.GetBurnSpeed());
      });
  // Kept for cb_WriteSpeedChange, which turns the chosen number back into KB/s.
  FSpeedStep = list.SpeedStep;
  {
    // Signals are blocked while the list is refilled so no change handler runs on a half-filled
    // list.
    const QSignalBlocker blocker(cb_WriteSpeed);
    cb_WriteSpeed->clear();
    cb_WriteSpeed->addItems(list.Items);
    if (cb_WriteSpeed->count() > 0) cb_WriteSpeed->setCurrentIndex(0);
  }
}

// The first entry (the highest) or a list of one entry sets -1; any other entry sets its number
// times the step. With a step of 150 KB/s, "16x" sets 2400 KB/s.
void Tfrm_Burn::cb_WriteSpeedChange() {
  if (cb_WriteSpeed->count() <= 1 || cb_WriteSpeed->currentIndex() <= 0) {
    FBurner->SetBurnSpeed(-1);
    return;
  }
  FBurner->SetBurnSpeed(BurnSpeedNumber(cb_WriteSpeed->currentText()) * FSpeedStep);
}

QString Tfrm_Burn::GetMediumTypeText() const {
  const burning::TMediumInfo& m = FBurner->MediumInfo();
  // Maps the medium's type, status and profile to the name in the log's "Disc: " line.
  return BurnMediumText(m.MediumType, m.Status, m.ProfileCode);
}

// Runs the reading window in read-disc mode; returns true only when the read did not fail, the
// medium status is nonzero and the library reports no error.
bool Tfrm_Burn::ReadDisc() {
  {
    Tfrm_Read read(*this, Tfrm_Read::mdReadDisc);
    read.exec();
  }
  if (!FDiscReadFailed && FBurner->LastError() == DB_ERR_DRIVE_UNAVAILABLE) {
    // Another program's now (its job writes the image file, it has the drive open), or it
    // cannot be opened: said as the library says it, before anything about the disc is asked.
    Prompter().Message(this, TPromptIcon::Error, KCaptionError, FBurner->GetErrorString());
    return false;
  }
  // Any of these three cases is told to the user as a missing disc.
  if (FDiscReadFailed || FBurner->MediumInfo().Status == 0 || FBurner->LastError() != 0) {
    Prompter().Message(this, TPromptIcon::Error, KCaptionError, KNoDisc);
    return false;
  }
  return true;
}

// Reads the disc, asks about held data, builds the project from the rows, logs sizes, prepares and
// runs the progress window. Every early return leaves FBurning false.
void Tfrm_Burn::btn_BurnClick() {
  if (!FBurner->Active()) return;
  const bool haveDisc = ReadDisc();
  // False from here until Prepare succeeds, so BurnerProcess ignores any progress event before the
  // burn starts.
  FBurning = false;
  if (!haveDisc) return;

  TDiscBurnerSDK& b = *FBurner;
  // A new disc takes the place of what the medium holds only when the user says so; the
  // library refuses it otherwise. Asked as Erase asks. Data that is no session (a video file
  // as an image drive, another file system) shows as used sectors.
  const bool holdsData = b.MediumInfo().SessionCount > 0 || b.MediumInfo().UsedSectors > 0;
  if (holdsData && !Prompter().Question(this, TPromptIcon::Warning, KCaptionWarning, KHeldDataQuestion)) return;
  // The previous project is emptied before the project type, switches and label of this burn are
  // set.
  b.ClearAll();
  b.SetProjectType(burning::TProjectType::ptISOUDF);
  // The switches are read back so only eject and auto-erase change; the rest keep SetUpBurner's
  // choices.
  auto switches = b.Options().Switches();
  if (chk_Eject->isChecked()) switches.Include(TBurningOptionSwitch::osEjectAfterBurn);
  else switches.Exclude(TBurningOptionSwitch::osEjectAfterBurn);
  if (holdsData) switches.Include(TBurningOptionSwitch::osAutoErase);
  else switches.Exclude(TBurningOptionSwitch::osAutoErase);
  b.Options().SetSwitches(switches);
  b.Options().SetVolumeLabel(txt_Label->text());

  AddLog(QStringLiteral("Adding files..."), KGreen);
  // Every row the disc will lack is named with its reason: a row left out in silence would
  // end in "Success!" for a disc without it. The checks go to the system with the name's own
  // bytes (Qt's file classes do not find a name that is not UTF-8).
  FRowsLeftOut = 0;
  // Each row is checked before it is added at the disc's root under its caption; a library error
  // after AddFile also counts as a reason. With three rows and one file missing, one red line is
  // logged and FRowsLeftOut is 1.
  for (const TBurnRow& row : FInput.Rows) {
    QString reason = platform::RegularFileProblem(row.Path);
    if (reason.isEmpty()) {
      b.AddFile(row.Path, QStringLiteral("\\"), row.Caption, false, 0);
      if (b.LastError() != 0) reason = b.GetErrorString();
    }
    if (!reason.isEmpty()) {
      AddLog(platform::DisplayFileName(row.Path) + QStringLiteral("... ") + reason, KRed);
      ++FRowsLeftOut;
    }
  }
  // Asked only when something was left out; No ends the burn with nothing prepared.
  if (FRowsLeftOut > 0 && !Prompter().Question(this, TPromptIcon::Warning, KCaptionWarning, KNotAllAdded))
    return;

  AddLog(QString());
  const int64_t size = b.GetProjectSize();
  const int64_t count = b.GetProjectFileCount();
  // The image's exact size where the library can lay it out now (-1 otherwise).
  const int64_t imageSize = b.GetImageSize();
  // With imageSize -1 the line falls back to the project size plus one MB.
  AddLog(BurnDataLine(count, size, imageSize));
  AddLog(BurnDiscLine(GetMediumTypeText(), b.MediumInfo().Size));
  AddLog(QString());

  // An error from Prepare is logged in red and ends the click before the taskbar or the progress
  // window is touched.
  b.Prepare();
  if (b.LastError() != 0) {
    AddLog(b.GetErrorString(), KRed);
    AddLog(QString());
    return;
  }

  // The taskbar shows normal progress from here; BurnerBurnDone may switch it to the error state.
  if (FInput.Taskbar != nullptr) {
    FInput.Taskbar->SetActive(true);
    FInput.Taskbar->SetProgressState(TTaskProgressState::fstpsNormal);
  }
  FBurning = true;
  AddLog(BurnTimeStamped(QStringLiteral("Burning disc...")), KGreen);
  // The progress window lives on the stack; FBurnProcess points to it only while exec runs, and
  // every event handler checks it for null.
  Tfrm_BurnProcess process(*this);
  FBurnProcess = &process;
  process.exec();
  // Cleared after exec so an event arriving later does not reach the destroyed window.
  FBurnProcess = nullptr;
}

// Reads the disc, asks, then runs the erase window and logs its result from FEraseError.
void Tfrm_Burn::btn_Erase_BurnClick() {
  if (!FBurner->Active()) return;
  // The disc is read first: a drive or image file in use, or no disc, is said before the
  // question.
  if (!ReadDisc()) return;
  if (!Prompter().Question(this, TPromptIcon::Warning, KCaptionWarning, KEraseQuestion)) return;
  // While set, BurnerProcess and BurnerBurnDone ignore events; the error is cleared so an earlier
  // erase's error is not reported again.
  FErasing = true;
  FEraseError.clear();
  AddLog(BurnTimeStamped(QStringLiteral("Erasing disc...")), KGreen);
  {
    Tfrm_Erase erase(*this);
    // BurnerEraseDone marks this window done and stores the error only while the pointer is set.
    FErase = &erase;
    erase.exec();
    FErase = nullptr;
  }
  // A nonempty error from BurnerEraseDone decides Error over Success and which beep sounds.
  if (!FEraseError.isEmpty()) {
    AddLog(BurnTimeStamped(QStringLiteral("Error!")), KRed);
    Prompter().Beep(true);
  } else {
    AddLog(BurnTimeStamped(QStringLiteral("Success!")), KGreen);
    Prompter().Beep(false);
  }
  FErasing = false;
  AddLog(QString());
}

// Does nothing when the window was opened without a taskbar.
void Tfrm_Burn::SetTaskbarValue(int value) {
  if (FInput.Taskbar != nullptr) FInput.Taskbar->SetProgressValue(value);
}

// Acts only during a burn with the progress window open and no erase. The percent is truncated:
// 99.7 shows as 99.
void Tfrm_Burn::BurnerProcess(float percent, float, float, double bytesWritten, double imageSize) {
  if (FErasing || !FBurning || FBurnProcess == nullptr) return;
  const int position = static_cast<int>(percent);
  FBurnProcess->prg_Extract->setValue(position);
  SetTaskbarValue(position);
  FBurnProcess->lbl_Percent->setText(QString::number(position) + QLatin1Char('%'));
  FBurnProcess->lbl_Written->setText(BurnWrittenText(bytesWritten, imageSize));
}

// Ends FBurning so later progress events leave the bar at 100; Cancel is disabled for the closing
// stage.
void Tfrm_Burn::BurnerFinalize() {
  FBurning = false;
  if (FBurnProcess == nullptr) return;
  AddLog(BurnTimeStamped(QStringLiteral("Closing track...")), KGreen);
  FBurnProcess->lbl_Burn->setText(QStringLiteral("Closing track... "));
  FBurnProcess->prg_Extract->setValue(100);
  FBurnProcess->lbl_Percent->setText(QStringLiteral("100%"));
  FBurnProcess->btn_Cancel->setEnabled(false);
}

void Tfrm_Burn::BurnerBurnDone(const QString& error) {
  // Ignored during an erase, whose end comes through BurnerEraseDone.
  if (FErasing) return;
  if (FBurnProcess != nullptr) FBurnProcess->Done = true;
  SetTaskbarValue(100);
  // A library error wins over left-out rows; only an error puts the taskbar into its error state,
  // and only a full burn without left-out rows logs "Success!".
  if (!error.isEmpty()) {
    if (FInput.Taskbar != nullptr) FInput.Taskbar->SetProgressState(TTaskProgressState::fstpsError);
    AddLog(BurnTimeStamped(error), KRed);
    Prompter().Beep(true);
  } else if (FRowsLeftOut > 0) {
    // Written, but not the whole list: no "Success!".
    AddLog(BurnTimeStamped(BurnLeftOutLine(FRowsLeftOut)), KRed);
    Prompter().Beep(true);
  } else {
    AddLog(BurnTimeStamped(QStringLiteral("Success!")), KGreen);
    Prompter().Beep(false);
  }
  AddLog(QString());
}

void Tfrm_Burn::BurnerEraseDone(const QString& error) {
  // The error is stored even when no erase window is open; btn_Erase_BurnClick reads it after
  // exec.
  if (FErase != nullptr) FErase->Done = true;
  FEraseError = error;
}

// The first call stops the start timer, empties and deactivates the component and resets the
// taskbar; FClosing keeps later calls to the base class only.
void Tfrm_Burn::done(int result) {
  if (!FClosing) {
    FClosing = true;
    tmr_Start->stop();
    if (FBurner->Active()) {
      FBurner->ClearAll();
      FBurner->SetActive(false);
    }
    if (FInput.Taskbar != nullptr) {
      FInput.Taskbar->SetProgressValue(0);
      FInput.Taskbar->SetProgressState(TTaskProgressState::fstpsNoProgress);
      FInput.Taskbar->SetActive(false);
    }
  }
  QDialog::done(result);
}

}  // namespace app
