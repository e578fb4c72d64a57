// Test helpers around interrupt 13h: a log of every request the program makes
// (with an optional fault that answers a request in place of the disk), a
// stand-in BIOS that only knows function 08h, for geometries no profile has,
// and the disk's logical data as `korvalin-disk export` gives it.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pc/machine.h"
#include "pc/registers.h"

struct LoggedRequest {
  RegisterBlock in;
  RegisterBlock out;
  uint8_t Function() const { return in.AH(); }
  uint16_t Cylinder() const { return uint16_t(in.CH() + (in.CL() >> 6) * 256); }
  uint8_t Head() const { return in.DH(); }
  uint8_t Sector() const { return in.CL() & 0x3F; }
  bool Failed() const { return out.Carry() || out.AH() != 0; }
};

// Wraps whatever vector 13h holds. `fault` may answer a request itself (set
// carry, AH and AL, return true); otherwise the request goes on to the disk.
class RequestLog {
 public:
  using Fault = std::function<bool(RegisterBlock&)>;
  explicit RequestLog(pc::Machine& m, Fault fault = nullptr) : fault_(std::move(fault)) {
    InterruptHandler disk = m.Vector(0x13);
    m.Vector(0x13) = [this, disk](RegisterBlock& r) {
      LoggedRequest entry{r, {}};
      if (!(fault_ && fault_(r)) && disk) disk(r);
      entry.out = r;
      requests.push_back(entry);
    };
  }
  void SetFault(Fault fault) { fault_ = std::move(fault); }
  std::vector<LoggedRequest> requests;

  std::vector<LoggedRequest> Of(uint8_t function) const {
    std::vector<LoggedRequest> found;
    for (const auto& r : requests)
      if (r.Function() == function) found.push_back(r);
    return found;
  }

 private:
  Fault fault_;
};

inline void FailRequest(RegisterBlock& r, uint8_t status, uint8_t done = 0) {
  r.AH() = status;
  r.AL() = done;
  r.SetCarry(true);
}

// A BIOS that answers function 08h with the given registers and nothing else.
inline void FakeDriveParameters(pc::Machine& m, uint8_t ch, uint8_t cl, uint8_t dh, uint8_t drives = 1) {
  m.Vector(0x13) = [=](RegisterBlock& r) {
    if (r.AH() != 0x08) {
      FailRequest(r, 0x01);
      return;
    }
    r.CH() = ch;
    r.CL() = cl;
    r.DH() = dh;
    r.DL() = drives;
    r.AH() = 0;
    r.SetCarry(false);
  };
}

// The whole disk's logical data, through the image tool.
inline std::string ExportedData(const std::string& image) {
  const std::string raw = image + ".raw";
  const std::string command = std::string(KORVALIN_BIN_DIR) + "/korvalin-disk export '" + image + "' '" + raw + "'";
  if (std::system(command.c_str()) != 0) return "export failed: " + command;
  std::ifstream in(raw, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Two exports compared; a difference is named by its logical sector.
inline ::testing::AssertionResult SameData(const std::string& before, const std::string& after) {
  if (before.size() != after.size())
    return ::testing::AssertionFailure() << "sizes " << before.size() << " and " << after.size();
  for (size_t i = 0; i < before.size(); ++i)
    if (before[i] != after[i]) return ::testing::AssertionFailure() << "logical sector " << i / 512 << " differs";
  return ::testing::AssertionSuccess();
}
