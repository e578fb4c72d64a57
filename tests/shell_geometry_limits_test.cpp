// The disk tool promises that the program takes every geometry it lets a
// user create, and the format class it records is the one the program's
// format test will find: both are checked against the program's own rules.
#include <gtest/gtest.h>

#include "analysis/format_analysis.h"
#include "pc/harddisk/geometry.h"
#include "shell/shell.h"

namespace {

TEST(GeometryLimits, TheDiskToolTakesExactlyTheGeometriesTheProgramHandles) {
  const int cylinders[] = {1, 2, 38, 50, 51, 52, 153, 306, 615, 1000, 1023, 1024};
  const int heads[] = {1, 2, 3, 4, 16, 31, 32, 45, 46, 128, 255};
  const int sectors[] = {1, 17, 26, 40};
  for (int c : cylinders)
    for (int h : heads)
      for (int s : sectors) {
        DiskGeometry g;
        g.Cylinders = uint16_t(c);
        g.Heads = uint8_t(h);
        g.SectorsPerTrack = uint8_t(s);
        g.TotalTracks = uint16_t(c * h);
        std::string why;
        EXPECT_EQ(pc::GeometryIsHandled(c, h, s, &why), DriveRefusal(false, 0, 1, 1, g).empty())
            << c << "/" << h << "/" << s << ": " << why << " | " << DriveRefusal(false, 0, 1, 1, g);
      }
}

TEST(GeometryLimits, TheRecordedFormatClassIsTheOneTheFormatTestFinds) {
  for (int s = 1; s <= 40; ++s)
    for (int p = 1; p <= 63; ++p) {
      const uint8_t program = SectorFormatClass(uint8_t(s), uint16_t(p));
      EXPECT_EQ(pc::FormatClassOf(s, p), program == 255 ? 0 : program) << s << " " << p;
    }
}

}  // namespace
