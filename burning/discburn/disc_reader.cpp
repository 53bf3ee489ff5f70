/*
 * Reads tables of contents and 2048-byte blocks from media and ISO image files through libburn and
 * libisofs, and decides whether a write target already holds data. Block readers for a drive or a
 * file feed EmulatedToc, which finds sessions on overwritable media and files by walking ISO 9660
 * volume descriptors; ReadToc uses libburn's own session list for sequential media. HeldData
 * combines both with ForeignData to describe what a target holds, returning an empty text when it
 * is blank. The source factories wrap a drive for libisofs imports (ImportSession) and a track for
 * libburn copies; those libraries free the structs with free() and call back to delete the C++
 * data. FreedbId and VolumeDateTime derive values from a table of contents and a volume date.
 */
#include "burning/discburn/disc_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <new>
#include <numeric>
#include <vector>

#include "burning/discburn/burn_error.h"
#include "burning/discburn/grabbed_drive.h"
#include "burning/discburn/library_messages.h"

namespace discburn {

namespace {

constexpr int BlockSize = 2048;

// Type 1 is the primary volume descriptor, followed by the standard identifier.
bool IsVolumeDescriptor(const uint8_t* block) {
  return block[0] == 1 && std::memcmp(block + 1, "CD001", 5) == 0;
}

/// The volume space size of a primary volume descriptor (both-endian field at byte 80).
int VolumeBlocks(const uint8_t* pvd) {
  // Reads the little-endian half of the field; the top byte is widened to uint32_t before the
  // shift by 24 so a high bit does not overflow an int.
  return static_cast<int>(pvd[80] | pvd[81] << 8 | pvd[82] << 16 | static_cast<uint32_t>(pvd[83]) << 24);
}

// Example: RoundUp(100, 32) is 128 and RoundUp(128, 32) stays 128.
int RoundUp(int lba, int step) { return (lba + step - 1) / step * step; }

// Example: DigitSum(123) is 6; zero or a negative number gives 0.
int DigitSum(int n) {
  int sum = 0;
  for (; n > 0; n /= 10) sum += n % 10;
  return sum;
}

}  // namespace

// Start is the session's first track's start and end its last track's end, so with tracks (0, 100
// sectors) and (100, 50) it gives {0, 150}; a session with no track gives {0, 0}.
std::pair<int, int> TToc::Session(int session) const {
  int start = -1, end = 0;
  for (const auto& t : Tracks)
    if (t.Session == session) {
      if (start < 0) start = t.StartLba;
      end = t.StartLba + t.Sectors;
    }
  return {std::max(start, 0), start < 0 ? 0 : end - start};
}

// 0 and -1 both mean the newest session: with 3 sessions, 0 gives 3, 2 gives 2 and 4 throws.
int TToc::SessionNumber(int session) const {
  if (SessionCount == 0) throw EDiscBurn(code::InvalidArgument, "The medium holds no session");
  if (session == 0 || session == -1) return SessionCount;
  if (session < 1 || session > SessionCount)
    throw EDiscBurn(code::InvalidArgument, "No session " + std::to_string(session) +
                                               " on the medium (it holds " + std::to_string(SessionCount) +
                                               ")");
  return session;
}

TBlockReader DriveBlockReader(burn_drive* drive) {
  // A negative LBA fails without a read, and a short read counts as a failure, so callers see only
  // whole blocks.
  return [drive](int lba, uint8_t* block) {
    off_t count = 0;
    // bit1: no message for an unreadable block (the emulated table of contents probes).
    return lba >= 0 &&
           burn_read_data(drive, static_cast<off_t>(lba) * BlockSize, reinterpret_cast<char*>(block),
                          BlockSize, &count, 2 | 4) > 0 &&
           count == BlockSize;
  };
}

TBlockReader FileBlockReader(const std::string& path) {
  // The descriptor is shared by every copy of the returned reader and closed when the last copy
  // goes; an unopenable file throws here, not on the first read.
  auto fd = std::shared_ptr<int>(new int(open(path.c_str(), O_RDONLY | O_CLOEXEC)), [](int* f) {
    if (*f >= 0) close(*f);
    delete f;
  });
  if (*fd < 0) throw EDiscBurn(code::SourceUnreadable, "Image file cannot be read: " + path);
  return [fd](int lba, uint8_t* block) {
    return lba >= 0 && pread(*fd, block, BlockSize, static_cast<off_t>(lba) * BlockSize) == BlockSize;
  };
}

TToc EmulatedToc(const TBlockReader& read) {
  TToc toc;
  toc.Emulated = true;
  uint8_t block[BlockSize];
  // Without a primary descriptor at block 16 the table stays empty (SessionCount 0) but marked
  // emulated.
  if (!read(16, block) || !IsVolumeDescriptor(block)) return toc;
  const int newestEnd = VolumeBlocks(block);
  std::vector<std::pair<int, int>> sessions;
  // Sessions are sought from block SessionAlignment on, each descriptor 16 blocks into its
  // session. Were SessionAlignment 32 and the descriptor at 48 to count 1000 blocks, the session
  // is (32, 1000) and the next is sought at RoundUp(1032, 32) = 1056, descriptor at 1072. The walk
  // stops at the newest end, an unreadable block or a block that is not a descriptor.
  for (int lba = SessionAlignment; lba < newestEnd && read(lba + 16, block) && IsVolumeDescriptor(block);) {
    // Each session's own descriptors count its blocks from its start; only the copy at
    // block 16 counts from 0.
    const int end = lba + VolumeBlocks(block);
    sessions.emplace_back(lba, end - lba);
    lba = RoundUp(end, SessionAlignment);
  }
  // A plain image has only the descriptor at block 16, whose size then counts the one session from
  // block 0.
  if (sessions.empty()) sessions.emplace_back(0, newestEnd);
  for (size_t i = 0; i < sessions.size(); ++i) {
    TTocTrack t;
    t.Session = static_cast<int>(i) + 1;
    t.StartLba = sessions[i].first;
    t.Sectors = sessions[i].second;
    toc.Tracks.push_back(t);
  }
  toc.SessionCount = static_cast<int>(sessions.size());
  toc.LeadoutLba = sessions.back().first + sessions.back().second;
  return toc;
}

bool IsOverwritable(burn_drive* drive) {
  // Libburn's role 1 is a real drive; every other role, image files included, is read like
  // overwritable media.
  if (burn_drive_get_drive_role(drive) != 1) return true;
  int profile = 0;
  char name[80] = {};
  burn_disc_get_profile(drive, &profile, name);
  // DVD-RAM, DVD-RW restricted overwrite, DVD+RW, DVD+RW DL, BD-RE
  return profile == 0x12 || profile == 0x13 || profile == 0x1a || profile == 0x2a || profile == 0x43;
}

// Returns an empty text when the target may be written without loss, else a short description of
// what it holds, for use in messages.
std::string HeldData(burn_drive* drive, const std::string& address) {
  const int role = burn_drive_get_drive_role(drive);
  // Sequential media with sessions are described by libburn's session count; their emulated
  // descriptors are not read.
  if (role != 1 && role != 2) return {};  // write-only files cannot be read back
  if (role == 1 && !IsOverwritable(drive)) {
    const burn_disc_status status = burn_disc_get_status(drive);
    if (status != BURN_DISC_APPENDABLE && status != BURN_DISC_FULL) return {};
    const int sessions = ReadToc(drive).SessionCount;
    return sessions == 1 ? "one session" : std::to_string(sessions) + " sessions";
  }
  // Only a "stdio:" address yields a file path; for role 2 any other address leaves it empty,
  // which the next check treats as blank.
  const std::string path = address.rfind("stdio:", 0) == 0 ? address.substr(6) : std::string();
  struct stat st {};
  const bool file = role == 2 && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  // A file that is not there yet, or empty, is a blank disc image.
  if (role == 2 && (path.empty() || (file && st.st_size == 0) || (!file && access(path.c_str(), F_OK) != 0)))
    return {};
  const TToc toc = ReadToc(drive);
  if (toc.SessionCount > 0)
    return toc.SessionCount == 1 ? "one ISO 9660 session" : std::to_string(toc.SessionCount) + " ISO 9660 sessions";
  // Anything else in a file is the user's: a video, an archive, another file system, or a
  // file of zeros made to be written later; only its owner can say it may go.
  if (file) return "a file of " + std::to_string(static_cast<int64_t>(st.st_size)) + " bytes that is not a disc image";
  return ForeignData(DriveBlockReader(drive));
}

std::string ForeignData(const TBlockReader& read) {
  // Media (and block devices) hold another file system when their first blocks are not all
  // zero: those hold the boot sectors, partition tables and volume descriptors of every file
  // system in use, and block 256 UDF's anchor. A block that cannot be read was never written.
  uint8_t block[BlockSize];
  // Blocks 0 up to SessionAlignment - 1, then 256.
  std::vector<int> blocks(SessionAlignment);
  std::iota(blocks.begin(), blocks.end(), 0);
  blocks.push_back(256);
  for (const int lba : blocks)
    if (read(lba, block) && std::any_of(block, block + BlockSize, [](uint8_t b) { return b != 0; }))
      return "data that is not an ISO 9660 session in block " + std::to_string(lba);
  return {};
}

TToc ReadToc(burn_drive* drive) {
  // Overwritable media keep no session list of their own, so their sessions come from the
  // descriptors.
  if (IsOverwritable(drive)) return EmulatedToc(DriveBlockReader(drive));
  TToc toc;
  burn_disc* disc = burn_drive_get_disc(drive);
  if (!disc) return toc;
  int sessionCount = 0;
  burn_session** sessions = burn_disc_get_sessions(disc, &sessionCount);
  for (int s = 0; s < sessionCount; ++s) {
    int trackCount = 0;
    burn_track** tracks = burn_session_get_tracks(sessions[s], &trackCount);
    burn_toc_entry leadout{};
    burn_session_get_leadout_entry(sessions[s], &leadout);
    // Bit 0 of extensions_valid marks the LBA and block-count fields as filled; otherwise the
    // start comes from minutes, seconds and frames.
    const int sessionEnd = leadout.extensions_valid & 1
                               ? leadout.start_lba
                               : burn_msf_to_lba(leadout.pmin, leadout.psec, leadout.pframe);
    for (int i = 0; i < trackCount; ++i) {
      burn_toc_entry e{};
      burn_track_get_entry(tracks[i], &e);
      TTocTrack t;
      t.Session = s + 1;
      t.StartLba = e.extensions_valid & 1 ? e.start_lba : burn_msf_to_lba(e.pmin, e.psec, e.pframe);
      // 0 marks a length still unknown; the loop below fills it in.
      t.Sectors = e.extensions_valid & 1 ? e.track_blocks : 0;
      t.Audio = !(e.control & 4);  // control bit 2: a data track
      // Data tracks whose libburn mode has the BURN_MODE2 bit are mode 2, the rest mode 1.
      t.Mode = t.Audio ? 0 : (burn_track_get_mode(tracks[i]) & BURN_MODE2 ? 2 : 1);
      toc.Tracks.push_back(t);
    }
    // Without the DVD extension a track ends where the next one (or the lead-out) starts.
    for (size_t i = 0; i < toc.Tracks.size(); ++i)
      if (toc.Tracks[i].Session == s + 1 && toc.Tracks[i].Sectors == 0) {
        const bool last = i + 1 == toc.Tracks.size() || toc.Tracks[i + 1].Session != s + 1;
        toc.Tracks[i].Sectors = (last ? sessionEnd : toc.Tracks[i + 1].StartLba) - toc.Tracks[i].StartLba;
      }
    // Overwritten each session, so it ends as the newest session's end.
    toc.LeadoutLba = sessionEnd;
  }
  toc.SessionCount = sessionCount;
  // Freed only after the loop, since the session and track pointers belong to the disc.
  burn_disc_free(disc);
  return toc;
}

uint32_t FreedbId(const TToc& toc) {
  // An empty table throws rather than yielding an id of zero tracks.
  if (toc.Tracks.empty()) throw EDiscBurn(code::InvalidArgument, "The medium holds no track");
  // Start times in seconds, counted with the 150 blocks (2 s) before the first track.
  int digits = 0;
  for (const auto& t : toc.Tracks) digits += DigitSum((t.StartLba + 150) / 75);
  // Example: tracks at 0 and 15000, lead-out 30000. Start seconds are 2 and 202, digit sums 2 and
  // 4, so digits is 6; seconds is 402 - 2 = 400; the id is 6 << 24 | 400 << 8 | 2 = 0x06019002.
  const int seconds = (toc.LeadoutLba + 150) / 75 - (toc.Tracks.front().StartLba + 150) / 75;
  return static_cast<uint32_t>(digits % 255) << 24 | static_cast<uint32_t>(seconds) << 8 |
         static_cast<uint32_t>(toc.Tracks.size());
}

namespace {

// A borrowed drive, set through LendDrive, is used as it is and never released here; a grabbed one
// is owned and released when libisofs closes the source.
struct TDriveSourceData {
  std::string Address;
  burn_drive* Borrowed = nullptr;
  std::unique_ptr<TGrabbedDrive> Grabbed;
};

TDriveSourceData* DataOf(IsoDataSource* src) { return static_cast<TDriveSourceData*>(src->data); }

}  // namespace

TIsoDataSourcePtr NewDriveDataSource(const std::string& address, burn_drive* borrowed) {
  // libisofs frees the source itself, with free().
  auto* src = static_cast<IsoDataSource*>(std::calloc(1, sizeof(IsoDataSource)));
  if (!src) throw std::bad_alloc();
  src->version = 0;
  src->refcount = 1;
  src->data = new TDriveSourceData{address, borrowed, nullptr};
  // Grab failures become ISO_DATA_SOURCE_FAILURE so no C++ exception crosses libisofs.
  src->open = [](IsoDataSource* s) -> int {
    TDriveSourceData* d = DataOf(s);
    if (d->Borrowed || d->Grabbed) return ISO_SUCCESS;
    try {
      d->Grabbed = std::make_unique<TGrabbedDrive>(d->Address);
    } catch (const EDiscBurn&) {
      return ISO_DATA_SOURCE_FAILURE;
    }
    return ISO_SUCCESS;
  };
  src->close = [](IsoDataSource* s) -> int {
    DataOf(s)->Grabbed.reset();
    return ISO_SUCCESS;
  };
  src->read_block = [](IsoDataSource* s, uint32_t lba, uint8_t* buffer) -> int {
    TDriveSourceData* d = DataOf(s);
    // A read before open grabs the drive on the spot.
    if (!d->Borrowed && !d->Grabbed && s->open(s) != ISO_SUCCESS) return ISO_DATA_SOURCE_FAILURE;
    // A borrowed drive takes precedence over one grabbed already.
    burn_drive* drive = d->Borrowed ? d->Borrowed : d->Grabbed->Drive();
    off_t count = 0;
    if (burn_read_data(drive, static_cast<off_t>(lba) * BlockSize, reinterpret_cast<char*>(buffer), BlockSize,
                       &count, 0) <= 0 ||
        count != BlockSize)
      return ISO_DATA_SOURCE_FAILURE;
    return ISO_SUCCESS;
  };
  // Only the C++ data is deleted here; libisofs frees the struct itself.
  src->free_data = [](IsoDataSource* s) {
    delete DataOf(s);
    s->data = nullptr;
  };
  return TIsoDataSourcePtr(src);
}

namespace {

struct TTrackReadData {
  std::shared_ptr<TGrabbedDrive> Drive;
  // Next and End are the block range still to read; Size is in bytes.
  int Next = 0, End = 0;  // blocks
  bool Audio = false;
  off_t Size = 0;
  // Held by each call of libburn's threads and by the free: libburn ends its reader before it frees
  // the source, under its own locks, which a thread checker does not see; this lock states that
  // order in our code.
  std::mutex Lock;
};

TTrackReadData* TrackDataOf(burn_source* src) { return static_cast<TTrackReadData*>(src->data); }

}  // namespace

burn_source* NewTrackReadSource(std::shared_ptr<TGrabbedDrive> drive, const TTocTrack& track) {
  // libburn frees the source itself, with free().
  auto* src = static_cast<burn_source*>(std::calloc(1, sizeof(burn_source)));
  if (!src) throw std::bad_alloc();
  // 2352 bytes for an audio sector, 2048 for data; 1000 audio sectors give a size of 2,352,000
  // bytes.
  const int sectorBytes = track.Audio ? 2352 : BlockSize;
  src->refcount = 1;
  src->data = new TTrackReadData{std::move(drive), track.StartLba, track.StartLba + track.Sectors,
                                 track.Audio, static_cast<off_t>(track.Sectors) * sectorBytes};
  src->read = [](burn_source* s, unsigned char* buffer, int size) -> int {
    TTrackReadData* d = TrackDataOf(s);
    std::lock_guard lock(d->Lock);
    const int sectorBytes = d->Audio ? 2352 : BlockSize;
    // Only whole sectors are read: a request of 10000 bytes on audio gets 4 sectors (9408 bytes).
    // At End it returns 0; a short read returns -1 without advancing Next.
    const int sectors = std::min(size / sectorBytes, d->End - d->Next);
    if (sectors <= 0) return 0;
    off_t count = 0;
    char* out = reinterpret_cast<char*>(buffer);
    const off_t bytes = static_cast<off_t>(sectors) * sectorBytes;
    const int r = d->Audio ? burn_read_audio(d->Drive->Drive(), d->Next, out, bytes, &count, 0)
                           : burn_read_data(d->Drive->Drive(), static_cast<off_t>(d->Next) * BlockSize, out,
                                            bytes, &count, 0);
    if (r <= 0 || count != bytes) return -1;
    d->Next += sectors;
    return static_cast<int>(bytes);
  };
  src->get_size = [](burn_source* s) {
    TTrackReadData* d = TrackDataOf(s);
    std::lock_guard lock(d->Lock);
    return d->Size;
  };
  // Changes only the size reported to libburn, not the range read.
  src->set_size = [](burn_source* s, off_t size) {
    TTrackReadData* d = TrackDataOf(s);
    std::lock_guard lock(d->Lock);
    d->Size = size;
    return 1;
  };
  src->free_data = [](burn_source* s) {
    TTrackReadData* d = TrackDataOf(s);
    { std::lock_guard lock(d->Lock); }  // the last call of libburn's threads is over
    delete d;
    s->data = nullptr;
  };
  return src;
}

// The source must come from NewDriveDataSource, since its data is cast to that type unchecked.
void LendDrive(IsoDataSource* source, burn_drive* drive) { DataOf(source)->Borrowed = drive; }

TIsoDataSourcePtr NewFileDataSource(const std::string& path) {
  // The access check gives an unreadable file a plain message before libisofs is asked.
  if (access(path.c_str(), R_OK) != 0)
    throw EDiscBurn(code::SourceUnreadable, "Image file cannot be read: " + path);
  IsoDataSource* src = nullptr;
  const int r = iso_data_source_new_from_file(path.c_str(), &src);
  if (r < 0 || !src) throw EDiscBurn(code::SourceUnreadable, std::string(iso_error_to_msg(r)) + ": " + path);
  return TIsoDataSourcePtr(src);
}

TIsoImagePtr ImportSession(TIsoDataSourcePtr source, int startLba) {
  IsoImage* raw = nullptr;
  if (iso_image_new(nullptr, &raw) < 0 || !raw) throw EDiscBurn(code::ImageFailed);
  TIsoImagePtr image(raw);
  IsoReadOpts* opts = nullptr;
  if (iso_read_opts_new(&opts, 0) < 0) throw EDiscBurn(code::ImageFailed);
  // The start block tells libisofs where the session's descriptors lie, so a session other than
  // the first can be read.
  iso_read_opts_set_start_block(opts, static_cast<uint32_t>(startLba));
  IsoReadImageFeatures* features = nullptr;
  const int r = iso_image_import(raw, source.get(), opts, &features);
  iso_read_opts_free(opts);
  if (features) iso_read_image_features_destroy(features);
  if (r < 0) {
    std::string text = iso_error_to_msg(r);
    // The worst queued library message is appended only when it adds something to libisofs's own
    // text.
    const std::string detail = WorstText(TakeLibraryMessages(), severity::Sorry);
    if (!detail.empty() && detail != text) text += ": " + detail;
    throw EDiscBurn(code::ImageFailed, "The disc's file system cannot be read: " + text);
  }
  return image;
}

time_t VolumeDateTime(const char* date) {
  // Null and texts shorter than 14 characters give 0; the offset byte is used only when the text
  // reaches 17.
  if (!date || std::strlen(date) < 14) return 0;
  auto num = [&](int at, int n) {
    int v = 0;
    for (int i = 0; i < n; ++i) {
      if (date[at + i] < '0' || date[at + i] > '9') return -1;
      v = v * 10 + (date[at + i] - '0');
    }
    return v;
  };
  struct tm tm {};
  tm.tm_year = num(0, 4) - 1900;
  tm.tm_mon = num(4, 2) - 1;
  tm.tm_mday = num(6, 2);
  tm.tm_hour = num(8, 2);
  tm.tm_min = num(10, 2);
  tm.tm_sec = num(12, 2);
  // A non-digit in year, month or day gives -1 there and so 0 from the function.
  if (tm.tm_year < 0 || tm.tm_mon < 0 || tm.tm_mday <= 0) return 0;
  // The offset counts signed quarter hours from UTC: a byte of 8 (UTC+2) takes two hours off to
  // give UTC.
  const int quarters = std::strlen(date) >= 17 ? static_cast<signed char>(date[16]) : 0;
  const time_t utc = timegm(&tm);
  return utc - static_cast<time_t>(quarters) * 15 * 60;
}

}  // namespace discburn
