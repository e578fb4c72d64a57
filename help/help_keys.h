// The help topics that a dialog asks for on its function keys. Each dialog
// keeps its own table; the viewer's tests check every key against ZEB.HLP.
#pragma once
#include <cstdint>

struct HelpKey {
  uint8_t Key;        // LastKey code
  const char* Topic;  // the topic key asked for; "?" is the overview
};

struct HelpKeyTable {
  const HelpKey* Keys;
  int Count;
};
