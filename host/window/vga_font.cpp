// PSF fonts, version 1 (magic 36 04) and 2 (magic 72 B5 4A 86), as gzip
// files the way Debian installs them; zlib reads plain files too.
#include "host/window/vga_font.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

#include "pc/cp437.h"

#ifndef KORVALIN_VGA_FONT
#define KORVALIN_VGA_FONT "/usr/share/consolefonts/default8x16.psf.gz"
#endif

namespace host {

namespace {

// The most a font file may hold: 512 glyphs of 32 bytes and a generous table.
constexpr size_t kMaxFontBytes = 1 << 20;

bool ReadWhole(const std::string& path, std::vector<uint8_t>* out, std::string* error) {
  gzFile f = gzopen(path.c_str(), "rb");
  if (!f) {
    *error = "cannot read the VGA font " + path;
    return false;
  }
  uint8_t buf[8192];
  int n;
  while ((n = gzread(f, buf, sizeof buf)) > 0) {
    out->insert(out->end(), buf, buf + n);
    if (out->size() > kMaxFontBytes) break;
  }
  gzclose(f);
  if (n < 0 || out->size() > kMaxFontBytes) {
    *error = "the VGA font " + path + " cannot be read as a PSF font";
    return false;
  }
  return true;
}

uint32_t Le32(const std::vector<uint8_t>& d, size_t at) {
  return uint32_t(d[at]) | uint32_t(d[at + 1]) << 8 | uint32_t(d[at + 2]) << 16 | uint32_t(d[at + 3]) << 24;
}

}  // namespace

std::string VgaFontPath() {
  const char* env = std::getenv("KORVALIN_FONT");
  return env && *env ? env : KORVALIN_VGA_FONT;
}

bool LoadVgaFont(const std::string& path, VgaFont* font, std::string* error) {
  std::vector<uint8_t> d;
  if (!ReadWhole(path, &d, error)) return false;
  const std::string bad = "the VGA font " + path;
  size_t glyph_start = 0, count = 0, bytes_per_glyph = 0, height = 0, width = 8;
  bool has_table = false, psf2 = false;
  if (d.size() >= 4 && d[0] == 0x36 && d[1] == 0x04) {
    glyph_start = 4;
    count = (d[2] & 1) ? 512 : 256;
    has_table = (d[2] & 6) != 0;
    bytes_per_glyph = height = d[3];
  } else if (d.size() >= 32 && Le32(d, 0) == 0x864AB572) {
    psf2 = true;
    glyph_start = Le32(d, 8);
    has_table = (Le32(d, 12) & 1) != 0;
    count = Le32(d, 16);
    bytes_per_glyph = Le32(d, 20);
    height = Le32(d, 24);
    width = Le32(d, 28);
  } else {
    *error = bad + " is no PSF font";
    return false;
  }
  if (width != 8 || height != 16 || bytes_per_glyph != 16 || count < 256 || count > 512) {
    *error = bad + " has no 8 x 16 glyphs for 256 characters";
    return false;
  }
  size_t table_start = glyph_start + count * bytes_per_glyph;
  if (glyph_start < 4 || table_start > d.size()) {
    *error = bad + " is cut short";
    return false;
  }

  // Which glyph draws each Unicode character (single characters only;
  // sequences of combining characters do not occur on the PC's screen).
  std::map<char32_t, size_t> glyph_of;
  if (has_table) {
    size_t at = table_start;
    for (size_t g = 0; g < count && at < d.size(); ++g) {
      bool in_sequence = false;
      if (!psf2) {
        for (; at + 1 < d.size(); at += 2) {
          uint16_t u = uint16_t(d[at] | d[at + 1] << 8);
          if (u == 0xFFFF) { at += 2; break; }
          if (u == 0xFFFE) in_sequence = true;
          else if (!in_sequence) glyph_of.emplace(u, g);
        }
      } else {
        while (at < d.size() && d[at] != 0xFF) {
          if (d[at] == 0xFE) { in_sequence = true; ++at; continue; }
          size_t len = (d[at] >> 5) == 6 ? 2 : (d[at] >> 4) == 14 ? 3 : (d[at] >> 3) == 30 ? 4 : 1;
          if (at + len > d.size()) break;
          std::vector<char32_t> cps = pc::DecodeUtf8(std::string_view(reinterpret_cast<const char*>(&d[at]), len));
          if (!in_sequence && cps.size() == 1) glyph_of.emplace(cps[0], g);
          at += len;
        }
        ++at;
      }
    }
  }
  for (int code = 0; code < 256; ++code) {
    size_t g = size_t(code);
    if (has_table && code != 0) {
      char32_t u = pc::Cp437ToUnicode(uint8_t(code));
      auto it = glyph_of.find(u);
      if (it == glyph_of.end()) {
        char line[160];
        std::snprintf(line, sizeof line, " has no glyph for U+%04X (code page 437 character %02Xh)", unsigned(u), code);
        *error = bad + line;
        return false;
      }
      g = it->second;
    }
    for (int y = 0; y < 16; ++y) font->glyphs[size_t(code)][size_t(y)] = d[glyph_start + g * 16 + size_t(y)];
  }
  return true;
}

}  // namespace host
