// The idle and timer task tables and the clock. Each table has 112 slots in
// three heap arrays: the task's address and two 16-bit counts (reload and
// current). A sweep goes on from the slot after the last one served to the
// last active slot, counting each slot down and running its task when the
// count runs out. The idle table is swept by the input reader while it waits
// for a key, the timer table from interrupt 8 while the clock is on.
#include <cstring>
#include <string>
#include <vector>

#include "pc/bios_data_area.h"
#include "pc/console.h"
#include "ui/attributes.h"
#include "ui/veska.h"

TaskProc IdleProcedure = nullptr;
InterruptHandler KeptTimerVector;
uint16_t BlankDelayTicks = 0;
uint8_t BlankDelayDigits = 0;

namespace {

constexpr uint16_t kIdleCount = 32000;
constexpr int kClockSlot = 1;

// A slot's task address: on DOS a far pointer to the procedure, here the
// procedure's number in the list of procedures the tables have been given.
std::vector<TaskProc>& KnownTasks() {
  static std::vector<TaskProc> known{NoTask};
  return known;
}

uint32_t TaskAddress(TaskProc task) {
  std::vector<TaskProc>& known = KnownTasks();
  for (size_t i = 0; i < known.size(); ++i)
    if (known[i] == task) return uint32_t(i);
  known.push_back(task);
  return uint32_t(known.size() - 1);
}

TaskProc TaskAt(uint32_t address) {
  const std::vector<TaskProc>& known = KnownTasks();
  return address < known.size() ? known[address] : NoTask;
}

struct TaskTable {
  FarPtr Tasks;    // 112 addresses of 4 bytes
  FarPtr Reload;   // 112 counts
  FarPtr Current;  // 112 counts
  uint8_t Active = 8;
  uint16_t Index = 0;
};

TaskTable IdleTable;
TaskTable TimerTable;

uint8_t* Slot(FarPtr array, int slot, int size) { return MemPointer(array) + (slot - 1) * size; }

uint16_t GetCount(FarPtr array, int slot) {
  const uint8_t* p = Slot(array, slot, 2);
  return uint16_t(p[0] | p[1] << 8);
}

void PutCount(FarPtr array, int slot, uint16_t value) {
  uint8_t* p = Slot(array, slot, 2);
  p[0] = uint8_t(value);
  p[1] = uint8_t(value >> 8);
}

TaskProc GetTask(const TaskTable& t, int slot) {
  uint32_t address;
  std::memcpy(&address, Slot(t.Tasks, slot, 4), 4);
  return TaskAt(address);
}

void PutTask(TaskTable& t, int slot, TaskProc task, uint16_t count) {
  if (slot < 1 || slot > kTaskSlots || t.Tasks.IsNil()) return;
  uint32_t address = TaskAddress(task ? task : NoTask);
  std::memcpy(Slot(t.Tasks, slot, 4), &address, 4);
  PutCount(t.Reload, slot, count);
  PutCount(t.Current, slot, count);
}

void BuildTable(TaskTable& t) {
  t.Tasks = GetMem(4 * kTaskSlots);
  t.Reload = GetMem(2 * kTaskSlots);
  t.Current = GetMem(2 * kTaskSlots);
  for (int slot = 1; slot <= kTaskSlots; ++slot) PutTask(t, slot, NoTask, kIdleCount);
  t.Active = 8;
  t.Index = 0;
}

// A task runs with the cursor shape of the latest input line's start and
// gets the foreground's shape and position back afterwards. When the timer
// interrupt arrives while the foreground is inside the video service, the
// shape is left alone: the service must not be entered a second time.
void RunWrapped(TaskProc task) {
  bool shape = !InVideoService;
  uint8_t start = 0, end = 0;
  if (shape) {
    GetCursorShape(start, end);
    SetCursorShape(InputStartShape.Start, InputStartShape.End);
  }
  int column = CursorColumn();
  int row = CursorRow();
  task();
  if (shape) SetCursorShape(start, end);
  MoveCursor(column, row);
}

// One sweep, from the slot after the last one served to the last active slot.
// The idle sweep also stops as soon as a key waits.
void Sweep(TaskTable& t, bool stop_at_key) {
  if (t.Active == 0 || t.Tasks.IsNil()) return;
  for (;;) {
    t.Index = uint16_t(t.Index + 1);
    if (t.Index > t.Active) t.Index = 1;
    uint16_t count = uint16_t(GetCount(t.Current, t.Index) - 1);
    PutCount(t.Current, t.Index, count);
    if (count == 0) {
      RunWrapped(GetTask(t, t.Index));
      PutCount(t.Current, t.Index, GetCount(t.Reload, t.Index));
    }
    if (t.Index >= t.Active) return;
    if (stop_at_key && KeyWaiting()) return;
  }
}

uint8_t ActiveCount(int n) { return uint8_t(n < 0 ? 0 : n > kTaskSlots ? kTaskSlots : n); }

bool TimerRunnerInstalled = false;
bool ClockFlag = false;
int ClockColumn = 1, ClockRow = 1;
uint8_t ClockAttribute = kDarkGreyOnGrey;

bool Blanked = false;
bool BlankAllowed = false;
int BlankColumn = 76, BlankRow = 25;
uint8_t BlankAttribute = kDarkGreyOnGrey;
uint16_t LastActivity = 0;
uint8_t BlankRestoreAttribute = kWhite;
int BlankRestoreColumn = 1, BlankRestoreRow = 1;

std::string TwoDigits(uint32_t n) { return std::string(1, char('0' + n / 10 % 10)) + char('0' + n % 10); }

}  // namespace

void NoTask() {}

void BuildTaskTables() {
  BuildTable(IdleTable);
  IdleProcedure = IdleRunner;
  BuildTable(TimerTable);
}

void SetIdleTask(TaskProc task, int slot, uint16_t count) { PutTask(IdleTable, slot, task, count); }
void SetTimerTask(TaskProc task, int slot, uint16_t count) { PutTask(TimerTable, slot, task, count); }
void ClearTimerTask(int slot) { PutTask(TimerTable, slot, NoTask, kIdleCount); }
void SetIdleSlots(int n) { IdleTable.Active = ActiveCount(n); }
void SetTimerSlots(int n) { TimerTable.Active = ActiveCount(n); }

void IdleRunner() { Sweep(IdleTable, true); }

// The interrupt 8 handler: the tasks first, then the handler found at
// start-up, which advances the tick count. The registers of the interrupted
// code are kept around both.
void TimerRunner(RegisterBlock& registers) {
  RegisterBlock kept = registers;
  Sweep(TimerTable, false);
  if (KeptTimerVector) KeptTimerVector(registers);
  registers = kept;
}

void InstallTimerRunner() {
  SetVector(8, TimerRunner);
  TimerRunnerInstalled = true;
}

void RestoreTimerVector() {
  if (!TimerRunnerInstalled) return;
  SetVector(8, KeptTimerVector);
  TimerRunnerInstalled = false;
}

void ClockOn() {
  InstallTimerRunner();
  SetTimerTask(ClockTask, kClockSlot, 18);
  ClockFlag = true;
}

void ClockOff() {
  ClearTimerTask(kClockSlot);
  ClockFlag = false;
}

bool ClockIsOn() { return ClockFlag; }

// HH:MM:SS from the tick count, with 65520 ticks to the hour and 1092 to the
// minute; the last 560 ticks of a day show as 24:00:xx until the midnight wrap.
// The arithmetic is done in whole ticks (18.2 ticks = 91/5) so that no
// rounding of the division can slip a second.
void ClockTask() {
  if (Blanked) return;
  uint32_t t = MemLong(kBdaSegment, kBdaTickCount);
  uint32_t hours = t / 65520;
  t -= hours * 65520;
  uint32_t minutes = t / 1092;
  t -= minutes * 1092;
  uint32_t seconds = t * 5 / 91;
  PutText(ClockColumn, ClockRow, ClockAttribute, TwoDigits(hours) + ":" + TwoDigits(minutes) + ":" + TwoDigits(seconds));
}

void SetClockPlace(int column, int row, uint8_t attribute) {
  ClockColumn = column;
  ClockRow = row;
  ClockAttribute = attribute;
}

void ResetClockAndBlanking() {
  TimerRunnerInstalled = false;
  ClockFlag = false;
  SetClockPlace(1, 1, kDarkGreyOnGrey);
  Blanked = false;
  BlankAllowed = false;
  SetBlankDelay(100);
  SetBlankPlace(76, 25, kDarkGreyOnGrey);
  LastActivity = 0;
}

void NoteActivity() {
  LastActivity = MemWord(kBdaSegment, kBdaTickCount);
  if (!Blanked) return;
  ScreenArea(1, 1, 1, 1, 1, 12, 3, true);
  TextAttribute = BlankRestoreAttribute;
  MoveCursor(BlankRestoreColumn, BlankRestoreRow);
  Blanked = false;
}

bool ScreenBlanked() { return Blanked; }
void AllowBlanking() { BlankAllowed = true; }
void ForbidBlanking() { BlankAllowed = false; }
bool BlankingAllowed() { return BlankAllowed; }

void SetBlankDelay(unsigned seconds) {
  BlankDelayTicks = uint16_t((seconds * 182 + 5) / 10);
  BlankDelayDigits = seconds <= 9 ? 1 : seconds <= 99 ? 2 : seconds <= 999 ? 3 : 4;
}

void SetBlankPlace(int column, int row, uint8_t attribute) {
  BlankColumn = column;
  BlankRow = row;
  BlankAttribute = attribute;
}
