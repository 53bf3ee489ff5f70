#include "shell/path_completion.h"

#include <QAbstractListModel>
#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QLineEdit>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>

#include "platform/file_names.h"

namespace shell {

namespace {

// Marks an edit whose typing already reads the folders, so that switching completion off and on
// again does not hook it twice.
constexpr char kHookedProperty[] = "navPathCompletionHooked";
constexpr char kAppendProperty[] = "navPathCompletionAppend";
constexpr char kTypedProperty[] = "navPathCompletionTyped";
// Names our completer: an edit that has it keeps it.
constexpr char kCompleterName[] = "navPathCompleter";

// The entries of the folder being typed, as full paths: the edit role holds the name's own
// bytes (what is completed into the field), the display role the name as text.
class TPathCompletionModel : public QAbstractListModel {
 public:
  using QAbstractListModel::QAbstractListModel;

  /// Reads the folder part of text (up to its last "/") unless it is the one read last.
  void ReadFolderOf(const QString& text) {
    const qsizetype slash = text.lastIndexOf(QLatin1Char('/'));
    const QString prefix = slash < 0 ? QString() : text.left(slash + 1);
    if (prefix == FPrefix) return;
    beginResetModel();
    FPrefix = prefix;
    FNames.clear();
    if (!prefix.isEmpty())
      for (const platform::TFolderEntry& entry : platform::ReadFolder(prefix)) FNames.append(prefix + entry.Name);
    endResetModel();
  }

  int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : int(FNames.size()); }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || index.row() >= FNames.size()) return {};
    if (role == Qt::EditRole) return FNames[index.row()];
    if (role == Qt::DisplayRole) return platform::DisplayFileName(FNames[index.row()]);
    return {};
  }

 private:
  QString FPrefix;
  QStringList FNames;
};

// QCompleter takes a press outside its list to close the list, and keeps it; Qt then drops the
// release that follows: the click is lost. This filter, asked before the completer, closes the
// list and hands the press to the widget under it, and the release after it (caught on its way
// to the window, whichever way Qt would route it).
class TPopupClickPasser : public QObject {
 public:
  using QObject::QObject;

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonRelease && FTarget != nullptr && watched->isWindowType()) {
      QCoreApplication::instance()->removeEventFilter(this);
      Pass(*static_cast<QMouseEvent*>(event), QEvent::MouseButtonRelease);
      FTarget = nullptr;
      return true;
    }
    // Enter on the typed text (no entry chosen in the list) opens it; QCompleter would leave the
    // list up, then empty, and take the next key or click to close it.
    if (event->type() == QEvent::KeyPress) {
      const int key = static_cast<QKeyEvent*>(event)->key();
      auto* list = qobject_cast<QAbstractItemView*>(watched);
      if (list != nullptr && (key == Qt::Key_Return || key == Qt::Key_Enter) && !list->currentIndex().isValid())
        list->hide();
      return false;
    }
    auto* popup = qobject_cast<QWidget*>(watched);
    if (popup == nullptr || popup->window() != popup ||
        (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonDblClick))
      return false;
    const auto* mouse = static_cast<QMouseEvent*>(event);
    const QPoint global = mouse->globalPosition().toPoint();
    if (popup->rect().contains(popup->mapFromGlobal(global))) return false;
    popup->hide();
    FTarget = QApplication::widgetAt(global);
    if (FTarget != nullptr) {
      QCoreApplication::instance()->installEventFilter(this);
      Pass(*mouse, QEvent::MouseButtonPress);
    }
    return true;
  }

 private:
  void Pass(const QMouseEvent& mouse, QEvent::Type type) {
    if (FTarget == nullptr) return;
    const QPointF global = mouse.globalPosition();
    QMouseEvent passed(type, FTarget->mapFromGlobal(global), FTarget->window()->mapFromGlobal(global), global,
                       mouse.button(), mouse.buttons(), mouse.modifiers(), mouse.pointingDevice());
    QApplication::sendEvent(FTarget, &passed);
  }

  QPointer<QWidget> FTarget;
};

// The completer of a path field. What is appended after the typed text is only a proposal: the
// entries listed are those that go on with the typed text, not with the proposal, and Escape
// takes the proposal back out of the field.
class TPathCompleter : public QCompleter {
 public:
  using QCompleter::QCompleter;

  /// The text as the user typed it, and the field's text once a proposal was written on after it.
  void SetTyped(const QString& typed, const QString& shown = QString()) {
    FTyped = typed;
    FShown = shown;
  }

  /// Qt hands the completer the field's whole text when it updates the list; while that is the
  /// proposal, the list goes on matching what was typed.
  QStringList splitPath(const QString& path) const override {
    return QStringList(!FShown.isEmpty() && path == FShown ? FTyped : path);
  }

 private:
  QString FTyped, FShown;
};

void ApplyAppend(QLineEdit* edit, TPathCompleter* completer, const QString& text) {
  const QString typedBefore = edit->property(kTypedProperty).toString();
  edit->setProperty(kTypedProperty, text);
  completer->SetTyped(text);
  if (!edit->property(kAppendProperty).toBool()) return;
  // Only while typing on: a deletion must not put back what was deleted.
  if (text.size() <= typedBefore.size() || !text.startsWith(typedBefore) || edit->cursorPosition() != text.size())
    return;
  completer->setCompletionPrefix(text);
  if (completer->completionCount() == 0) return;
  completer->setCurrentRow(0);
  const QString whole = completer->currentCompletion();
  if (whole.size() <= text.size() || !whole.startsWith(text)) return;
  completer->SetTyped(text, whole);
  edit->setText(whole);
  edit->setSelection(int(whole.size()), -int(whole.size() - text.size()));
}

// Escape in the field, or in the list over it, puts back the text as typed: what a completion
// wrote after it (appended and selected, or an entry moved to in the list) leaves the field.
class TEscapeRestorer : public QObject {
 public:
  TEscapeRestorer(QLineEdit* edit, QObject* parent) : QObject(parent), FEdit(edit) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress || static_cast<QKeyEvent*>(event)->key() != Qt::Key_Escape ||
        FEdit.isNull())
      return false;
    const QString typed = FEdit->property(kTypedProperty).toString();
    const QString text = FEdit->text();
    if (typed.isEmpty() || text == typed || !text.startsWith(typed)) return false;
    // In the field itself only a proposal (the selected rest after the typed text) goes; a listed
    // entry moved to goes as well.
    const bool proposal = FEdit->hasSelectedText() && FEdit->selectionStart() == typed.size() &&
                          FEdit->selectionEnd() == text.size();
    if (watched == FEdit.data() && !proposal) return false;
    FEdit->setText(typed);
    return false;  // the list still closes, the combo still hears of the key
  }

 private:
  QPointer<QLineEdit> FEdit;
};

}  // namespace

void AttachPathCompletion(QLineEdit* edit, bool suggest, bool append) {
  if (edit == nullptr) return;
  edit->setProperty(kAppendProperty, append && suggest);
  if (!suggest && !append) {
    edit->setCompleter(nullptr);
    return;
  }
  QCompleter* completer = edit->completer();
  if (completer == nullptr || completer->objectName() != QLatin1String(kCompleterName)) {
    completer = new TPathCompleter(edit);  // owned by the edit
    completer->setObjectName(QLatin1String(kCompleterName));
    completer->setModel(new TPathCompletionModel(completer));
    completer->setCaseSensitivity(Qt::CaseSensitive);
    edit->setCompleter(completer);
  }
  // Suggesting lists the entries (and appends through ApplyAppend); appending alone is Qt's own
  // inline completion.
  completer->setCompletionMode(suggest ? QCompleter::PopupCompletion : QCompleter::InlineCompletion);
  // Inline completion drops the list; the one made again must be hooked again.
  if (suggest) {
    QAbstractItemView* popup = completer->popup();
    if (!popup->property(kHookedProperty).toBool()) {
      popup->setProperty(kHookedProperty, true);
      popup->installEventFilter(new TPopupClickPasser(popup));
      // Asked before the completer, which closes the list on Escape and keeps the key.
      popup->installEventFilter(new TEscapeRestorer(edit, popup));
    }
  }
  if (edit->property(kHookedProperty).toBool()) return;
  edit->setProperty(kHookedProperty, true);
  edit->installEventFilter(new TEscapeRestorer(edit, edit));
  QObject::connect(edit, &QLineEdit::textEdited, edit, [edit](const QString& text) {
    QCompleter* current = edit->completer();
    if (current == nullptr || current->objectName() != QLatin1String(kCompleterName)) return;
    auto* completer = static_cast<TPathCompleter*>(current);
    auto* model = static_cast<TPathCompletionModel*>(current->model());
    model->ReadFolderOf(text);
    if (current->completionMode() != QCompleter::PopupCompletion) {
      edit->setProperty(kTypedProperty, text);  // Qt's inline completion appends after it
      completer->SetTyped(text);
      return;
    }
    ApplyAppend(edit, completer, text);
    current->setCompletionPrefix(text);
    // Listed while there is something to go on with: not when the one entry is the text itself
    // (a completion just taken).
    const bool more = current->completionCount() > 1 ||
                      (current->completionCount() == 1 && current->currentCompletion() != text);
    if (!text.isEmpty() && more)
      current->complete();
    else
      current->popup()->hide();
  });
}

}  // namespace shell
