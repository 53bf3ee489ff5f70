/*
 * Keeps the project as a tree of owned nodes under a root folder node that has no name and no
 * parent, addressed by paths split on either slash. Lookups go through Find and Folder. Each
 * addition (a local source, a created folder or an imported entry) resolves its parent folder,
 * checks the name through CheckName, then appends a node whose Parent points back at that folder.
 * Adding a source folder recurses through AddFolderContent, which calls AddSource again for each
 * entry by the folder's project path. A failure anywhere below removes the whole partly added
 * folder, and PathOf walks the Parent links upward to form slash paths.
 */
#include "burning/discburn/project_tree.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "burning/discburn/burn_error.h"

namespace discburn {

namespace fs = std::filesystem;

// Linear search by exact, case-sensitive name; returns the first match or null.
TProjectNode* TProjectNode::Child(const std::string& name) const {
  for (const auto& c : Children)
    if (c->Name == name) return c.get();
  return nullptr;
}

// Clear builds the root, so FRoot is never null once constructed.
TProjectTree::TProjectTree() { Clear(); }

void TProjectTree::Clear() {
  // Replacing the root frees every node below it, so references handed out earlier no longer refer
  // to live nodes.
  FRoot = std::make_unique<TProjectNode>();
  FRoot->IsDir = true;
}

// Separators only end parts, so "\\a//b\\" gives {"a","b"}, and "" or "\\" gives no parts, which
// Find resolves to the root.
std::vector<std::string> TProjectTree::SplitPath(const std::string& path) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : path) {
    if (c == '\\' || c == '/') {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  if (!part.empty()) parts.push_back(part);
  return parts;
}

TProjectNode* TProjectTree::Find(const std::string& path) const {
  TProjectNode* node = FRoot.get();
  for (const auto& part : SplitPath(path)) {
    // A file has no children: a path that goes on past one fails here instead of searching
    // further.
    if (!node->IsDir) return nullptr;
    node = node->Child(part);
    if (!node) return nullptr;
  }
  return node;
}

TProjectNode& TProjectTree::Folder(const std::string& path) const {
  TProjectNode* node = Find(path);
  // Both a missing path and a path naming a file throw the same error.
  if (!node || !node->IsDir) throw EDiscBurn(code::NotFoundInProject, "No such folder in the project: " + path);
  return *node;
}

void TProjectTree::CheckName(const TProjectNode& folder, const std::string& name) const {
  if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\") != std::string::npos ||
      name.find('\0') != std::string::npos)
    throw EDiscBurn(code::InvalidArgument, "Invalid name in the project: \"" + name + "\"");
  // The message path joins PathOf with the name; the root's "/" gets no extra slash, giving "/x"
  // at the root and "/a/x" under folder a.
  if (folder.Child(name))
    throw EDiscBurn(code::NameExists, "A file or folder of that name already exists in the project: " +
                                          PathOf(folder) + (folder.Parent ? "/" : "") + name);
}

// Trailing slashes are stripped so "/music/" yields "music" instead of an empty filename; a lone
// "/" is kept, its filename is empty, and CheckName then rejects it.
static std::string BaseName(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return fs::path(p).filename().string();
}

TProjectNode& TProjectTree::AddSource(const std::string& folderPath, const std::string& sourcePath,
                                      const std::string& name, bool recursive) {
  TProjectNode& folder = Folder(folderPath);
  struct stat st {};
  // stat follows symbolic links, so a link is added as the file or folder it points to.
  if (sourcePath.empty() || stat(sourcePath.c_str(), &st) != 0)
    throw EDiscBurn(code::SourceUnreadable, "File not found: " + sourcePath);
  const bool isDir = S_ISDIR(st.st_mode);
  // Devices, FIFOs and sockets are refused; only folders and regular files are added.
  if (!isDir && !S_ISREG(st.st_mode))
    throw EDiscBurn(code::SourceUnreadable, "Not a regular file: " + sourcePath);
  const std::string discName = name.empty() ? BaseName(sourcePath) : name;
  CheckName(folder, discName);
  auto node = std::make_unique<TProjectNode>();
  node->Name = discName;
  node->IsDir = isDir;
  node->SourcePath = sourcePath;
  // Folders record size 0; a file records its size at the moment of adding.
  node->Size = isDir ? 0 : static_cast<int64_t>(st.st_size);
  node->MTime = st.st_mtime;
  node->SourceBytes = node->Size;
  node->SourceModified = st.st_mtim;
  node->SourceChanged = st.st_ctim;
  node->Parent = &folder;
  // The reference stays valid after the move because the node itself is heap-owned and does not
  // move.
  TProjectNode& added = *node;
  folder.Children.push_back(std::move(node));
  if (isDir) {
    try {
      AddFolderContent(added, sourcePath, recursive);
    } catch (...) {
      // The new node is still last in folder.Children, since its content went under it and not
      // beside it, so pop_back drops exactly it together with everything added below.
      folder.Children.pop_back();
      throw;
    }
  }
  return added;
}

void TProjectTree::AddFolderContent(TProjectNode& folder, const std::string& sourceFolder, bool recursive) {
  std::error_code ec;
  std::vector<fs::directory_entry> entries;
  // All entries are collected before any is added, so a read error throws before the tree changes
  // at this level.
  for (fs::directory_iterator it(sourceFolder, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(*it);
  if (ec) throw EDiscBurn(code::SourceUnreadable, "Folder cannot be read: " + sourceFolder);
  // Sorting by file name gives the children a fixed byte order regardless of the directory's own
  // order.
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
  for (const auto& e : entries) {
    std::error_code sec;
    const bool isDir = e.is_directory(sec);
    // Without recursion, subfolders are skipped but files are still added.
    if (isDir && !recursive) continue;
    if (!isDir && !e.is_regular_file(sec)) continue;  // sockets, devices, broken links
    // An empty name keeps each entry's own name; one that CheckName rejects, such as a name
    // holding a backslash, makes the whole outer add fail and be undone.
    AddSource(PathOf(folder), e.path().string(), "", recursive);
  }
}

TProjectNode& TProjectTree::CreateDir(const std::string& folderPath, const std::string& name) {
  TProjectNode& folder = Folder(folderPath);
  CheckName(folder, name);
  auto node = std::make_unique<TProjectNode>();
  node->Name = name;
  node->IsDir = true;
  // A created folder has no source, so its time is the moment of creation.
  node->MTime = time(nullptr);
  node->Parent = &folder;
  folder.Children.push_back(std::move(node));
  return *folder.Children.back();
}

TProjectNode& TProjectTree::AddImported(TProjectNode& folder, const std::string& name, bool isDir,
                                        int64_t size, time_t mtime, const std::string& importedPath) {
  // Takes the parent node directly instead of a path; a folder's size is forced to 0.
  CheckName(folder, name);
  auto node = std::make_unique<TProjectNode>();
  node->Name = name;
  node->IsDir = isDir;
  node->Size = isDir ? 0 : size;
  node->MTime = mtime;
  node->Imported = true;
  node->ImportedPath = importedPath;
  node->Parent = &folder;
  folder.Children.push_back(std::move(node));
  return *folder.Children.back();
}

void TProjectTree::Remove(const std::string& folderPath, const std::string& name, bool wantDir) {
  TProjectNode& folder = Folder(folderPath);
  auto& children = folder.Children;
  // Both name and kind must match, so removing a file does not remove a folder of the same name;
  // erasing frees the whole subtree.
  auto it = std::find_if(children.begin(), children.end(),
                         [&](const auto& c) { return c->Name == name && c->IsDir == wantDir; });
  if (it == children.end())
    throw EDiscBurn(code::NotFoundInProject, std::string("No such ") + (wantDir ? "folder" : "file") +
                                                 " in the project: " + PathOf(folder) +
                                                 (folder.Parent ? "/" : "") + name);
  children.erase(it);
}

void TProjectTree::Rename(const std::string& folderPath, const std::string& oldName, const std::string& newName,
                          bool wantDir) {
  TProjectNode& folder = Folder(folderPath);
  TProjectNode* node = folder.Child(oldName);
  if (!node || node->IsDir != wantDir)
    throw EDiscBurn(code::NotFoundInProject, std::string("No such ") + (wantDir ? "folder" : "file") +
                                                 " in the project: " + PathOf(folder) +
                                                 (folder.Parent ? "/" : "") + oldName);
  // Returning before CheckName keeps an unchanged name from being rejected as already taken.
  if (oldName == newName) return;
  CheckName(folder, newName);
  node->Name = newName;
}

std::string TProjectTree::PathOf(const TProjectNode& node) {
  if (!node.Parent) return "/";
  std::string path;
  // Prepends each name while walking up, so node b.txt under folder a gives "/a/b.txt".
  for (const TProjectNode* n = &node; n->Parent; n = n->Parent) path = "/" + n->Name + path;
  return path;
}

}  // namespace discburn
