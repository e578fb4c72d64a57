// The interleave selection dialog and the whole-disk adjustment run.
#pragma once
#include <cstdint>
#include <string_view>

#include "help/help_keys.h"

void SelectInterleave();
void StartAdjustment();
bool ConfirmAdjustment();  // true: the run must not start
void AdjustTracks();
void AdjustStep(uint16_t track);
bool AdjustBreakDialog();  // true: the user breaks off

extern const HelpKeyTable SelectionHelp;
extern const HelpKeyTable ConfirmationHelp;
extern const HelpKeyTable AdjustBreakHelp;

// The selection dialog's reading of a typed number: leading blanks, an
// optional sign, decimal digits or "$" and hexadecimal digits, nothing else,
// within the signed 32-bit range. False when the text is no such number.
bool ConvertWholeNumber(std::string_view text, int32_t& value);

// ShowHelp with the topic that `table` gives for LastKey, if it names one.
void ShowKeyHelp(const HelpKeyTable& table);
