// The format test on the count track and the sector-format classification.
#pragma once
#include <cstdint>

void RunFormatAnalysis();
// Start-up: the test's 2000-byte buffer, from the program's data.
void TakeFormatTestBuffer();
void ClassifySectorFormat();
void ComputeAdjustStartTrack();
// The class (1..5) for S logical and P counted sectors per track; 255: none.
uint8_t SectorFormatClass(uint8_t sectors_per_track, uint16_t physical_sectors);
