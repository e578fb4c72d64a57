// RunState: the one global record of a run. Every part of the program reads
// and writes its fields directly; nothing of it is saved, and every start
// begins from the same start-up values.
#pragma once
#include <cstdint>
#include <string>

struct DiskGeometry {
  uint16_t Cylinders = 0;
  uint8_t SectorsPerTrack = 0;
  uint8_t Heads = 0;
  uint16_t TotalTracks = 0;
};

struct RunStateRecord {
  uint8_t DriveIndex = 1;  // BIOS drive = DriveIndex + 7Fh
  DiskGeometry Geometry;
  uint16_t CountTrack = 0;  // TotalTracks - 100: centre of the format test's window
  uint16_t TestTrack = 0;   // TotalTracks - 50: centre of the analysis's test area
  uint16_t GraphDivisor = 4;
  uint8_t FormatTestDone = 0;
  uint16_t PhysicalSectors = 0;
  uint8_t FormatType = 0;
  uint16_t AdjustStartTrack = 0;
  int32_t WindowCentre = 0;
  uint8_t OptimiseChain = 0;
  uint16_t StartIndex = 0, TestIndex = 0, EndIndex = 0;
  // entries 1..16; 9999: not measured (also before the program's start-up
  // has run, as in an identification request)
  uint16_t TimingTable[17] = {9999, 9999, 9999, 9999, 9999, 9999, 9999, 9999, 9999,
                              9999, 9999, 9999, 9999, 9999, 9999, 9999, 9999};
  std::string EntryText;
  uint8_t AnalysisDone = 0;
  uint8_t BestInterleave = 255;
  uint8_t CurrentInterleave = 0;
  int32_t TypedInterleave = 0;
  uint8_t WorkInterleave = 0;
  uint8_t BreakStage = 0;
  uint8_t GraphScreenBuilt = 0;
  uint8_t SeriesDone = 0;
  uint8_t NextSeriesInterleave = 1;
  uint16_t SpeedPercent = 0;
  uint8_t AdjustStatus = 0;  // 0 nothing, 1 adjusted, 2 adjustment interrupted
};

extern RunStateRecord RunState;

constexpr uint16_t kNotMeasured = 9999;
constexpr double kVersion = 1.5;
