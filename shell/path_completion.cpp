#include "shell/path_completion.h"

#include <QAbstractListModel>
#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QLineEdit>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <algorithm>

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
// bytes (what is completed into the field), the display role the name as text. Names beginning
// with "." only once the name typed does; folders alone when asked.
class TPathCompletionModel : public QAbstractListModel {
 public:
  using QAbstractListModel::QAbstractListModel;

  /// Folders only, or files as well; the entries are read again at the next text.
  void SetFoldersOnly(bool value) {
    if (value == FFoldersOnly) return;
    FFoldersOnly = value;
    FRead = false;
  }

  /// Reads the folder part of text (up to its last "/") unless it is the one read last, for the
  /// same kind of name. nameRequired: nothing is offered until part of a name follows the "/".
  void ReadFolderOf(const QString& text, bool nameRequired) {
    const qsizetype slash = text.lastIndexOf(QLatin1Char('/'));
    const QString prefix = slash < 0 ? QString() : text.left(slash + 1);
    const QString name = text.mid(slash + 1);
    const bool dotted = name.startsWith(QLatin1Char('.'));
    const bool empty = nameRequired && name.isEmpty();
    if (FRead && prefix == FPrefix && dotted == FDotted && empty == FEmpty) return;
    beginResetModel();
    FRead = true;
    FPrefix = prefix;
    FDotted = dotted;
    FEmpty = empty;
    FNames.clear();
    if (!prefix.isEmpty() && !empty)
      for (const platform::TFolderEntry& entry : platform::ReadFolder(prefix)) {
        if (!dotted && entry.Name.startsWith(QLatin1Char('.'))) continue;
        if (FFoldersOnly && !entry.Info.IsFolder) continue;
        FNames.append(prefix + entry.Name);
      }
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
  bool FRead = false;
  bool FFoldersOnly = false;
  QString FPrefix;
  bool FDotted = false;
  bool FEmpty = false;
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
  // Only once part of a name follows the last "/": a folder typed whole is what Enter opens.
  if (text.endsWith(QLatin1Char('/'))) return;
  completer->setCompletionPrefix(text);
  if (completer->completionCount() == 0) return;
  completer->setCurrentRow(0);
  const QString whole = completer->currentCompletion();
  if (whole.size() <= text.size() || !whole.startsWith(text)) return;
  completer->SetTyped(text, whole);
  edit->setText(whole);
  edit->setSelection(int(whole.size()), -int(whole.size() - text.size()));
}

// The keys the window system gives the list of suggestions while it is up (it holds the keyboard
// then). Qt's completer moves the highlight itself and writes the entry into the field only
// through the field's own connections, which a field inside a combo box has lost by then: the
// combo holds the focus and hands the field its focus-out as the list opens, past the completer
// that keeps it from a field of its own. The highlight would move while the field kept the typed
// text, and Enter close the list on an entry it never opened. So the list's moves and Enter are
// handled here, asked before the completer, whatever holds the focus.
class TPopupKeys : public QObject {
 public:
  TPopupKeys(QLineEdit* edit, QObject* parent) : QObject(parent), FEdit(edit) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* list = qobject_cast<QAbstractItemView*>(watched);
    if (event->type() != QEvent::KeyPress || list == nullptr || !list->isVisible() || FEdit.isNull())
      return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
    switch (key->key()) {
      case Qt::Key_Down:
      case Qt::Key_Up:
      case Qt::Key_PageDown:
      case Qt::Key_PageUp:
        Move(*list, key->key());
        return true;
      case Qt::Key_Return:
      case Qt::Key_Enter:
        Enter(*list, *key);
        return true;
      default:
        return false;
    }
  }

 private:
  /// Highlights the entry the key moves to and writes it into the field; past either end (Down
  /// on the last entry, Up on the first) nothing is highlighted and the typed text comes back.
  void Move(QAbstractItemView& list, int key) {
    const int rows = list.model() != nullptr ? list.model()->rowCount() : 0;
    const QModelIndex current = list.currentIndex();
    const int row = current.isValid() && list.selectionModel()->isSelected(current) ? current.row() : -1;
    const int page = std::max(1, list.viewport()->height() / std::max(1, list.sizeHintForRow(0)));
    int next = -1;
    switch (key) {
      case Qt::Key_Down:
        next = row + 1 < rows ? row + 1 : -1;
        break;
      case Qt::Key_Up:
        next = row < 0 ? rows - 1 : row - 1;
        break;
      case Qt::Key_PageDown:
        next = std::min(rows - 1, row < 0 ? page - 1 : row + page);
        break;
      default:
        next = std::max(0, row - page);
        break;
    }
    QString text = FEdit->property(kTypedProperty).toString();
    if (next >= 0 && next < rows) {
      const QModelIndex index = list.model()->index(next, 0);
      list.selectionModel()->setCurrentIndex(index,
                                             QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
      list.scrollTo(index);
      const QCompleter* completer = FEdit->completer();
      text = index.data(completer != nullptr ? completer->completionRole() : int(Qt::EditRole)).toString();
    } else {
      list.selectionModel()->clear();
      list.selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    }
    // The list goes on matching what was typed, not the entry shown.
    if (auto* completer = dynamic_cast<TPathCompleter*>(FEdit->completer()))
      completer->SetTyped(FEdit->property(kTypedProperty).toString(), text);
    FEdit->setText(text);
  }

  /// Closes the list and hands Enter to the field as the window system would with no list up:
  /// to the focused widget (the combo that holds the field, or the field itself), which opens
  /// what the field holds now.
  void Enter(QAbstractItemView& list, const QKeyEvent& key) {
    list.hide();
    QWidget* target = FEdit->hasFocus() && QApplication::focusWidget() != nullptr
                          ? QApplication::focusWidget()
                          : FEdit.data();
    QKeyEvent press(QEvent::KeyPress, key.key(), key.modifiers(), key.text());
    QApplication::sendEvent(target, &press);
  }

  QPointer<QLineEdit> FEdit;
};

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

void AttachPathCompletion(QLineEdit* edit, bool suggest, bool append, bool foldersOnly) {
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
  static_cast<TPathCompletionModel*>(completer->model())->SetFoldersOnly(foldersOnly);
  // Suggesting lists the entries (and appends through ApplyAppend); appending alone is Qt's own
  // inline completion.
  completer->setCompletionMode(suggest ? QCompleter::PopupCompletion : QCompleter::InlineCompletion);
  // Inline completion drops the list; the one made again must be hooked again.
  if (suggest) {
    QAbstractItemView* popup = completer->popup();
    if (!popup->property(kHookedProperty).toBool()) {
      popup->setProperty(kHookedProperty, true);
      popup->installEventFilter(new TPopupClickPasser(popup));
      popup->installEventFilter(new TPopupKeys(edit, popup));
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
    // Qt's inline completion appends the first entry it is given: none before part of a name.
    model->ReadFolderOf(text, current->completionMode() != QCompleter::PopupCompletion);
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
