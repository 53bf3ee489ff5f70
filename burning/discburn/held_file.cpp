#include "burning/discburn/held_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <random>

#include "burning/discburn/burn_error.h"

namespace discburn {

std::string CannotWriteText(const std::string& path, int error) {
  return "The file cannot be written: " + path + " (" + std::strerror(error) + ")";
}

namespace {

/// The folder part of a name, with its slash ("" for a name in the current folder).
std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

/// A short hidden name in `folder` that no file has yet, most likely.
std::string HiddenName(const std::string& folder) {
  static constexpr char Letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  thread_local std::mt19937 random{std::random_device{}()};
  std::string name = folder + ".discburn-";
  for (int i = 0; i < 8; ++i) name += Letters[random() % (sizeof Letters - 1)];
  return name;
}

/// Makes a new empty file under a hidden name in `folder` (0666 less the umask); returns its
/// descriptor and name, or -1 with errno set.
int MakeHidden(const std::string& folder, std::string& name) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = HiddenName(folder);
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

/// Gives the file at `path` a second, hidden name in its folder, or, on a file system without
/// hard links, moves it there; either way it can be put back. "" with errno set when neither
/// can be done.
std::string KeepAside(const std::string& path) {
  std::string name;
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = HiddenName(FolderOf(path));
    if (link(path.c_str(), name.c_str()) == 0) return name;
    if (errno != EEXIST) break;
  }
  if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK && errno != ENOSYS) return {};
  const int fd = MakeHidden(FolderOf(path), name);
  if (fd < 0) return {};
  close(fd);
  if (rename(path.c_str(), name.c_str()) == 0) return name;
  const int error = errno;
  unlink(name.c_str());
  errno = error;
  return {};
}

enum class TLock { Taken, Held, Unsupported };

/// A write lock on the whole file, owned by the open file description: another description of
/// the file (in this program or another) cannot take it while this one is open.
TLock Lock(int fd) {
  struct flock range {};
  range.l_type = F_WRLCK;
  range.l_whence = SEEK_SET;
  if (fcntl(fd, F_OFD_SETLK, &range) == 0) return TLock::Taken;
  // A file system that keeps no locks (some network and FUSE ones) holds nothing for anyone.
  return errno == EAGAIN || errno == EACCES ? TLock::Held : TLock::Unsupported;
}

bool SameFile(int fd, const std::string& path) {
  struct stat opened {
  }, named{};
  return fstat(fd, &opened) == 0 && stat(path.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
         opened.st_ino == named.st_ino;
}

/// Makes the file `name`, held from its first moment: made and locked under a hidden name, then
/// linked to its own, which fails when a file of that name appeared meanwhile (EEXIST).
/// Returns the held descriptor, or -1 with errno set.
int MakeHeld(const std::string& name) {
  std::string hidden;
  int fd = MakeHidden(FolderOf(name), hidden);
  if (fd < 0) return -1;
  const bool locked = Lock(fd) != TLock::Held;  // nobody else knows the new file
  const int linked = locked ? link(hidden.c_str(), name.c_str()) : -1;
  const int error = locked ? errno : EAGAIN;
  unlink(hidden.c_str());
  if (linked == 0) return fd;
  close(fd);
  if (error != EPERM && error != EOPNOTSUPP && error != EMLINK && error != ENOSYS) {
    errno = error;
    return -1;
  }
  // A file system without hard links: the file is made at its name and locked right after, so
  // a job of another program may just take it first.
  fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd >= 0 && Lock(fd) == TLock::Held) {
    close(fd);
    errno = EAGAIN;
    return -1;
  }
  return fd;
}

}  // namespace

std::string InUseText(const std::string& path) {
  return "The image file is in use by another program: " + path;
}

std::string LinkTarget(const std::string& path) {
  std::string name = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (lstat(name.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return name;
    std::vector<char> target(PATH_MAX + 1);
    const ssize_t length = readlink(name.c_str(), target.data(), target.size() - 1);
    if (length <= 0) return name;
    std::string next(target.data(), static_cast<size_t>(length));
    name = next.front() == '/' ? next : FolderOf(name) + next;
  }
  throw EDiscBurn(code::Failed, CannotWriteText(path, ELOOP));
}

TFileHold::TFileHold(const std::string& path) : FPath(path) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    FPath = path;
    int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    bool made = false;
    if (fd < 0 && errno == ENOENT) {
      FPath = LinkTarget(path);
      fd = MakeHeld(FPath);
      if (fd < 0 && errno == EEXIST) continue;  // made by another meanwhile: held like any other
      if (fd < 0 && errno == EAGAIN) throw EDiscBurn(code::DriveUnavailable, InUseText(path));
      made = fd >= 0;
    }
    if (fd < 0) throw EDiscBurn(code::Failed, CannotWriteText(path, errno));
    if (!made && Lock(fd) == TLock::Held) {
      close(fd);
      throw EDiscBurn(code::DriveUnavailable, InUseText(path));
    }
    // The name may have passed to another file between the open and the lock (a job that put
    // its new image in place and ended): that one is held instead.
    if (!SameFile(fd, FPath)) {
      close(fd);
      continue;
    }
    FFile = fd;
    FMade = made;
    return;
  }
  throw EDiscBurn(code::DriveUnavailable, InUseText(path));
}

TFileHold::~TFileHold() {
  struct stat held {};
  // Made for the job and still empty: the job wrote nothing there, and no file was there before.
  if (FMade && fstat(FFile, &held) == 0 && held.st_size == 0 && SameFile(FFile, FPath)) unlink(FPath.c_str());
  close(FFile);
}

std::unique_ptr<TFileHold> TFileHold::OfAddress(const std::string& address) {
  if (address.rfind("stdio:", 0) != 0) return nullptr;
  const std::string path = address.substr(6);
  struct stat st {};
  if (stat(path.c_str(), &st) == 0 ? !S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode) : errno != ENOENT)
    return nullptr;
  return std::make_unique<TFileHold>(path);
}

void TFileHold::CheckFree(const std::string& address) {
  if (address.rfind("stdio:", 0) != 0) return;
  const std::string path = address.substr(6);
  struct stat st {};
  // Only what OfAddress holds; a FIFO is never opened here (a writer waiting for a reader
  // would take this open for one). A file that is not there is held by nobody.
  if (stat(path.c_str(), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISBLK(st.st_mode))) return;
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return;
  struct flock range {};
  range.l_type = F_WRLCK;
  range.l_whence = SEEK_SET;
  const bool held = fcntl(fd, F_OFD_GETLK, &range) == 0 && range.l_type != F_UNLCK;
  close(fd);
  if (held) throw EDiscBurn(code::DriveUnavailable, InUseText(path));
}

TPendingFile::TPendingFile(const std::string& path) : FHold(std::make_unique<TFileHold>(path)) {
  FFinal = LinkTarget(path);
  FFile = MakeHidden(FolderOf(FFinal), FPath);
  if (FFile < 0) throw EDiscBurn(code::Failed, CannotWriteText(path, errno));
  Lock(FFile);  // a new file nobody else knows: it keeps the name held once it takes it
}

TPendingFile::~TPendingFile() {
  if (!FCommitted) unlink(FPath.c_str());
  close(FFile);
}

void CommitTogether(const std::vector<TPendingFile*>& files) {
  struct TPut {
    TPendingFile* File;
    std::string Kept;  // the file that was there, under a hidden name until all are in place
  };
  std::vector<TPut> done;
  const auto putBack = [&] {
    for (auto it = done.rbegin(); it != done.rend(); ++it) {
      if (it->Kept.empty()) {
        unlink(it->File->FFinal.c_str());
      } else {
        rename(it->Kept.c_str(), it->File->FFinal.c_str());
      }
      it->File->FCommitted = false;
    }
  };
  for (TPendingFile* file : files) {
    TPut put{file, {}};
    const std::string& final = file->FFinal;
    struct stat st {};
    int error = 0;
    if (lstat(final.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) {
        error = EISDIR;
      } else {
        put.Kept = KeepAside(final);
        if (put.Kept.empty()) error = errno;
      }
    }
    if (error == 0 && rename(file->FPath.c_str(), final.c_str()) != 0) {
      error = errno;
      // The file that was there is still in place, unless it had to be moved aside.
      if (!put.Kept.empty()) {
        if (lstat(final.c_str(), &st) == 0)
          unlink(put.Kept.c_str());
        else
          rename(put.Kept.c_str(), final.c_str());
      }
    } else if (error == 0) {
      file->FCommitted = true;
      done.push_back(put);
      continue;
    }
    putBack();
    throw EDiscBurn(code::Failed, CannotWriteText(final, error));
  }
  for (const TPut& p : done)
    if (!p.Kept.empty()) unlink(p.Kept.c_str());
}

}  // namespace discburn
