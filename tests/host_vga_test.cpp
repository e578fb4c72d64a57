// The VGA text mode's picture: the console font put into code page 437 order,
// cells drawn in the attribute's colours with the ninth column and blink,
// the monochrome renderings, the cursor shapes and the PNG file.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstdlib>
#include <fstream>

#include "host/window/png.h"
#include "host/window/vga_font.h"
#include "host/window/vga_render.h"
#include "pc/cp437.h"
#include "tests/support/temp_folder.h"

namespace {

const host::VgaFont& InstalledFont() {
  static host::VgaFont font;
  static bool loaded = [] {
    std::string error;
    bool ok = host::LoadVgaFont(host::VgaFontPath(), &font, &error);
    EXPECT_TRUE(ok) << error;
    return ok;
  }();
  (void)loaded;
  return font;
}

void Put16(std::string& s, uint16_t v) {
  s += char(v & 0xFF);
  s += char(v >> 8);
}

// A PSF 1 font whose glyph g is sixteen bytes of g, and whose Unicode table
// says glyph g draws code page 437 character 255 - g (but `missing`).
std::string ReversedPsf1(int missing = -1) {
  std::string s = {0x36, 0x04, 0x02, 0x10};
  for (int g = 0; g < 256; ++g) s += std::string(16, char(g));
  for (int g = 0; g < 256; ++g) {
    int code = 255 - g;
    if (code != missing) Put16(s, uint16_t(pc::Cp437ToUnicode(uint8_t(code))));
    Put16(s, 0xFFFF);
  }
  return s;
}

void WriteGzip(const std::string& path, const std::string& bytes) {
  gzFile f = gzopen(path.c_str(), "wb");
  gzwrite(f, bytes.data(), unsigned(bytes.size()));
  gzclose(f);
}

TEST(VgaFont, TheInstalledFontDrawsTheLineAndBlockCharacters) {
  const host::VgaFont& f = InstalledFont();
  for (int y = 0; y < 16; ++y) {
    EXPECT_EQ(f.glyphs[0xDB][size_t(y)], 0xFF) << "full block, line " << y;
    EXPECT_EQ(f.glyphs[0xDC][size_t(y)], y >= 7 ? 0xFF : 0x00) << "lower half block (the VGA's from line 7), line " << y;
    EXPECT_EQ(f.glyphs[0xDD][size_t(y)], 0xF0) << "left half block, line " << y;
    EXPECT_EQ(f.glyphs[0x20][size_t(y)], 0x00) << "blank, line " << y;
  }
  EXPECT_NE(f.glyphs[0xB2], f.glyphs[0xB1]);  // dark and medium shade differ
  EXPECT_NE(f.glyphs['A'], f.glyphs['B']);
}

TEST(VgaFont, GlyphsAreOrderedByTheUnicodeTable) {
  TempFolder dir("korvalin-vga");
  WriteGzip(dir.File("rev.psf.gz"), ReversedPsf1());
  host::VgaFont f;
  std::string error;
  ASSERT_TRUE(host::LoadVgaFont(dir.File("rev.psf.gz"), &f, &error)) << error;
  for (int code : {1, 0x41, 0xB2, 0xC4, 0xDB, 0xFF}) EXPECT_EQ(f.glyphs[size_t(code)][0], 255 - code) << code;
}

TEST(VgaFont, UnusableFilesAreRefusedInOneLine) {
  TempFolder dir("korvalin-vga");
  WriteGzip(dir.File("lacks.psf.gz"), ReversedPsf1(0xB2));
  WriteGzip(dir.File("short.psf.gz"), ReversedPsf1().substr(0, 2000));
  WriteGzip(dir.File("text.psf.gz"), "not a font at all\n");
  std::string wide = ReversedPsf1();
  wide[3] = 14;  // 8 x 14 glyphs
  WriteGzip(dir.File("wide.psf.gz"), wide);
  struct Case {
    std::string file, says;
  } cases[] = {
      {"missing.psf.gz", "cannot read the VGA font"},
      {"lacks.psf.gz", "no glyph for U+2593 (code page 437 character B2h)"},
      {"short.psf.gz", "cut short"},
      {"text.psf.gz", "is no PSF font"},
      {"wide.psf.gz", "8 x 16"},
  };
  for (const Case& c : cases) {
    host::VgaFont f;
    std::string error;
    EXPECT_FALSE(host::LoadVgaFont(dir.File(c.file), &f, &error)) << c.file;
    EXPECT_NE(error.find(c.says), std::string::npos) << c.file << ": " << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  }
}

host::ScreenSnapshot OneCell(uint8_t ch, uint8_t attr, bool mono = false) {
  host::ScreenSnapshot s;
  s.video_mode = mono ? 7 : 3;
  s.cells[2 * 81] = ch;  // column 1, row 1 (0-based)
  s.cells[2 * 81 + 1] = attr;
  s.cursor_start = 8;  // hidden
  s.cursor_end = 0;
  return s;
}

struct CellCase {
  uint8_t ch, attr;
  bool mono, blink_on;
  uint8_t fg, bg;         // palette indices the cell must show
  bool glyph_shown;       // false: every pixel in bg
  bool ninth_repeats;     // the ninth column repeats the eighth
  bool underline;         // line 14 lit whole
};

TEST(VgaRender, CellsShowTheGlyphInTheAttributesColours) {
  const host::VgaFont& font = InstalledFont();
  const CellCase cases[] = {
      {'A', 0x1E, false, true, 14, 1, true, false, false},     // yellow on blue
      {0xC4, 0x78, false, true, 8, 7, true, true, false},      // ─ joins the next cell
      {0xDB, 0x0F, false, true, 15, 0, true, true, false},     // █ joins too
      {0xDF, 0x4A, false, true, 10, 4, true, true, false},     // last of the line codes
      {0xB3, 0x0F, false, true, 15, 0, true, false, false},    // │ below C0h: blank ninth
      {0xE0, 0x0F, false, true, 15, 0, true, false, false},    // α above DFh: blank ninth
      {'M', 0x8F, false, true, 15, 0, true, false, false},     // blinking, phase on
      {'M', 0x8F, false, false, 15, 0, false, false, false},   // blinking, phase off
      {'M', 0xF8, false, true, 8, 7, true, false, false},      // blink bit is no bright background
      {'M', 0x07, true, true, 7, 0, true, false, false},       // mono normal
      {'M', 0x0F, true, true, 15, 0, true, false, false},      // mono bright
      {'M', 0x01, true, true, 7, 0, true, false, true},        // mono underline
      {'M', 0x09, true, true, 15, 0, true, false, true},       // mono bright underline
      {'M', 0x70, true, true, 0, 7, true, false, false},       // mono reverse
      {'M', 0x00, true, true, 0, 0, true, false, false},       // mono invisible
      {'M', 0x87, true, false, 7, 0, false, false, false},     // mono blinking, phase off
      {0xC4, 0x07, true, true, 7, 0, true, true, false},       // mono line drawing
  };
  for (const CellCase& c : cases) {
    host::VgaPicture p;
    host::ScreenSnapshot s = OneCell(c.ch, c.attr, c.mono);
    s.blink = host::BlinkPhase{c.blink_on, true};
    host::RenderScreen(font, s, &p);
    SCOPED_TRACE(::testing::Message() << "char " << int(c.ch) << " attr " << int(c.attr) << (c.mono ? " mono" : "")
                                      << (c.blink_on ? "" : " blink off"));
    for (int y = 0; y < 16; ++y) {
      unsigned bits = c.glyph_shown ? font.glyphs[c.ch][size_t(y)] : 0;
      unsigned ninth = c.ninth_repeats ? (bits & 1) : 0;
      if (c.underline && y == 14) bits = 0xFF, ninth = 1;
      for (int x = 0; x < 9; ++x) {
        bool lit = x < 8 ? (bits >> (7 - x)) & 1 : ninth;
        ASSERT_EQ(p.At(9 + x, 16 + y), lit ? c.fg : c.bg) << "x " << x << " y " << y;
      }
    }
    EXPECT_EQ(p.At(8, 16), 0);   // the neighbours stay black
    EXPECT_EQ(p.At(18, 16), 0);
  }
}

TEST(VgaRender, TheCursorTakesItsShapeInTheForegroundColour) {
  const host::VgaFont& font = InstalledFont();
  struct Case {
    bool mono;
    uint8_t start, end;
    int first, last;  // -1: no cursor
  } cases[] = {
      {false, 7, 7, 14, 14},   // thin line (overwrite)
      {false, 6, 7, 13, 14},   // DOS's own cursor
      {false, 0, 7, 0, 15},    // block (insert)
      {false, 8, 0, -1, -1},   // hidden
      {false, 0x20, 7, -1, -1},
      {true, 11, 12, 13, 14},
      {true, 0, 13, 0, 15},
      {true, 14, 0, -1, -1},
  };
  for (const Case& c : cases) {
    host::ScreenSnapshot s = OneCell(' ', 0x1C, c.mono);
    s.cursor_column = 1;
    s.cursor_row = 1;
    s.cursor_start = c.start;
    s.cursor_end = c.end;
    host::VgaPicture p;
    host::RenderScreen(font, s, &p);
    const uint8_t ink = c.mono ? 15 : 12, paper = c.mono ? 0 : 1;  // mono: bright, no background
    for (int y = 0; y < 16; ++y) {
      const bool lit = y >= c.first && y <= c.last;
      for (int x = 0; x < 9; ++x)
        ASSERT_EQ(p.At(9 + x, 16 + y), lit ? ink : paper)
            << (c.mono ? "mono " : "") << int(c.start) << "-" << int(c.end) << " line " << y;
    }
    s.blink.cursor_on = false;
    host::RenderScreen(font, s, &p);
    EXPECT_EQ(p.At(9, 16 + 14), paper) << "the cursor's off phase";
  }
}

TEST(VgaPng, ThePictureComesBackFromTheFile) {
  host::VgaPicture p;
  for (size_t i = 0; i < p.pixels.size(); ++i) p.pixels[i] = uint8_t((i * 7 + i / 720) % 16);
  const std::string png = host::EncodePng(p);
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_memory(&image, png.data(), png.size()));
  ASSERT_EQ(image.width, 720u);
  ASSERT_EQ(image.height, 400u);
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
  for (size_t i = 0; i < p.pixels.size(); i += 97) {
    uint32_t c = host::kVgaPalette[p.pixels[i]];
    ASSERT_EQ(rgb[3 * i], c >> 16) << i;
    ASSERT_EQ(rgb[3 * i + 1], (c >> 8) & 0xFF) << i;
    ASSERT_EQ(rgb[3 * i + 2], c & 0xFF) << i;
  }
}

}  // namespace
