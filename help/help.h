// The help viewer "LEAFMARK: V 1.7" and the F6 help menu.
#pragma once
#include <string_view>

// The one entry to the viewer, with a topic key or a typed term (never empty).
// Returns with LastKey 0, no key waiting, and screen, cursor and text
// attribute as before.
void ShowHelp(std::string_view term);
void HelpViewer(std::string_view term);
void HelpMenu();

#include "help/help_keys.h"
extern const HelpKeyTable HelpMenuHelp;
