// Interrupt 13h for the fixed disks. The service decodes the registers as a
// PC/AT BIOS does (cylinder bits 8-9 in CL bits 6-7, the sector in CL bits
// 0-5, the head in DH), lets the disk model work out what the controller
// does and how long it takes, then moves the data between the emulated
// memory and the image file: one read or write of the file per physical
// track touched. Errors come back as a PC/AT BIOS reports them: carry set,
// the status in AH, and for a transfer the sectors done in AL. The status
// is also kept at 0040:0074, as the BIOS keeps it.
//
// Trace: one line per request, {"t_us", "int":"13h", "ah", "al", "drive",
// "cylinder", "head", "sector", "status", "carry", "duration_us"}: t_us is the
// moment the request reaches the BIOS, ah and al are the caller's (for a
// transfer al is the count asked for, for a format the interleave), status
// and carry are what the caller gets back.
#include "pc/harddisk/fixed_disk.h"

#include <algorithm>
#include <string>

#include "pc/bios_data_area.h"
#include "pc/machine.h"

namespace pc {

FixedDiskBios::FixedDiskBios() = default;
FixedDiskBios::~FixedDiskBios() = default;

void FixedDiskBios::Attach(int drive, std::unique_ptr<DiskImage> image) {
  Drive& d = drives_.at(size_t(drive));
  d.model = image ? std::make_unique<DiskModel>(image->GetProfile()) : nullptr;
  d.image = std::move(image);
  d.last_status = 0;
}

void FixedDiskBios::NoteHostError(const std::string& error) {
  if (std::find(host_errors_.begin(), host_errors_.end(), error) == host_errors_.end()) host_errors_.push_back(error);
}

DiskImage* FixedDiskBios::Image(int drive) const { return drives_.at(size_t(drive)).image.get(); }

int FixedDiskBios::DrivesPresent() const { return (drives_[0].image ? 1 : 0) + (drives_[1].image ? 1 : 0); }

void FixedDiskBios::Install(Machine& m) {
  m.SetBda8(kBdaDiskCount, uint8_t(DrivesPresent()));
  m.Vector(0x13) = [this, &m](RegisterBlock& r) { Service(m, r); };
}

void FixedDiskBios::Service(Machine& m, RegisterBlock& r) {
  const uint64_t start = m.Now();
  const uint8_t ah = r.AH(), al = r.AL(), dl = r.DL(), cl = r.CL(), dh = r.DH();
  const int cylinder = r.CH() | (cl & 0xC0) << 2;
  Drive* d = nullptr;
  if (dl == 0x80 || dl == 0x81) {
    d = &drives_[dl - 0x80u];
    if (!d->image) d = nullptr;
  }

  uint64_t end = start;
  uint8_t status = disk_status::kOk;
  if (!d) {
    // An AT BIOS turns away a drive number beyond the drives it counted.
    status = ah == 0x08 ? disk_status::kDriveParameter : disk_status::kBadCommand;
  } else {
    switch (ah) {
      case 0x00:  // reset: the controller recalibrates, the heads go to cylinder 0
        end = d->model->Reset(start);
        break;
      case 0x01:  // status of the last request
        status = d->last_status;
        r.AL() = status;
        break;
      case 0x02:
      case 0x03:
        status = Transfer(m, *d, r, ah == 0x03, &end);
        break;
      case 0x05:
        status = Format(m, *d, r, &end);
        break;
      case 0x08: {
        const Profile& p = d->image->GetProfile();
        const int last = p.cylinders - 1;
        r.CH() = uint8_t(last & 0xFF);
        r.CL() = uint8_t((last >> 8 & 3) << 6 | (p.sectors & 0x3F));
        r.DH() = uint8_t(p.heads - 1);
        r.DL() = uint8_t(DrivesPresent());
        r.AL() = 0;
        break;
      }
      default:
        status = disk_status::kBadCommand;
        break;
    }
    if (ah != 0x01) d->last_status = status;
  }
  r.AH() = status;
  r.SetCarry(status != disk_status::kOk);
  m.SetBda8(kBdaDiskStatus, status);
  m.Elapse(end - start);

  if (m.Tracing()) {
    char line[256];
    std::snprintf(line, sizeof line,
                  "{\"t_us\":%llu,\"int\":\"13h\",\"ah\":%u,\"al\":%u,\"drive\":%u,\"cylinder\":%d,\"head\":%u,"
                  "\"sector\":%u,\"status\":%u,\"carry\":%s,\"duration_us\":%llu}",
                  (unsigned long long)(start / 1000), ah, al, dl, cylinder, dh, cl & 0x3Fu, status,
                  status ? "true" : "false", (unsigned long long)((end - start) / 1000));
    m.TraceLine(line);
  }
  if (observer_) observer_(DiskRequestSeen{dl, ah, al, status, cylinder, dh, cl & 0x3F, start, end});
  m.DiskRequestReturned();
}

uint8_t FixedDiskBios::Transfer(Machine& m, Drive& d, RegisterBlock& r, bool write, uint64_t* end) {
  const int count = r.AL();
  const FarPtr buffer{r.ES, r.BX};
  if (count == 0 || !m.Fits(buffer, uint32_t(count) * kSectorBytes)) {
    r.AL() = 0;
    return disk_status::kBadCommand;
  }
  const int cylinder = r.CH() | (r.CL() & 0xC0) << 2;
  d.model->Transfer(m.Now(), write, cylinder, r.DH(), r.CL() & 0x3F, count, *d.image, &transfer_);
  *end = transfer_.end_ns;
  uint8_t status = transfer_.status;
  DiskImage& image = *d.image;
  uint8_t* memory = m.Linear(buffer.Linear());

  // The sectors moved, grouped by physical track (a translated transfer may
  // touch two): one read or one write of the image per track, straight
  // between the caller's buffer and the file.
  int done = 0;
  const auto& places = transfer_.places;
  for (size_t first = 0; first < places.size();) {
    size_t last = first;
    positions_.clear();
    sectors_.clear();
    for (; last < places.size() && places[last].track == places[first].track; ++last) {
      positions_.push_back(places[last].position);
      sectors_.push_back(memory + last * kSectorBytes);
    }
    const uint32_t track = places[first].track;
    const int n = int(last - first);
    std::string error;
    const bool ok = write ? image.WritePositions(track, n, positions_.data(), sectors_.data(), &error)
                          : image.ReadPositions(track, n, positions_.data(), sectors_.data(), &error);
    if (!ok) {
      status = write ? disk_status::kWriteFault : disk_status::kUndefined;
      NoteHostError(error);
      break;
    }
    done = int(last);
    first = last;
  }
  r.AL() = uint8_t(done);
  return status;
}

uint8_t FixedDiskBios::Format(Machine& m, Drive& d, RegisterBlock& r, uint64_t* end) {
  const Profile& p = d.image->GetProfile();
  const FarPtr table{r.ES, r.BX};
  const bool uses_table = p.table_driven && !p.translating;
  if (uses_table && !m.Fits(table, 2u * unsigned(p.physical_sectors))) return disk_status::kBadCommand;
  const int cylinder = r.CH() | (r.CL() & 0xC0) << 2;
  DiskModel::FormatResult f =
      d.model->Format(m.Now(), cylinder, r.DH(), r.AL(), uses_table ? m.Linear(table.Linear()) : nullptr);
  *end = f.end_ns;
  if (f.status != disk_status::kOk) return f.status;
  std::string error;
  if (!d.image->WriteTrack(f.track, f.layout, nullptr, &error)) {
    NoteHostError(error);
    return disk_status::kWriteFault;
  }
  return disk_status::kOk;
}

}  // namespace pc
