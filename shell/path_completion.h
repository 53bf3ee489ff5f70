#pragma once
// Completion of paths typed into a field, from the disk.

class QLineEdit;

namespace shell {

/// Gives edit the completion of folders and files (replacing its completer, unless that is this
/// completion already). Each folder is read as it is typed, by its names' own bytes
/// (platform/file_names.h): an entry offers the name as it is on disk and shows it as text.
/// suggest: the entries that go on with the typed text are offered in a list under the field;
/// a click outside that list closes it and reaches what it was aimed at. append: once part of a
/// name follows the last "/", the first of them is written on after the typed text, selected, so
/// that typing goes on over it; the list still holds every entry that goes on with the typed
/// text. Escape puts the typed text back. Neither: no completion. Names beginning with "." are
/// offered only once the name typed begins with one; foldersOnly: folders alone, no files.
void AttachPathCompletion(QLineEdit* edit, bool suggest = true, bool append = false,
                          bool foldersOnly = false);

}  // namespace shell
