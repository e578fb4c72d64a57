#include "pc/harddisk/foreign_file.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "pc/harddisk/emulation_file.h"
#include "pc/harddisk/geometry.h"

namespace pc {

namespace {

// The footer's fields are big-endian: the cookie at 0, the disk's current
// size at 48.
constexpr uint64_t kFooterBytes = 512;
constexpr size_t kCurrentSize = 48;

std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool EndsWithNoCase(const std::string& text, const std::string& tail) {
  if (text.size() < tail.size()) return false;
  for (size_t i = 0; i < tail.size(); ++i)
    if (std::tolower(uint8_t(text[text.size() - tail.size() + i])) != tail[i]) return false;
  return true;
}

}  // namespace

bool ReadVhdFooter(int fd, uint64_t file_bytes, uint64_t* disk_bytes) {
  *disk_bytes = 0;
  if (file_bytes < kFooterBytes) return false;
  uint8_t footer[kCurrentSize + 8];
  if (pread(fd, footer, sizeof footer, off_t(file_bytes - kFooterBytes)) != ssize_t(sizeof footer) ||
      std::memcmp(footer, "conectix", 8) != 0)
    return false;
  uint64_t size = 0;
  for (size_t i = 0; i < 8; ++i) size = size << 8 | footer[kCurrentSize + i];
  if (size % 512 == 0) *disk_bytes = size;
  return true;
}

std::string ShellWord(const std::string& text) {
  bool plain = !text.empty();
  bool control = false;
  for (unsigned char c : text) {
    plain &= std::isalnum(c) || std::strchr("/._-+:@%,=", c) != nullptr;
    control |= c < 0x20 || c == 0x7F;
  }
  if (plain) return text;
  std::string out;
  if (control) {
    // $'...' keeps the word on one line.
    out = "$'";
    for (unsigned char c : text) {
      if (c == '\'' || c == '\\') {
        out += '\\';
        out += char(c);
      } else if (c < 0x20 || c == 0x7F) {
        char escape[8];
        std::snprintf(escape, sizeof escape, "\\x%02x", c);
        out += escape;
      } else {
        out += char(c);
      }
    }
    return out + "'";
  }
  out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string CreateCommandFor(const std::string& image, const std::string& raw, uint64_t bytes) {
  const std::vector<RawSizeMatch> matches = RawSizeMatches(bytes);
  const std::string option = matches.empty() ? "--geometry C/H/S" : RawSizeOption(matches[0]);
  std::string command =
      "korvalin-disk create " + ShellWord(image) + " " + option + " --content raw:" + ShellWord(raw);
  std::string others;
  for (size_t i = 1; i < matches.size(); ++i)
    others += (i > 1 ? ", " : "") + RawSizeOption(matches[i]) + " for " + matches[i].chs;
  return others.empty() ? command : command + " (" + others + ")";
}

std::string NewImageNameFor(const std::string& source) {
  return BaseName(source) == "disk.img" ? "korvalin.img" : "disk.img";
}

std::string VhdAdvice(const std::string& vhd, uint64_t disk_bytes, const std::string& image) {
  const std::string stem = EndsWithNoCase(vhd, ".vhd") ? vhd.substr(0, vhd.size() - 4) : vhd;
  const std::string raw = BaseName(stem).empty() ? vhd + ".raw" : stem + ".raw";
  std::string advice = "it is a VHD: convert it to a flat image first, then make a KORVALIN image of that: qemu-img "
                       "convert -f vpc -O raw " +
                       ShellWord(vhd) + " " + ShellWord(raw) + " && " + CreateCommandFor(image, raw, disk_bytes);
  const std::vector<RawSizeMatch> matches = RawSizeMatches(disk_bytes);
  if (disk_bytes == 0)
    advice += ", giving the drive's geometry";
  else if (matches.empty())
    advice += ", giving the drive's geometry (C x H x S x 512 = " + std::to_string(disk_bytes) + " bytes)";
  return advice;
}

std::string ForeignFileAdvice(const std::string& path, int fd, uint64_t file_bytes, const std::string& image) {
  uint64_t disk_bytes = 0;
  if (StartsLikeEmulationFile(fd))
    return "; it is an emulation file of the MFM reader/emulator board: make a KORVALIN image of it with "
           "korvalin-disk create " + ShellWord(image) + " --content emulation:" + ShellWord(path);
  if (ReadVhdFooter(fd, file_bytes, &disk_bytes)) return "; " + VhdAdvice(path, disk_bytes, image);
  if (file_bytes == 0 || file_bytes % 512 != 0) return "";
  const std::vector<RawSizeMatch> matches = RawSizeMatches(file_bytes);
  const std::string command = CreateCommandFor(image, path, file_bytes);
  if (matches.empty())
    return "; if it is a flat disk image of a PC emulator, make a KORVALIN image of it with " + command +
           ", giving the drive's geometry (C x H x S x 512 = " + std::to_string(file_bytes) + " bytes)";
  return "; if it is a flat disk image of a PC emulator, its " + std::to_string(file_bytes) + " bytes are " +
         RawSizeMatchesText(matches) + ": make a KORVALIN image of it with " + command;
}

}  // namespace pc
