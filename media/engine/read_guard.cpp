// The files a conversion reads and the check of every file it writes (read_guard.h).

#include "media/engine/read_guard.h"

#include <cstdint>  // UINT64_C for the FFmpeg headers in C++

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavformat/avio.h>
#include <libavutil/opt.h>
}

#include <dirent.h>
#include <fcntl.h>
#include <glob.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "media/engine/file_open_guard.h"
#include "media/ff_api.h"
#include "media/ff_utils.h"

namespace media {

namespace {

const char* const kSpaces = " \n\t\r";

// One token as FFmpeg's av_get_token reads it: leading blanks skipped, up to a character of
// term; "\x" is x, '...' is taken as it stands, unprotected trailing blanks dropped. p is left on
// the terminating character.
std::string GetToken(const char*& p, const char* term) {
  std::string out;
  p += std::strspn(p, kSpaces);
  std::size_t kept = 0;
  while (*p != '\0' && std::strchr(term, *p) == nullptr) {
    const char c = *p++;
    if (c == '\\' && *p != '\0') {
      out += *p++;
      kept = out.size();
    } else if (c == '\'') {
      while (*p != '\0' && *p != '\'') out += *p++;
      if (*p != '\0') p++;
      kept = out.size();
    } else {
      out += c;
    }
  }
  while (out.size() > kept && std::strchr(kSpaces, out.back()) != nullptr) out.pop_back();
  return out;
}

// FFmpeg's reading of a name's protocol: letters, digits, "+", "-" and "." up to a ":"
// ("crypto+file:x" is "crypto" over "file:x"), and "subfile,,options,,:x". False for a plain name.
bool SplitProtocol(const std::string& name, std::string& protocol, std::string& rest) {
  if (name.rfind("subfile,", 0) == 0 && name.find(':') != std::string::npos) {
    protocol = "subfile";
    rest = name.substr(name.find(':') + 1);
    return true;
  }
  const std::size_t length =
      std::strspn(name.c_str(), "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-.");
  if (length == 0 || length >= name.size() || name[length] != ':') return false;
  protocol = name.substr(0, length);
  rest = name.substr(length + 1);
  if (const std::size_t plus = protocol.find('+'); plus != std::string::npos) {
    rest = protocol.substr(plus + 1) + ":" + rest;
    protocol.resize(plus);
  }
  return true;
}

// The name through which stat reaches the file a descriptor of "pipe:N" holds.
std::string DescriptorPath(const std::string& number, int standard) {
  char* end = nullptr;
  const long fd = number.empty() ? standard : std::strtol(number.c_str(), &end, 10);
  if (end != nullptr && *end != '\0') return {};
  return FormatStr("/proc/self/fd/%ld", fd);
}

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The local files a name reads. Protocols that only wrap another name are followed; a protocol
// of the network or a device reads no file of ours.
std::vector<std::string> ReadPaths(const std::string& name, int depth = 0) {
  std::string protocol, rest;
  if (name.empty() || depth > 8) return {};
  if (!SplitProtocol(name, protocol, rest)) return {name};
  if (protocol == "file") return {rest};
  // The file behind a descriptor (standard input without a number) is compared like a name.
  if (protocol == "pipe") return {DescriptorPath(rest, 0)};
  if (protocol == "cache" || protocol == "async" || protocol == "crypto" || protocol == "subfile" ||
      protocol == "hls")
    return ReadPaths(rest, depth + 1);
  std::vector<std::string> paths;
  auto add = [&](const std::string& part) {
    for (std::string& path : ReadPaths(part, depth + 1)) paths.push_back(std::move(path));
  };
  if (protocol == "concat") {
    std::size_t start = 0;
    for (std::size_t bar; (bar = rest.find('|', start)) != std::string::npos; start = bar + 1)
      add(rest.substr(start, bar - start));
    add(rest.substr(start));
  } else if (protocol == "concatf") {
    // The list, then one name a line.
    for (const std::string& list : ReadPaths(rest, depth + 1)) {
      paths.push_back(list);
      std::istringstream lines(ReadWhole(list));
      for (std::string line; std::getline(lines, line);) {
        while (!line.empty() && std::strchr(kSpaces, line.back()) != nullptr) line.pop_back();
        if (!line.empty()) add(line);
      }
    }
  }
  return paths;
}

// The local files a name writes; unresolved when it goes through a protocol that wraps other
// names in a way we do not follow for writing.
std::vector<std::string> WritePaths(const std::string& name, bool& unresolved, int depth = 0) {
  std::string protocol, rest;
  if (name.empty()) return {};
  if (depth > 8) {
    unresolved = true;
    return {};
  }
  if (!SplitProtocol(name, protocol, rest)) return {name};
  if (protocol == "file") return {rest};
  if (protocol == "pipe") return {DescriptorPath(rest, 1)};
  // "md5:" with no name writes the sum to the standard output.
  if (protocol == "md5" || protocol == "crypto") return WritePaths(rest, unresolved, depth + 1);
  if (protocol == "tee") {
    std::vector<std::string> paths;
    const char* p = rest.c_str();
    while (*p != '\0') {
      std::string slave = GetToken(p, "|");
      if (*p == '|') p++;
      // "[options]name"
      if (!slave.empty() && slave[0] == '[') {
        const std::size_t close = slave.find(']');
        slave = close == std::string::npos ? std::string() : slave.substr(close + 1);
      }
      for (std::string& path : WritePaths(slave, unresolved, depth + 1)) paths.push_back(std::move(path));
    }
    return paths;
  }
  if (protocol == "cache" || protocol == "async" || protocol == "concat" || protocol == "concatf" ||
      protocol == "subfile" || protocol == "hls")
    unresolved = true;
  return {};
}

std::string Absolute(const std::string& path) {
  std::error_code ignored;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ignored).lexically_normal();
  // Links in the folders are followed, so a name through a linked folder is the same name.
  const std::filesystem::path canonical = std::filesystem::weakly_canonical(absolute, ignored);
  return canonical.empty() ? absolute.string() : canonical.string();
}

bool StatFile(const std::string& path, struct stat& info) { return ::stat(path.c_str(), &info) == 0; }

// One filter of a graph description: its name (without "@instance") and its argument text.
struct TFilterUse {
  std::string Name;
  std::string Args;
};

// The filters of a description in the grammar of FFmpeg's graph parser: chains joined by "," and
// ";", each filter "name=args" with "[label]"s before and after.
std::vector<TFilterUse> FiltersOf(const std::string& desc) {
  std::vector<TFilterUse> filters;
  const char* p = desc.c_str();
  auto skipLabels = [&] {
    p += std::strspn(p, kSpaces);
    while (*p == '[') {
      const char* close = std::strchr(p, ']');
      if (close == nullptr) return false;
      p = close + 1;
      p += std::strspn(p, kSpaces);
    }
    return true;
  };
  while (true) {
    if (!skipLabels()) break;
    TFilterUse use;
    use.Name = GetToken(p, "=,;[");
    if (*p == '=') {
      p++;
      use.Args = GetToken(p, "[],;");
    }
    if (const std::size_t at = use.Name.find('@'); at != std::string::npos) use.Name.resize(at);
    filters.push_back(std::move(use));
    if (!skipLabels()) break;
    if (*p != ',' && *p != ';') break;
    p++;
  }
  return filters;
}

bool IsKeyChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '_' || c == '/' || c == '.';
}

// The value a filter takes for one of its options (by any of its names) from its argument text,
// read as libavfilter reads it: values by position in the order of the filter's options until the
// first "key=value", then by name. The option's text default when the text does not set it.
std::string FilterOption(const TFilterUse& use, const char* option) {
  const AVFilter* filter = FF().avfilter_get_by_name(use.Name.c_str());
  if (filter == nullptr || filter->priv_class == nullptr) return {};
  const AVClass* cls = filter->priv_class;
  const AVOption* target = FF().av_opt_find(&cls, option, nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ);
  if (target == nullptr) return {};
  std::string value =
      target->type == AV_OPT_TYPE_STRING && target->default_val.str != nullptr ? target->default_val.str : "";
  const AVOption* positional = nullptr;
  bool byPosition = true;
  int offset = -1;
  const char* p = use.Args.c_str();
  while (*p != '\0') {
    const char* shorthand = nullptr;
    while (byPosition && (positional = FF().av_opt_next(&cls, positional)) != nullptr) {
      if (positional->type == AV_OPT_TYPE_CONST || positional->offset == offset) continue;
      offset = positional->offset;
      shorthand = positional->name;
      break;
    }
    if (positional == nullptr) byPosition = false;
    const char* keyStart = p + std::strspn(p, kSpaces);
    const char* keyEnd = keyStart;
    while (IsKeyChar(*keyEnd)) keyEnd++;
    const char* afterKey = keyEnd + std::strspn(keyEnd, kSpaces);
    std::string key;
    if (keyEnd > keyStart && *afterKey == '=') {
      key.assign(keyStart, keyEnd);
      p = afterKey + 1;
      byPosition = false;
    } else if (shorthand != nullptr) {
      key = shorthand;
    } else {
      break;  // the graph parser refuses this text too
    }
    const std::string text = GetToken(p, ":");
    if (*p != '\0') p++;
    const AVOption* set = FF().av_opt_find(&cls, key.c_str(), nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ);
    if (set != nullptr && set->offset == target->offset) value = text;
  }
  return value;
}

// Options of filters that name a file the filter reads.
struct TFilterFile {
  const char* Filter;
  const char* Option;
};
const TFilterFile kFilterReads[] = {{"movie", "filename"}, {"amovie", "filename"},  {"subtitles", "filename"},
                                    {"ass", "filename"},   {"sendcmd", "filename"}, {"asendcmd", "filename"},
                                    {"lut3d", "file"},     {"lut1d", "file"}};
// Options of filters that name a file the filter writes ("-" is the standard output).
const TFilterFile kFilterWrites[] = {
    {"metadata", "file"},        {"ametadata", "file"},     {"psnr", "stats_file"}, {"ssim", "stats_file"},
    {"vidstabdetect", "result"}, {"signature", "filename"}, {"libvmaf", "log_path"}};

// A numbered name of an image sequence ("th%03d.jpg") as a pattern of the names it gives.
std::regex NumberedNamePattern(const std::string& name) {
  std::string pattern;
  for (std::size_t i = 0; i < name.size(); i++) {
    const char c = name[i];
    if (c == '%' && i + 1 < name.size() && name[i + 1] == '%') {
      pattern += '%';
      i++;
    } else if (c == '%') {
      std::size_t j = i + 1;
      while (j < name.size() && std::isdigit(static_cast<unsigned char>(name[j])) != 0) j++;
      if (j < name.size() && name[j] == 'd') {
        pattern += "-?[0-9]+";
        i = j;
      } else {
        pattern += "%";
      }
    } else if (std::strchr(".^$|()[]{}*+?\\", c) != nullptr) {
      pattern += std::string("\\") + c;
    } else {
      pattern += c;
    }
  }
  return std::regex(pattern);
}

}  // namespace

// --- The run's files ----------------------------------------------------------------------------

bool TRunFiles::FindRead(dev_t dev, ino_t ino, TFile& found) const {
  std::lock_guard lock(Lock);
  const auto at = Reads.find(TFileId{dev, ino});
  if (at == Reads.end()) return false;
  found = at->second;
  return true;
}

bool TRunFiles::IsWritten(dev_t dev, ino_t ino) const {
  std::lock_guard lock(Lock);
  return Writes.count(TFileId{dev, ino}) > 0;
}

bool TRunFiles::IsCreated(dev_t dev, ino_t ino) const {
  std::lock_guard lock(Lock);
  return Created.count(TFileId{dev, ino}) > 0;
}

void TRunFiles::AddRead(dev_t dev, ino_t ino, int input, const std::string& name) {
  std::lock_guard lock(Lock);
  Reads.emplace(TFileId{dev, ino}, TFile{dev, ino, input, name});
}

void TRunFiles::AddWritten(dev_t dev, ino_t ino) {
  std::lock_guard lock(Lock);
  Writes.insert(TFileId{dev, ino});
}

void TRunFiles::Note(const std::string& refusal) {
  // The first refusal is the cause; what the refused library tries next only follows from it.
  std::lock_guard lock(Lock);
  if (LastRefusal.empty()) LastRefusal = refusal;
}

// --- Scopes ---------------------------------------------------------------------------------------

TReadGuard::TRunScope::TRunScope(const TReadGuard& guard)
    : FFiles(guard.FFiles), FPrevious(open_guard::SetThreadRun(FFiles.get())) {}

TReadGuard::TRunScope::~TRunScope() { open_guard::SetThreadRun(FPrevious); }

TReadGuard::TInputSide::TInputSide(int input)
    : FPrevious(open_guard::SetThreadInput(input)), FPreviousOutput(open_guard::SetThreadOutputSide(false)) {}

TReadGuard::TInputSide::~TInputSide() {
  open_guard::SetThreadInput(FPrevious);
  open_guard::SetThreadOutputSide(FPreviousOutput);
}

TReadGuard::TOutputSide::TOutputSide() : FPrevious(open_guard::SetThreadOutputSide(true)) {}

TReadGuard::TOutputSide::~TOutputSide() { open_guard::SetThreadOutputSide(FPrevious); }

std::atomic<void (*)(const char*)> TReadGuard::BetweenCheckAndOpen{nullptr};

TReadGuard::TReadGuard() : FFiles(std::make_shared<TRunFiles>()) {}

TReadGuard::~TReadGuard() { EndRun(false); }

void TReadGuard::NoteNames(const std::string& text) {
  // Every word and every part of one between the separators of option values and filter
  // arguments ("filename=/x/t.txt:f=concat") may be a name.
  std::vector<std::string> names;
  std::string word;
  for (std::size_t i = 0; i <= text.size(); i++) {
    const char c = i < text.size() ? text[i] : ' ';
    if (std::strchr(" \t\r\n:=,;|[]'\"", c) == nullptr) {
      word += c;
      continue;
    }
    if (word.find('/') != std::string::npos) {
      std::error_code ignored;
      const std::filesystem::path absolute = std::filesystem::absolute(word, ignored).lexically_normal();
      for (const std::string& folder : FFiles->CacheFolders)
        if (absolute.string().rfind(folder + "/", 0) == 0) names.push_back(absolute.string());
    }
    word.clear();
  }
  if (names.empty()) return;
  std::lock_guard lock(FFiles->Lock);
  for (std::string& name : names) FFiles->NamedInCache.push_back(std::move(name));
}

// --- Reading --------------------------------------------------------------------------------------

namespace {

enum class TListKind { None, Concat, Playlist };

// What a file is by its first bytes: a concat list ("ffconcat version"), a playlist ("#EXTM3U"),
// or neither. plainConcat: a list read with "-f concat", which needs no header.
TListKind ListKind(const std::string& path, bool plainConcat) {
  struct stat info {};
  if (!StatFile(path, info) || !S_ISREG(info.st_mode)) return TListKind::None;
  std::ifstream in(path, std::ios::binary);
  char head[32] = {};
  in.read(head, sizeof head - 1);
  const char* p = head;
  if (std::strncmp(p, "\xEF\xBB\xBF", 3) == 0) p += 3;
  p += std::strspn(p, kSpaces);
  if (std::strncmp(p, "#EXTM3U", 7) == 0) return TListKind::Playlist;
  if (std::strncmp(p, "ffconcat version", 16) == 0 || plainConcat) return TListKind::Concat;
  return TListKind::None;
}

// A name of a list as a name the process opens: relative to the list's folder unless absolute or
// a protocol's; "file:" taken off.
std::string EntryName(const std::string& name, const std::filesystem::path& folder) {
  std::string protocol, rest;
  if (SplitProtocol(name, protocol, rest)) return protocol == "file" ? rest : name;
  if (name.empty() || name[0] == '/' || folder.empty()) return name;
  return (folder / name).string();
}

// The names a concat list's "file" lines give.
std::vector<std::string> ConcatEntries(const std::string& text) {
  std::vector<std::string> names;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    const char* p = line.c_str();
    p += std::strspn(p, kSpaces);
    const std::size_t keywordLength = std::strcspn(p, kSpaces);
    if (std::string(p, keywordLength) != "file") continue;
    p += keywordLength;
    names.push_back(GetToken(p, kSpaces));
  }
  return names;
}

// The names a playlist gives: its lines that are no tag, and the URI="..." of its tags (keys,
// initialisation sections, other renditions).
std::vector<std::string> PlaylistEntries(const std::string& text) {
  std::vector<std::string> names;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    while (!line.empty() && std::strchr(kSpaces, line.back()) != nullptr) line.pop_back();
    const std::size_t start = line.find_first_not_of(kSpaces);
    if (start == std::string::npos) continue;
    if (line[start] != '#') {
      names.push_back(line.substr(start));
      continue;
    }
    for (std::size_t at = line.find("URI=\""); at != std::string::npos; at = line.find("URI=\"", at)) {
      at += 5;
      const std::size_t close = line.find('"', at);
      if (close == std::string::npos) break;
      names.push_back(line.substr(at, close - at));
    }
  }
  return names;
}

}  // namespace

void TReadGuard::AddFile(const std::string& path, int input) {
  struct stat info {};
  if (!StatFile(path, info)) return;
  // A descriptor ("pipe:N") counts when it holds a file; a terminal or a pipe is no file of ours.
  if (path.rfind("/proc/self/fd/", 0) == 0 && !S_ISREG(info.st_mode)) return;
  FFiles->AddRead(info.st_dev, info.st_ino, input, Absolute(path));
}

void TReadGuard::AddLists(const std::string& path, int input, int depth) {
  // Lists name lists; a list naming itself ends at the depth.
  if (depth > 8) return;
  const TListKind kind = ListKind(path, false);
  if (kind == TListKind::None) return;
  const std::string text = ReadWhole(path);
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  for (const std::string& name : kind == TListKind::Concat ? ConcatEntries(text) : PlaylistEntries(text))
    for (const std::string& entry : ReadPaths(EntryName(name, folder))) {
      AddFile(entry, input);
      AddLists(entry, input, depth + 1);
    }
}

void TReadGuard::AddRead(const std::string& ffName, int input, TPattern pattern) {
  for (const std::string& path : ReadPaths(ffName)) {
    AddFile(path, input);
    if (pattern == TPattern::None) AddLists(path, input, 0);
    // The files a glob matches now are the frames the demuxer reads. The frames of a numbered
    // name are those the demuxer finds from its start number on, up to the first gap it sees:
    // they are recorded as it opens them (a file with the pattern's form beyond them is no input).
    if (pattern == TPattern::Glob) {
      glob_t found{};
      if (::glob(path.c_str(), GLOB_NOSORT | GLOB_BRACE, nullptr, &found) == 0)
        for (std::size_t i = 0; i < found.gl_pathc; i++) AddFile(found.gl_pathv[i], input);
      ::globfree(&found);
    }
  }
}

TReadGuard::TOpenFiles TReadGuard::OpenFiles() {
  TOpenFiles files;
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return files;
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const std::string link = std::string("/proc/self/fd/") + entry->d_name;
    struct stat info {};
    if (!StatFile(link, info) || !S_ISREG(info.st_mode)) continue;
    char target[4096];
    const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
    files.push_back(
        TOpenFile{info.st_dev, info.st_ino, length > 0 ? std::string(target, std::size_t(length)) : ""});
  }
  ::closedir(dir);
  return files;
}

void TReadGuard::AddOpenedSince(const TOpenFiles& before, int input) {
  for (const TOpenFile& now : OpenFiles()) {
    bool known = false;
    for (const TOpenFile& old : before) known = known || (old.Dev == now.Dev && old.Ino == now.Ino);
    if (!known) FFiles->AddRead(now.Dev, now.Ino, input, now.Name);
  }
}

void TReadGuard::AddConcatList(const std::string& listFfName, int input) {
  for (const std::string& list : ReadPaths(listFfName)) {
    const std::filesystem::path folder = std::filesystem::path(list).parent_path();
    for (const std::string& name : ConcatEntries(ReadWhole(list))) AddRead(EntryName(name, folder), input);
  }
}

std::string TReadGuard::FilterGraphRefusal(const std::string& graphDesc, int input) {
  NoteNames(graphDesc);
  const std::vector<TFilterUse> filters = FiltersOf(graphDesc);
  for (const TFilterUse& use : filters)
    for (const TFilterFile& read : kFilterReads)
      if (use.Name == read.Filter) {
        const std::string name = FilterOption(use, read.Option);
        AddRead(name, input,
                FF().av_filename_number_test(name.c_str()) != 0 ? TPattern::Numbered : TPattern::None);
      }
  // Every existing file an argument names, whatever the filter does with it (a text, a curve, a
  // transform list it reads; a log it writes), is no output of the run.
  for (const TFilterUse& use : filters) {
    const char* p = use.Args.c_str();
    while (*p != '\0') {
      std::string value = GetToken(p, ":");
      if (*p != '\0') p++;
      const std::size_t equals = value.find('=');
      if (equals != std::string::npos &&
          std::all_of(value.begin(), value.begin() + std::ptrdiff_t(equals), IsKeyChar))
        value.erase(0, equals + 1);
      for (const std::string& path : ReadPaths(value)) {
        struct stat info {};
        if (!path.empty() && StatFile(path, info) && S_ISREG(info.st_mode)) {
          std::lock_guard lock(FFiles->Lock);
          FFiles->Named.push_back(TRunFiles::TIdentity{info.st_dev, info.st_ino, Absolute(path)});
        }
      }
    }
  }
  for (const TFilterUse& use : filters)
    for (const TFilterFile& write : kFilterWrites)
      if (use.Name == write.Filter) {
        const std::string name = FilterOption(use, write.Option);
        if (name.empty() || name == "-") continue;
        // "signature" numbers its files when it compares several inputs.
        const std::string refusal =
            CheckedWriteRefusal(name, name, std::strcmp(write.Filter, "signature") == 0, false);
        if (!refusal.empty()) return refusal;
      }
  return {};
}

// --- Writing --------------------------------------------------------------------------------------

std::string TReadGuard::Refusal(const std::string& shownName, int input) {
  // The 5.1 program's words for an output that is one of its inputs.
  if (input >= 0) return FormatStr("Output %s same as Input #%d - exiting", shownName.c_str(), input);
  return FormatStr("Output %s is a file this conversion reads - exiting", shownName.c_str());
}

std::string TReadGuard::PathRefusal(const std::string& path, const std::string& shownName, bool numbered,
                                    bool named) const {
  struct stat info {};
  if (StatFile(path, info)) {
    TRunFiles::TFile file;
    if (FFiles->FindRead(info.st_dev, info.st_ino, file)) return Refusal(shownName, file.Input);
    if (named) {
      std::lock_guard lock(FFiles->Lock);
      for (const TRunFiles::TIdentity& name : FFiles->Named)
        if (name.Dev == info.st_dev && name.Ino == info.st_ino) return Refusal(shownName, -1);
    }
  }
  if (!numbered || FF().av_filename_number_test(path.c_str()) == 0) return {};
  const std::regex names = NumberedNamePattern(Absolute(path));
  std::vector<TRunFiles::TFile> reads;
  {
    std::lock_guard lock(FFiles->Lock);
    for (const auto& [id, file] : FFiles->Reads)
      if (!file.Name.empty()) reads.push_back(file);
  }
  for (const TRunFiles::TFile& file : reads)
    if (std::regex_match(file.Name, names)) return Refusal(shownName, file.Input);
  return {};
}

std::string TReadGuard::WriteRefusal(const std::string& ffName, const std::string& shownName,
                                     bool numbered) const {
  return CheckedWriteRefusal(ffName, shownName, numbered, true);
}

std::string TReadGuard::CheckedWriteRefusal(const std::string& ffName, const std::string& shownName,
                                            bool numbered, bool named) const {
  bool unresolved = false;
  const std::vector<std::string> paths = WritePaths(ffName, unresolved);
  if (unresolved)
    return FormatStr(
        "Output %s goes through a protocol whose files cannot be checked against the inputs - exiting",
        shownName.c_str());
  for (const std::string& path : paths) {
    std::string refusal = PathRefusal(path, shownName, numbered, named);
    // Muxers write "name.tmp" and rename it over name.
    const std::size_t tmp = path.size() > 4 ? path.size() - 4 : std::string::npos;
    if (refusal.empty() && tmp != std::string::npos && path.compare(tmp, 4, ".tmp") == 0)
      refusal = PathRefusal(path.substr(0, tmp), shownName, numbered, named);
    if (!refusal.empty()) return refusal;
  }
  return {};
}

namespace {

// The single local file that ffName writes, when it writes one by itself ("file:" or a plain name).
bool SingleLocalFile(const std::string& ffName, std::string& path) {
  std::string protocol, rest;
  if (!SplitProtocol(ffName, protocol, rest)) {
    path = ffName;
    return !path.empty();
  }
  path = rest;
  return protocol == "file" && !path.empty();
}

}  // namespace

int TReadGuard::OpenIO(AVIOContext** pb, const std::string& ffName, const std::string& shownName, int flags,
                       const AVIOInterruptCB* callback, AVDictionary** options, std::string& refusal,
                       bool* created) const {
  const TRunScope run(*this);
  const TOutputSide output;
  refusal.clear();
  if (created != nullptr) *created = false;
  std::string path;
  const bool localWrite = (flags & AVIO_FLAG_WRITE) != 0 && SingleLocalFile(ffName, path);
  if (flags & AVIO_FLAG_WRITE) {
    refusal = WriteRefusal(ffName, shownName);
    if (!refusal.empty()) return AVERROR(EEXIST);
    if (void (*between)(const char*) = BetweenCheckAndOpen.load(); between != nullptr && localWrite)
      between(path.c_str());
  }
  open_guard::ClearRefusal();
  const int ret = FF().avio_open2(pb, ffName.c_str(), flags, callback, options);
  int input = -1;
  if (ret < 0 && open_guard::Refused(input)) {
    // The open check found the file the name leads to now among the files the run reads, or
    // could not keep the file there.
    refusal = input == -3 ? LastRefusal() : Refusal(shownName, input);
    return input == -3 ? ret : AVERROR(EEXIST);
  }
  struct stat info {};
  if (ret >= 0 && created != nullptr && localWrite && StatFile(path, info))
    *created = FFiles->IsCreated(info.st_dev, info.st_ino);
  return ret;
}

std::FILE* TReadGuard::OpenFile(const std::string& path, const char* mode, std::string& refusal) const {
  const TRunScope run(*this);
  const TOutputSide output;
  refusal = WriteRefusal(path, path);
  if (!refusal.empty()) return nullptr;
  open_guard::ClearRefusal();
  std::FILE* stream = std::fopen(path.c_str(), mode);
  int input = -1;
  if (stream == nullptr && open_guard::Refused(input))
    refusal = input == -3 ? LastRefusal() : Refusal(path, input);
  return stream;
}

void TReadGuard::RemoveIfCreatedEmpty(const std::string& path) const {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size != 0) return;
  if (!FFiles->IsCreated(info.st_dev, info.st_ino)) return;
  const TRunScope run(*this);
  ::unlink(path.c_str());
}

// --- The run's end --------------------------------------------------------------------------------

std::string TReadGuard::EndRun(bool keep) {
  std::string refusal = open_guard::EndReplacements(*FFiles, keep);
  FFiles->Ended.store(true, std::memory_order_release);
  return refusal;
}

std::string TReadGuard::RoomNote(const std::string& failure) const {
  for (const int error : {ENOSPC, EDQUOT})
    if (failure.find(std::strerror(error)) != std::string::npos) return open_guard::KeptUntilWhole(*FFiles);
  return {};
}

std::size_t TReadGuard::ReplacedCount() const {
  std::lock_guard lock(FFiles->Lock);
  return FFiles->Replaced.size();
}

void TReadGuard::KeepReplacedSince(std::size_t count) {
  std::vector<std::string> staged;
  {
    std::lock_guard lock(FFiles->Lock);
    std::vector<TRunFiles::TReplaced>& replaced = FFiles->Replaced;
    for (std::size_t i = count; i < replaced.size(); i++) {
      FFiles->ReplacedByOld.erase(replaced[i].Old);
      if (!replaced[i].Staged.empty()) staged.push_back(replaced[i].Staged);
    }
    if (count < replaced.size()) replaced.resize(count);
  }
  const open_guard::TPassThrough own;
  for (const std::string& path : staged) ::unlink(path.c_str());
}

void TReadGuard::NoteRefusal(const std::string& refusal) const { FFiles->Note(refusal); }

std::string TReadGuard::LastRefusal() const {
  std::lock_guard lock(FFiles->Lock);
  return FFiles->LastRefusal;
}

}  // namespace media
