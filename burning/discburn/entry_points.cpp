// The C entry points of libdiscburn.so that do real work. Each one runs its body through
// Guard(), which turns an EDiscBurn into the result code and keeps its text for GetText.

#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <new>
#include <optional>
#include <sstream>

#include "burning/discburn/audio_disc.h"
#include "burning/discburn/audio_file.h"
#include "burning/discburn/burn_error.h"
#include "burning/discburn/burn_library.h"
#include "burning/discburn/discburn_api.h"
#include "burning/discburn/entry_guard.h"
#include "burning/discburn/utf16.h"

using discburn::code::Ok;
using discburn::EDiscBurn;
using discburn::Guard;
using discburn::Library;
using discburn::TCallbackSlot;
using discburn::ToUtf8;

namespace {

// Stores a callback's function pointer, cast to void*, together with the caller's user pointer in
// the library's callback table under the given slot. SetInfoTextEventCallback and every setter
// that DB_REGISTER generates go through this function. It is not wrapped in Guard, and those
// setters return Ok directly.
void Register(TCallbackSlot slot, void* function, void* user) { Library().Callbacks().Set(slot, function, user); }

// Used as the first step inside Guard lambdas. A null pointer argument becomes the InvalidArgument
// result code before any output is written or any library state is touched.
template <typename T>
void Need(T* p) {
  if (!p) throw EDiscBurn(discburn::code::InvalidArgument, "A required argument is missing");
}

}  // namespace

extern "C" {

// ---- initialisation and environment ----

int32_t Initialize(int32_t aspiType, int32_t enableImageDevice) {
  // A nonzero enableImageDevice becomes true. aspiType is passed through unchanged, and SetASPI
  // accepts only DB_ASPI_INTERNAL.
  return Guard([&] { Library().Initialize(aspiType, enableImageDevice != 0); });
}

int32_t DeInitialize(void) {
  return Guard([&] { Library().DeInitialize(); });
}

// Does exactly what DeInitialize does; there is no separate forced path.
int32_t ForceDeInitialize(void) { return DeInitialize(); }

int32_t SetTmpPath(const db_char* path) {
  return Guard([&] {
    // The initialization check comes first, so calling this before Initialize fails through Guard
    // and the path is not stored.
    Library().CheckInitialized();
    Library().SetTempPath(ToUtf8(path));
  });
}

int32_t GetTmpPath(db_char* buffer, int32_t* length) {
  return Guard([&] {
    Need(buffer);
    Need(length);
    // On entry, *length is the capacity handed to CopyText. On return, it holds whatever CopyText
    // returns for the temporary path. Both pointers are checked before initialization, so a null
    // argument reports InvalidArgument even on an uninitialised library.
    Library().CheckInitialized();
    *length = discburn::CopyText(Library().TempPath(), buffer, *length);
  });
}

int32_t GetText(int32_t resultCode, db_char* buffer, int32_t* length) {
  // Bypasses Guard and returns InvalidArgument itself. The caller's capacity is clamped to
  // DB_TEXT_CAPACITY, so a caller claiming a 10000-unit buffer is still given at most
  // DB_TEXT_CAPACITY units.
  if (!buffer || !length || *length <= 0) return discburn::code::InvalidArgument;
  *length = discburn::CopyText(Library().Text(resultCode), buffer, std::min<int32_t>(*length, DB_TEXT_CAPACITY));
  return Ok;
}

int32_t SetLanguage(const db_char* language, const db_char* languageFile) {
  // Unlike GetLanguage, this does not call CheckInitialized, so a language can be set before
  // Initialize.
  return Guard([&] { Library().SetLanguage(ToUtf8(language), ToUtf8(languageFile)); });
}
int32_t GetLanguage(db_char* buffer, int32_t* length) {
  return Guard([&] {
    Need(buffer);
    Need(length);
    Library().CheckInitialized();
    *length = discburn::CopyText(Library().Language(), buffer, *length);
  });
}
int32_t EnableMCNDisabling(int32_t) {
  // Media-change notification is a Windows matter; the switch is accepted and changes nothing.
  return Ok;
}
int32_t SetASPI(int32_t aspiType) {
  return Guard([&] {
    // Only the internal access type is accepted. Any other value raises NotSupported, with
    // NotSupportedPrefix leading the message. Accepting the internal type stores nothing.
    if (aspiType != DB_ASPI_INTERNAL)
      throw EDiscBurn(discburn::code::NotSupported, std::string(discburn::NotSupportedPrefix) + "ASPI device access");
  });
}

int32_t GetASPI(uint8_t* aspiType) {
  return Guard([&] {
    // Always reports DB_ASPI_INTERNAL, whatever was passed to Initialize or SetASPI.
    Need(aspiType);
    *aspiType = DB_ASPI_INTERNAL;
  });
}

int32_t EnableImageDevice(int32_t enable) {
  return Guard([&] {
    // Requires an initialised library; nonzero means enable.
    Library().CheckInitialized();
    Library().EnableImageDevice(enable != 0);
  });
}

int32_t ResetCallbacks(void) {
  // Clears all registered callbacks through the callback table's Reset.
  return Guard([&] { Library().Callbacks().Reset(); });
}

// ---- devices ----

int32_t RescanDevices(void) {
  return Guard([&] { Library().RescanDevices(); });
}

int32_t GetDevices(db_char* buffer, int32_t* count, int32_t burnersOnly) {
  return Guard([&] {
    Need(buffer);
    Need(count);
    // The caller's buffer must hold DB_DEVICE_LIST_BYTES bytes. It is zeroed, and *count is set to
    // 0, before the initialization check, so a failing call still leaves an empty list.
    std::memset(buffer, 0, DB_DEVICE_LIST_BYTES);
    *count = 0;
    auto& lib = Library();
    lib.CheckInitialized();
    const auto& devices = lib.Devices();
    int32_t n = 0;
    // i walks the library's device list, while n counts filled slots. The loop stops once
    // DB_MAX_DEVICES names are written, even if more devices exist.
    for (size_t i = 0; i < devices.size() && n < DB_MAX_DEVICES; ++i) {
      const auto& d = devices[i];
      // A device counts as a writer if any of three holds: it is an image writer, any SecondGroup
      // bit is set, or any of FirstGroup bits 5 to 8 (mask 0x1E0) is set. For example, FirstGroup
      // 0x020 qualifies, but 0x01F does not unless one of the other conditions holds.
      const bool writer = d.ImageWriter || d.SecondGroup != 0 || (d.FirstGroup & 0x1E0) != 0;
      if (burnersOnly && !writer) continue;
      // Names go into fixed slots of DB_DEVICE_NAME_CHARS units at offset n times that width. The
      // short name is limited to one unit less than the slot. The name is looked up by library
      // index i, so with burnersOnly a slot's position need not match the device's index.
      discburn::CopyText(lib.ShortDeviceName(static_cast<int>(i), DB_DEVICE_NAME_CHARS - 1),
                         buffer + n * DB_DEVICE_NAME_CHARS, DB_DEVICE_NAME_CHARS);
      ++n;
    }
    *count = n;
  });
}

int32_t GetActiveDevicesCount(int32_t* count) {
  return Guard([&] {
    Need(count);
    *count = 0;
    // Counts every device the library holds, burners or not, with no DB_MAX_DEVICES cap, so it can
    // exceed the number of names GetDevices returns.
    Library().CheckInitialized();
    *count = static_cast<int32_t>(Library().Devices().size());
  });
}

int32_t GetBurnDevice(db_char* letters, int32_t* count) {
  return Guard([&] {
    Need(letters);
    // count is optional. When it is null or not positive, the capacity falls back to
    // DB_MAX_DEVICES. When it is given, it receives CopyText's result.
    const int32_t capacity = count && *count > 0 ? *count : DB_MAX_DEVICES;
    letters[0] = 0;
    if (count) *count = 0;
    const int32_t n = discburn::CopyText(Library().BurnDeviceLetters(), letters, capacity);
    if (count) *count = n;
  });
}

int32_t SetBurnDevice(int32_t letter) {
  return Guard([&] { Library().SetBurnDevice(letter); });
}

int32_t AddBurnDevice(int32_t letter) {
  return Guard([&] { Library().AddBurnDevice(letter); });
}
int32_t RemoveBurnDevice(int32_t letter) {
  return Guard([&] { Library().RemoveBurnDevice(letter); });
}
int32_t LockMedium(int32_t device, int32_t lock) {
  return Guard([&] { Library().LockMedium(device, lock != 0); });
}
int32_t SaveLogToFile(const db_char* path) {
  return Guard([&] { Library().Callbacks().SaveLog(ToUtf8(path)); });
}
int32_t SetReadDevice(int32_t letter) {
  return Guard([&] { Library().SetReadDevice(letter); });
}

int32_t GetDeviceInformation(int32_t device, db_char* vendor, db_char* product, db_char* revision) {
  return Guard([&] {
    // Each output string is optional and is emptied first. If DeviceIndex rejects the device,
    // callers see empty strings rather than stale text.
    if (vendor) vendor[0] = 0;
    if (product) product[0] = 0;
    if (revision) revision[0] = 0;
    auto& lib = Library();
    // DeviceIndex turns the caller's device number into a position in Devices(). Each field is
    // then copied with its own fixed capacity.
    const auto& d = lib.Devices()[lib.DeviceIndex(device)];
    discburn::CopyText(d.Vendor, vendor, DB_VENDOR_CHARS);
    discburn::CopyText(d.Product, product, DB_PRODUCT_CHARS);
    discburn::CopyText(d.Revision, revision, DB_REVISION_CHARS);
  });
}

int32_t GetDeviceInformationEx(int32_t device, DBDeviceInfoEx* info) {
  return Guard([&] {
    Need(info);
    Library().DeviceInformationEx(device, *info);
  });
}

int32_t GetDeviceCapabilities(int32_t device, uint32_t* firstGroup, uint32_t* secondGroup) {
  return Guard([&] {
    // Both outputs are optional and are zeroed before the lookup, so a rejected device leaves
    // zeros.
    if (firstGroup) *firstGroup = 0;
    if (secondGroup) *secondGroup = 0;
    auto& lib = Library();
    const auto& d = lib.Devices()[lib.DeviceIndex(device)];
    if (firstGroup) *firstGroup = d.FirstGroup;
    if (secondGroup) *secondGroup = d.SecondGroup;
  });
}

int32_t GetDeviceCapabilitiesHandle(int32_t device, db_handle* handle) {
  return Guard([&] {
    // The handle is cleared before the library call, so if CapabilitiesHandle throws, the caller
    // holds 0 rather than an old value. The same pattern recurs in the handle and count getters
    // below.
    Need(handle);
    *handle = 0;
    *handle = Library().CapabilitiesHandle(device);
  });
}

// Sets *present to 1 when HasCapability accepts the handle and both capability masks, otherwise 0.
// A handle from GetDeviceCapabilitiesHandle is meant to be passed to ReleaseDeviceCapabilities
// afterwards.
int32_t AnalyseDeviceCapability(db_handle handle, uint32_t firstGroup, uint32_t secondGroup, uint8_t* present) {
  return Guard([&] {
    Need(present);
    *present = 0;
    *present = Library().HasCapability(handle, firstGroup, secondGroup) ? 1 : 0;
  });
}

int32_t ReleaseDeviceCapabilities(db_handle handle) {
  return Guard([&] { Library().ReleaseCapabilities(handle); });
}

// The capacity is passed by value and CopyText's return is dropped, so the caller learns no length
// from this call.
int32_t GetErrorDeviceName(db_char* buffer, int32_t capacity) {
  return Guard([&] {
    Need(buffer);
    discburn::CopyText(Library().ErrorDeviceName(), buffer, capacity);
  });
}

int32_t IsDeviceReady(int32_t device, uint8_t* ready) {
  return Guard([&] {
    Need(ready);
    *ready = 0;
    *ready = Library().IsDeviceReady(device) ? 1 : 0;
  });
}

// A nonzero eject ejects through the library. Zero only validates the device number.
int32_t EjectDevice(int32_t device, int32_t eject) {
  return Guard([&] {
    if (eject) Library().Eject(device);
    else Library().DeviceIndex(device);  // closing a tray: nothing to do, but the device must exist
  });
}

int32_t CloseDevice(int32_t device) {
  // Drives are held only for the length of one call or job; there is nothing to close.
  return Guard([&] { Library().DeviceIndex(device); });
}

// ---- media and the project's sessions ----

int32_t GetMediumInformation(int32_t device, DBMediumInfo* info) {
  // The library fills the caller's structure directly; Need only guards against a null pointer.
  return Guard([&] {
    Need(info);
    Library().MediumInformation(device, *info);
  });
}

// Only device and session reach OpenSession. The returned handle is what CloseDiskSession,
// OpenDirectory, GetFileEntry and the volume getters take.
int32_t OpenDiskSession(int32_t device, int32_t session, db_handle* handle, int32_t flags) {
  return Guard([&] {
    Need(handle);
    *handle = 0;
    *handle = Library().OpenSession(device, session);
  });
}

int32_t CloseDiskSession(db_handle session) {
  return Guard([&] { Library().CloseSession(session); });
}

// The directory handle is later resolved through Directory() by GetNumberOfFiles and
// ReadDirectory, and is released by CloseDirectory.
int32_t OpenDirectory(db_handle session, const db_char* path, db_handle* directory) {
  return Guard([&] {
    Need(directory);
    *directory = 0;
    *directory = Library().OpenDirectory(session, ToUtf8(path));
  });
}

// Reports the number of entries in the directory that the handle refers to.
int32_t GetNumberOfFiles(db_handle directory, int32_t* count) {
  return Guard([&] {
    Need(count);
    *count = 0;
    *count = static_cast<int32_t>(Library().Directory(directory).size());
  });
}

// The entry is zeroed first, so a bad handle or index returns an all-zero entry along with the
// error code.
int32_t ReadDirectory(db_handle directory, int32_t index, DBFileEntry* entry) {
  return Guard([&] {
    Need(entry);
    std::memset(entry, 0, sizeof *entry);
    const auto& entries = Library().Directory(directory);
    // Indices are 0-based. With three entries, indices 0 to 2 are valid, and index 3 or -1 raises
    // InvalidArgument.
    if (index < 0 || index >= static_cast<int32_t>(entries.size()))
      throw EDiscBurn(discburn::code::InvalidArgument, "Entry index out of range");
    *entry = entries[index];
  });
}

int32_t CloseDirectory(db_handle directory) {
  return Guard([&] { Library().CloseDirectory(directory); });
}

int32_t GetFileEntry(db_handle session, const db_char* path, DBFileEntry* entry) {
  return Guard([&] {
    Need(entry);
    std::memset(entry, 0, sizeof *entry);
    *entry = Library().FileEntry(session, ToUtf8(path));
  });
}

// On entry, *count is the capacity of lbas in int32 slots. Each extent fills two slots, first its
// .first and then its .second. On return, *count is the number of extents, not slots, even when
// not all of them fit. lbas may be null, which only queries that number.
int32_t GetFileAllocationTable(db_handle session, const db_char* path, int32_t* lbas, int32_t* count) {
  return Guard([&] {
    Need(count);
    const int32_t capacity = *count;
    *count = 0;
    // The zeroing is skipped when lbas is null or the capacity is not positive, so a null array
    // with a positive count writes nothing.
    if (lbas && capacity > 0) std::memset(lbas, 0, sizeof(int32_t) * capacity);
    const auto extents = Library().FileAllocationTable(session, ToUtf8(path));
    // A pair is copied only while both of its slots fit. With capacity 5, two extents fill slots 0
    // to 3 and slot 4 stays zero. std::max keeps a negative capacity from wrapping when cast to
    // size_t.
    for (size_t i = 0; lbas && 2 * i + 1 < static_cast<size_t>(std::max(capacity, 0)) && i < extents.size();
         ++i) {
      lbas[2 * i] = extents[i].first;
      lbas[2 * i + 1] = extents[i].second;
    }
    *count = static_cast<int32_t>(extents.size());
  });
}
// Zeroes the caller's block before the library fills it; the boot getter below follows the same
// order.
int32_t GetISOVolumeInformation(db_handle session, DBISOBlock* info) {
  return Guard([&] {
    Need(info);
    std::memset(info, 0, sizeof *info);
    Library().ISOVolumeInformation(session, *info);
  });
}
int32_t GetBootVolumeInformation(db_handle session, DBBootBlock* info) {
  return Guard([&] {
    Need(info);
    std::memset(info, 0, sizeof *info);
    Library().BootVolumeInformation(session, *info);
  });
}
int32_t ImportFile(const db_char* path) {
  return Guard([&] { Library().ImportFile(ToUtf8(path)); });
}

// ---- sessions and tracks of a medium ----

namespace {

/// Track `track` (1-based, counted over the whole medium) of a device's table of contents.
discburn::TTocTrack TrackOf(int32_t device, int32_t track) {
  // Reads the whole table of contents on every call, so each track getter triggers a fresh read.
  const discburn::TToc toc = Library().Toc(device);
  // Track 1 maps to Tracks[0], and a track equal to the track count maps to the last entry. Track
  // 0, or one past the count, raises InvalidArgument with a message naming the count, e.g. "No
  // track 6 on the medium (it holds 5)".
  if (track < 1 || track > static_cast<int32_t>(toc.Tracks.size()))
    throw EDiscBurn(discburn::code::InvalidArgument, "No track " + std::to_string(track) +
                                                         " on the medium (it holds " +
                                                         std::to_string(toc.Tracks.size()) + ")");
  return toc.Tracks[track - 1];
}

}  // namespace

int32_t GetMediumFreedbId(int32_t device, uint32_t* id) {
  return Guard([&] {
    Need(id);
    *id = 0;
    *id = discburn::FreedbId(Library().Toc(device));
  });
}
int32_t GetSessionInformation(int32_t device, int32_t session, int32_t* startLba, int32_t* sectors) {
  return Guard([&] {
    Need(startLba);
    Need(sectors);
    *startLba = *sectors = 0;
    const discburn::TToc toc = Library().Toc(device);
    // The caller's session argument is first mapped through SessionNumber. Session then yields the
    // start LBA and sector count, which are unpacked into the outputs.
    const auto [start, count] = toc.Session(toc.SessionNumber(session));
    *startLba = start;
    *sectors = count;
  });
}
int32_t GetTrackInformation(int32_t device, int32_t track, int32_t* startLba, int32_t* sectors,
                            int32_t* mode) {
  return Guard([&] {
    Need(startLba);
    Need(sectors);
    *startLba = *sectors = 0;
    // mode is optional, while startLba and sectors are required; all three are zeroed before the
    // lookup.
    if (mode) *mode = 0;
    const discburn::TTocTrack t = TrackOf(device, track);
    *startLba = t.StartLba;
    *sectors = t.Sectors;
    if (mode) *mode = t.Mode;
  });
}
// The format is DB_TRACK_AUDIO when the table of contents marks the track as audio, otherwise
// DB_TRACK_DATA.
int32_t GetTrackFormatEx(int32_t device, int32_t track, int32_t* format) {
  return Guard([&] {
    Need(format);
    *format = 0;
    *format = TrackOf(device, track).Audio ? DB_TRACK_AUDIO : DB_TRACK_DATA;
  });
}
// Takes a device number, not a session handle, and calls CloseDisc on that device.
int32_t CloseSession(int32_t device) {
  return Guard([&] { Library().CloseDisc(device); });
}

// ---- audio and CD reading ----

namespace {

/// The value of "key = value" in a CD-Text sheet.
std::string SheetValue(const std::string& sheet, const std::string& key) {
  // Scans the sheet line by line, splitting each line at its first '='. Spaces are trimmed only at
  // the end of the key and the start of the value. The first line whose key matches exactly wins,
  // and a missing key yields an empty string rather than an error.
  std::istringstream lines(sheet);
  std::string line;
  while (std::getline(lines, line)) {
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    // For example, the line "Track 03 Title  =  Blue" gives key "Track 03 Title" and value "Blue".
    // Tabs and trailing spaces in the value are kept.
    std::string k = line.substr(0, eq), v = line.substr(eq + 1);
    while (!k.empty() && k.back() == ' ') k.pop_back();
    while (!v.empty() && v.front() == ' ') v.erase(v.begin());
    if (k == key) return v;
  }
  return {};
}

// CD-Text tags: 0 title, 1 performer, 2 songwriter, 3 composer, 4 arranger, 5 message.
const char* const DiscTagKeys[] = {"Album Title", "Artist Name", "Songwriter",
                                   "Composer",    "Arranger",    "Album Message"};
// Both tables are indexed by tag 0 to 5 and must keep six entries in that order. CdTextTag checks
// the range before indexing.
const char* const TrackTagKeys[] = {"Title", "Artist", "Songwriter", "Composer", "Arranger", "Message"};

// Measures the file through the library on every call; both play-time getters use it.
double PlaySeconds(const db_char* path) { return Library().MeasureAudioFile(ToUtf8(path)).Seconds; }

}  // namespace

int32_t SetAudioFileProperty(const db_char* path, int32_t property, const db_char* value) {
  return Guard([&] { Library().SetAudioProperty(ToUtf8(path), property, ToUtf8(value)); });
}
// The seconds-to-milliseconds cast truncates toward zero, so 3.9996 seconds gives 3999, not 4000.
int32_t GetPlayTime(const db_char* path, int32_t* milliseconds) {
  return Guard([&] {
    Need(milliseconds);
    *milliseconds = 0;
    *milliseconds = static_cast<int32_t>(PlaySeconds(path) * 1000.0);
  });
}
int32_t GetPrecisePlayTime(const db_char* path, double* seconds) {
  return Guard([&] {
    Need(seconds);
    *seconds = 0;
    *seconds = PlaySeconds(path);
  });
}
// The library decides how many bytes the requested sectors take.
int32_t ReadSectors(int32_t device, int32_t lba, int32_t count, void* buffer, int32_t bufferSize) {
  return Guard([&] {
    Need(buffer);
    // The whole buffer is zeroed up front, so when the buffer proves too small, it is left zeroed
    // and the message names the byte count needed.
    if (bufferSize > 0) std::memset(buffer, 0, static_cast<size_t>(bufferSize));
    const std::vector<char> data = Library().ReadSectors(device, lba, count);
    // std::max keeps a negative bufferSize from wrapping to a huge size_t, so a negative size is
    // treated as zero capacity.
    if (static_cast<size_t>(std::max(bufferSize, 0)) < data.size())
      throw EDiscBurn(discburn::code::InvalidArgument,
                      "The buffer needs " + std::to_string(data.size()) + " bytes");
    std::memcpy(buffer, data.data(), data.size());
  });
}
// The returned handle is read by the CD-Text tag getters and released by CloseCDTextHandle.
int32_t ReadCDText(int32_t device, db_handle* handle) {
  return Guard([&] {
    Need(handle);
    *handle = 0;
    *handle = Library().ReadCDText(device);
  });
}
int32_t CloseCDTextHandle(db_handle handle) {
  return Guard([&] { Library().CloseCdText(handle); });
}
/// One CD-Text value into a caller's buffer: the disc's (no track) or a track's (from 1).
int32_t CdTextTag(db_handle handle, int32_t tag, std::optional<int32_t> track, db_char* buffer,
                  int32_t* length) {
  // *length carries the capacity in and CopyText's result out. The buffer is emptied before
  // validation, so a rejected tag or track still leaves an empty string.
  return Guard([&] {
    Need(buffer);
    Need(length);
    const int32_t capacity = *length;
    *length = 0;
    buffer[0] = 0;
    // Rejects tags outside 0 to 5, and track numbers below 1, before any lookup.
    if (tag < 0 || tag > 5) throw EDiscBurn(discburn::code::InvalidArgument, "CD-Text tags are 0 to 5");
    if (track && *track < 1) throw EDiscBurn(discburn::code::InvalidArgument, "CD-Text tracks count from 1");
    char key[64];
    // Builds the sheet key. Tag 0 for track 3 gives "Track 03 Title", and tag 1 for the disc gives
    // "Artist Name". %02d pads to at least two digits, so track 123 gives "Track 123 Title".
    if (track)
      std::snprintf(key, sizeof key, "Track %02d %s", *track, TrackTagKeys[tag]);
    else
      std::snprintf(key, sizeof key, "%s", DiscTagKeys[tag]);
    *length = discburn::CopyText(SheetValue(Library().CdText(handle), key), buffer, capacity);
  });
}
int32_t GetCDTextDiskTagString(db_handle handle, int32_t tag, db_char* buffer, int32_t* length) {
  return CdTextTag(handle, tag, std::nullopt, buffer, length);
}
int32_t GetCDTextTrackTagString(db_handle handle, int32_t track, int32_t tag, db_char* buffer,
                                int32_t* length) {
  return CdTextTag(handle, tag, track, buffer, length);
}
// Same call as SaveTrackToFile except for the final true flag passed to SaveTrack.
int32_t GrabAudioTrack(int32_t device, int32_t track, const db_char* path) {
  return Guard([&] { Library().SaveTrack(device, track, ToUtf8(path), true); });
}
// Same call as GrabAudioTrack, but with the flag false.
int32_t SaveTrackToFile(int32_t device, int32_t track, const db_char* path) {
  return Guard([&] { Library().SaveTrack(device, track, ToUtf8(path), false); });
}

// ---- speeds ----

namespace {

// Follows the same capacity-in, count-out rule as GetFileAllocationTable, but with one slot per
// speed. On return, *count is the full list length, and speeds may be null to query it.
int32_t SpeedList(int32_t device, bool write, int32_t* speeds, int32_t* count) {
  return Guard([&] {
    Need(count);
    const int32_t capacity = *count;
    *count = 0;
    if (speeds && capacity > 0) std::memset(speeds, 0, sizeof(int32_t) * capacity);
    const auto list = Library().Speeds(device, write, nullptr);
    // Copies at most capacity speeds; any further entries are counted but not written.
    for (int32_t i = 0; speeds && i < capacity && i < static_cast<int32_t>(list.size()); ++i) speeds[i] = list[i];
    *count = static_cast<int32_t>(list.size());
  });
}

// Shared by the four single-speed getters. The maximum is taken as the first entry of the list,
// while the current speed comes through Speeds' out parameter.
int32_t OneSpeed(int32_t device, bool write, bool maximum, int32_t* speed) {
  return Guard([&] {
    Need(speed);
    *speed = 0;
    int current = 0;
    const auto list = Library().Speeds(device, write, &current);
    *speed = maximum ? list.front() : current;
  });
}

}  // namespace

int32_t GetBurnSpeed(int32_t device, int32_t* speed) { return OneSpeed(device, true, false, speed); }
int32_t GetMaxBurnSpeed(int32_t device, int32_t* speed) { return OneSpeed(device, true, true, speed); }
int32_t GetPossibleBurnSpeeds(int32_t device, int32_t* speeds, int32_t* count) {
  return SpeedList(device, true, speeds, count);
}
int32_t SetBurnSpeed(int32_t device, int32_t speed) {
  return Guard([&] { Library().ChooseSpeed(device, true, speed); });
}
int32_t GetReadSpeed(int32_t device, int32_t* speed) { return OneSpeed(device, false, false, speed); }
int32_t GetMaxReadSpeed(int32_t device, int32_t* speed) { return OneSpeed(device, false, true, speed); }
int32_t GetPossibleReadSpeeds(int32_t device, int32_t* speeds, int32_t* count) {
  return SpeedList(device, false, speeds, count);
}
int32_t SetReadSpeed(int32_t device, int32_t speed) {
  return Guard([&] { Library().ChooseSpeed(device, false, speed); });
}

// Converts a speed through the library's SpeedMultiple; the output is zeroed first.
int32_t ConvertSpeedFromKBPerSec(int32_t speed, double* multiple) {
  return Guard([&] {
    Need(multiple);
    *multiple = 0;
    *multiple = Library().SpeedMultiple(speed);
  });
}

// ---- project and files ----

int32_t CreateProject(int32_t projectType, int32_t sessionToContinue) {
  return Guard([&] { Library().CreateProject(projectType, sessionToContinue); });
}

int32_t DeleteProject(void) {
  return Guard([&] { Library().DeleteProject(); });
}

// Preset to DB_PT_NONE so that a failed initialization check leaves a defined type.
int32_t GetProjectType(int32_t* projectType) {
  return Guard([&] {
    Need(projectType);
    *projectType = DB_PT_NONE;
    Library().CheckInitialized();
    *projectType = Library().ProjectType();
  });
}

// The record arrives by value, and its source path, destination folder and name on disc are each
// converted to UTF-8.
int32_t AddFile(DBAddFileRecord record) {
  return Guard([&] {
    Library().AddFile(ToUtf8(record.SourcePath), ToUtf8(record.DestFolder), ToUtf8(record.NameOnDisc));
  });
}

// A nonzero recursive becomes true.
int32_t AddDir(const db_char* sourceFolder, const db_char* destFolder, int32_t recursive) {
  return Guard([&] { Library().AddDir(ToUtf8(sourceFolder), ToUtf8(destFolder), recursive != 0); });
}

int32_t CreateDir(const db_char* destFolder, const db_char* name) {
  return Guard([&] { Library().CreateDir(ToUtf8(destFolder), ToUtf8(name)); });
}

int32_t RemoveFile(const db_char* destFolder, const db_char* name) {
  return Guard([&] { Library().RemoveFile(ToUtf8(destFolder), ToUtf8(name)); });
}

int32_t RemoveDir(const db_char* path) {
  return Guard([&] { Library().RemoveDir(ToUtf8(path)); });
}

int32_t RenameFile(const db_char* destFolder, const db_char* oldName, const db_char* newName) {
  return Guard([&] { Library().RenameFile(ToUtf8(destFolder), ToUtf8(oldName), ToUtf8(newName)); });
}

int32_t RenameDir(const db_char* path, const db_char* newName) {
  return Guard([&] { Library().RenameDir(ToUtf8(path), ToUtf8(newName)); });
}

int32_t ClearAll(void) {
  return Guard([&] { Library().ClearAll(); });
}

int32_t SetFileTimes(const db_char* path, const DBDiscDate* created, const DBDiscDate* modified,
                     const DBDiscDate* accessed) {
  // ISO 9660 and Rock Ridge keep one time per entry that readers show: the modification time.
  return Guard([&] { Library().SetFileTimes(ToUtf8(path), modified); });
}

int32_t SetFileAttr(const db_char* path, uint32_t attributes) {
  return Guard([&] { Library().SetFileAttributes(ToUtf8(path), attributes); });
}
int32_t SetFileUserParam(const db_char* path, int32_t param) {
  return Guard([&] { Library().SetFileUserParam(ToUtf8(path), param); });
}
// Sets *valid to 1 when any entry of the folder, matched case-insensitively, is a regular file
// named VIDEO_TS.IFO. It stays 0 if no entry matches.
int32_t IsValidVideoTsFolder(const db_char* path, uint8_t* valid) {
  return Guard([&] {
    Need(valid);
    *valid = 0;
    // A DVD-Video folder holds the video manager VIDEO_TS.IFO (any case).
    std::error_code ec;
    // The error_code overload keeps a missing folder from throwing filesystem_error; the error is
    // examined after the loop instead.
    for (const auto& e : std::filesystem::directory_iterator(ToUtf8(path), ec)) {
      std::string name = e.path().filename().string();
      // Each byte is uppercased through unsigned char, so "video_ts.ifo" matches and bytes above
      // 127 are passed safely to toupper.
      for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      if (name == "VIDEO_TS.IFO" && e.is_regular_file(ec)) *valid = 1;
    }
    // ec is shared with is_regular_file, so a failure there also raises SourceUnreadable.
    if (ec) throw EDiscBurn(discburn::code::SourceUnreadable, "Folder not found: " + ToUtf8(path));
  });
}
int32_t GetImageSize(int64_t* bytes) {
  return Guard([&] {
    Need(bytes);
    *bytes = 0;
    *bytes = Library().ImageSize();
  });
}

int32_t GetPossibleImageFormats(uint32_t* formats) {
  return Guard([&] {
    Need(formats);
    *formats = 1;  // ISO 9660 images only
  });
}

// Requires an initialised library before the path is stored.
int32_t SetImageFilePath(const db_char* path) {
  return Guard([&] {
    Library().CheckInitialized();
    Library().SetImageFilePath(ToUtf8(path));
  });
}

// ---- option blocks ----

int32_t GetOptions(DBOptionsBlock* block) {
  // Each option getter copies the library's whole block into the caller's structure.
  return Guard([&] { Need(block); *block = Library().Options; });
}
int32_t SetOptions(DBOptionsBlock block) {
  return Guard([&] { Library().SetOptions(block); });
}
int32_t GetISOInfoEx(DBISOBlock* block) {
  return Guard([&] { Need(block); *block = Library().ISO; });
}
int32_t SetISOInfoEx(DBISOBlock block) {
  return Guard([&] { Library().SetISO(block); });
}
int32_t GetBootInfoEx(DBBootBlock* block) {
  return Guard([&] { Need(block); *block = Library().Boot; });
}
int32_t SetBootInfoEx(DBBootBlock block) {
  // Kept; a disc prepared with the options block's Bootable set takes its El Torito entry
  // from it (emulation, load segment and size, platform, developer id).
  return Guard([&] { Library().SetBoot(block); });
}
int32_t GetCompressEncrypt(DBCompressEncryptBlock* block) {
  return Guard([&] { Need(block); *block = Library().Compress; });
}
int32_t SetCompressEncrypt(DBCompressEncryptBlock block) {
  return Guard([&] { Library().SetCompress(block); });
}
int32_t GetDVDVideoOptions(DBDVDVideoBlock* block) {
  return Guard([&] { Need(block); *block = Library().DVDVideo; });
}
// Unlike the other setters, the DVD-Video and UDF blocks are assigned straight to the library's
// fields rather than passed through a Set method.
int32_t SetDVDVideoOptions(DBDVDVideoBlock block) {
  return Guard([&] { Library().DVDVideo = block; });
}
int32_t GetUDFOptions(DBUDFBlock* block) {
  return Guard([&] { Need(block); *block = Library().UDF; });
}
int32_t SetUDFOptions(DBUDFBlock block) {
  // Kept for the caller; no UDF file system is written (libisofs has no UDF writer).
  return Guard([&] { Library().UDF = block; });
}
int32_t GetUDFOptionsEx(DBUDFBlock* block, db_char* implementationId, int32_t capacity) {
  return Guard([&] {
    Need(block);
    *block = Library().UDF;
    // The implementation id is held as UTF-16. It is converted to UTF-8 for CopyText, and
    // CopyText's return is dropped, so the caller gets no length. Checking the block pointer first
    // means a null block writes no id.
    discburn::CopyText(ToUtf8(Library().UDFImplementationId), implementationId, capacity);
  });
}
int32_t SetUDFOptionsEx(DBUDFBlock block, const db_char* implementationId) {
  return Guard([&] {
    Library().UDF = block;
    // The caller's string goes through ToUtf8 and back through ToUtf16 before it is stored.
    Library().UDFImplementationId = discburn::ToUtf16(ToUtf8(implementationId));
  });
}
// Requires initialization; GetVerify reads the flag without that check.
int32_t SetVerify(int32_t verify) {
  return Guard([&] {
    Library().CheckInitialized();
    Library().SetVerify(verify != 0);
  });
}
int32_t VerifyFile(const db_char* path) {
  return Guard([&] { Library().VerifyFiles(ToUtf8(path)); });
}
int32_t GetVerify(uint8_t* verify) {
  return Guard([&] { Need(verify); *verify = Library().Verify() ? 1 : 0; });
}

// ---- jobs ----

int32_t Prepare(void) {
  return Guard([&] { Library().Prepare(); });
}

int32_t Burn(void) {
  return Guard([&] { Library().Burn(); });
}

int32_t BurnISO(const db_char* isoPath) {
  return Guard([&] { Library().BurnISO(ToUtf8(isoPath)); });
}

int32_t CreateImage(const db_char* imagePath) {
  return Guard([&] { Library().CreateImage(ToUtf8(imagePath)); });
}

int32_t CopyDisk(int32_t sourceDevice, int32_t targetDevice) {
  return Guard([&] { Library().CopyDisk(sourceDevice, targetDevice); });
}

// Both flags become booleans for the library; nonzero means quick erase and eject afterwards.
int32_t Erase(int32_t quick, int32_t eject) {
  return Guard([&] { Library().Erase(quick != 0, eject != 0); });
}

int32_t Abort(void) {
  return Guard([&] { Library().Abort(); });
}

int32_t AudioFileStop(void) {
  return Ok;  // nothing ever plays
}

// ---- callback registration ----

int32_t SetInfoTextEventCallback(DBInfoTextCallback callback, int32_t level, void* user) {
  // The level is stored before the callback is registered, and the call returns Ok without Guard.
  Library().Callbacks().SetInfoTextLevel(level);
  Register(TCallbackSlot::InfoText, reinterpret_cast<void*>(callback), user);
  return Ok;
}

// Expands to one extern "C" setter per event. Each casts its typed callback to void* and stores it
// with the user pointer in its slot through Register.
#define DB_REGISTER(name, slot, type)                                   \
  int32_t name(type callback, void* user) {                             \
    Register(TCallbackSlot::slot, reinterpret_cast<void*>(callback), user); \
    return Ok;                                                          \
  }
DB_REGISTER(SetProcessEventCallback, Process, DBProcessCallback)
DB_REGISTER(SetBurnFileEventCallback, BurnFile, DBBurnFileCallback)
DB_REGISTER(SetEraseDoneEventCallback, EraseDone, DBEraseDoneCallback)
DB_REGISTER(SetFinalizeEventCallback, Finalize, DBFinalizeCallback)
DB_REGISTER(SetBurnDoneEventCallback, BurnDone, DBBurnDoneCallback)
DB_REGISTER(SetJobDoneEventCallback, JobDone, DBJobDoneCallback)
DB_REGISTER(SetAddFileEventCallback, AddFile, DBAddFileCallback)
DB_REGISTER(SetCreateDirEventCallback, CreateDir, DBCreateDirCallback)
DB_REGISTER(SetRemoveFileEventCallback, RemoveFile, DBRemoveFileCallback)
DB_REGISTER(SetAudioDecodeDoneEventCallback, AudioDecodeDone, DBAudioDecodeDoneCallback)
DB_REGISTER(SetVideoScannerEventCallback, VideoScanner, DBVideoScannerCallback)
DB_REGISTER(SetVideoScanDoneEventCallback, VideoScanDone, DBVideoScanDoneCallback)
DB_REGISTER(SetStartVerifyEventCallback, StartVerify, DBStartVerifyCallback)
DB_REGISTER(SetVerifyFileEventCallback, VerifyFile, DBVerifyFileCallback)
DB_REGISTER(SetVerifyErrorEventCallback, VerifyError, DBVerifyErrorCallback)
DB_REGISTER(SetVerifyDoneEventCallback, VerifyDone, DBVerifyDoneCallback)
DB_REGISTER(SetRAWDataEventCallback, RawData, DBRawDataCallback)
DB_REGISTER(SetCompareFilesForArrangementEventCallback, CompareFiles, DBCompareFilesCallback)
#undef DB_REGISTER

// ---- test support ----

int32_t AddPseudoDrive(const db_char* address, int64_t capacityBytes) {
  // Passes the address text, converted to UTF-8, and the capacity in bytes to the library, which
  // adds the drive.
  return Guard([&] { Library().AddPseudoDrive(ToUtf8(address), capacityBytes); });
}

}  // extern "C"
