// A file that is no KORVALIN disk image but a disk all the same: the flat
// image of a PC emulator (Bochs, QEMU raw, PCem and 86Box .img), a VHD
// (Virtual PC, 86Box, PCem), which ends in a 512-byte footer, or an
// emulation file of the MFM reader/emulator board. The line that refuses
// such a file names the commands that make a KORVALIN image of it.
#pragma once
#include <cstdint>
#include <string>

namespace pc {

// Whether the open file ends in a VHD footer ("conectix"); its disk's size
// in *disk_bytes (0 when the footer gives none that is whole sectors).
bool ReadVhdFooter(int fd, uint64_t file_bytes, uint64_t* disk_bytes);

// `text` as one word for a shell: as it stands when it holds nothing a shell
// reads specially, else quoted.
std::string ShellWord(const std::string& text);

// The command that makes the image `image` of the raw image `raw` of
// `bytes`: the first drive type or geometry of that size, the others
// after it in brackets, or --geometry C/H/S when no drive type and no
// profile has the size.
std::string CreateCommandFor(const std::string& image, const std::string& raw, uint64_t bytes);

// For a VHD `vhd` of a disk of `disk_bytes`: "it is a VHD: ..." with the
// qemu-img conversion and the create command of its flat image.
std::string VhdAdvice(const std::string& vhd, uint64_t disk_bytes, const std::string& image);

// The rest of the line that refuses the open file `path` of `file_bytes`
// as no KORVALIN disk image, beginning "; ": what it may be and the next
// commands, the new image named `image`; empty for a file of no whole
// sectors, which is no disk image at all.
std::string ForeignFileAdvice(const std::string& path, int fd, uint64_t file_bytes, const std::string& image);

// The name of a new image made of `source`: disk.img, or korvalin.img when
// the source itself is called disk.img.
std::string NewImageNameFor(const std::string& source);

}  // namespace pc
