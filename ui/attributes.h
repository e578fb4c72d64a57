// The screen attributes of the program, named by what they show. A PC text
// attribute holds the foreground colour in bits 0-3, the background in bits
// 4-6 and blink in bit 7; of the sixteen colours, 7 is (light) grey, 8 dark
// grey and 15 white.
#pragma once
#include <cstdint>

constexpr uint8_t kBlackOnBlack = 0x00;            // nothing shows: a row hidden
constexpr uint8_t kGrey = 0x07;                    // the DOS screen's own text; rows set back
constexpr uint8_t kLightBlue = 0x09;               // the dedication; main topics in the help
constexpr uint8_t kWhite = 0x0F;                   // the program's text, frames and fields
constexpr uint8_t kBlackOnBlue = 0x10;             // the help's key names
constexpr uint8_t kBlackOnGrey = 0x70;             // the help's bars and boxes
constexpr uint8_t kDarkGreyOnGrey = 0x78;          // boxes, titles and lit labels
constexpr uint8_t kBlinkingBlue = 0x81;            // the help's waiting label
constexpr uint8_t kBlinkingLightBlue = 0x89;       // "required!" on the main screen
constexpr uint8_t kBlinkingLightGreen = 0x8A;      // the help's search status
constexpr uint8_t kBlinkingWhite = 0x8F;           // banners and news that must be seen
constexpr uint8_t kBlinkingDarkGreyOnGrey = 0xF8;  // a lit label or title that blinks
