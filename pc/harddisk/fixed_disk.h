// The fixed-disk service of the emulated PC/AT BIOS, interrupt 13h for drives
// 80h and 81h: 00h reset, 01h status of the last request, 02h read, 03h write,
// 05h format, 08h drive parameters. Each request takes the emulated time the
// disk model gives it, is in the image file when it returns, goes to the
// trace, and counts for --power-fail-after.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pc/harddisk/disk_image.h"
#include "pc/harddisk/disk_model.h"
#include "pc/registers.h"

namespace pc {

class Machine;

// One request as it happened: for a watcher of the host's (the report).
struct DiskRequestSeen {
  uint8_t drive = 0, ah = 0, al = 0, status = 0;
  int cylinder = 0, head = 0, sector = 0;
  uint64_t start_ns = 0, end_ns = 0;
};

class FixedDiskBios {
 public:
  FixedDiskBios();
  ~FixedDiskBios();
  FixedDiskBios(const FixedDiskBios&) = delete;
  FixedDiskBios& operator=(const FixedDiskBios&) = delete;

  // drive 0 is BIOS drive 80h, 1 is 81h. Attach before Install, which
  // counts the drives into the BIOS data area (0040:0075).
  void Attach(int drive, std::unique_ptr<DiskImage> image);
  // Points vector 13h at this service; the service must outlive the machine's use of it.
  void Install(Machine& m);
  // One interrupt 13h request.
  void Service(Machine& m, RegisterBlock& r);

  DiskImage* Image(int drive) const;
  // Why the image file itself failed ("cannot write c.img: No space left on
  // device"), each reason once: the DOS program only sees the BIOS status.
  const std::vector<std::string>& HostErrors() const { return host_errors_; }
  int DrivesPresent() const;
  // Called after every request; costs the emulated clock nothing.
  void SetObserver(std::function<void(const DiskRequestSeen&)> observer) { observer_ = std::move(observer); }

 private:
  struct Drive {
    std::unique_ptr<DiskImage> image;
    std::unique_ptr<DiskModel> model;
    uint8_t last_status = 0;
  };
  uint8_t Transfer(Machine& m, Drive& d, RegisterBlock& r, bool write, uint64_t* end);
  uint8_t Format(Machine& m, Drive& d, RegisterBlock& r, uint64_t* end);
  void NoteHostError(const std::string& error);

  std::array<Drive, 2> drives_;
  DiskModel::TransferResult transfer_;
  std::vector<int> positions_;       // of one physical track's sectors in a transfer
  std::vector<uint8_t*> sectors_;    // where each of them is in memory
  std::vector<std::string> host_errors_;
  std::function<void(const DiskRequestSeen&)> observer_;
};

}  // namespace pc
