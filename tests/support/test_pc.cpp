// The in-process test PC: a machine, its disks, a script front-end fed from
// the test, a listener on its speaker, and a runner for one DOS procedure.
#include "tests/support/test_pc.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "host/frontend/dump.h"
#include "host/frontend/keys.h"
#include "host/script/script.h"
#include "pc/cp437.h"
#include "pc/harddisk/disk_image.h"
#include "pc/harddisk/fixed_disk.h"
#include "pc/harddisk/profiles.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_trace.h"

namespace {

// Hears every change of the speaker; a tone lasts from its start to the next change.
class ToneLog : public pc::SpeakerListener {
 public:
  struct Tone {
    unsigned hz;
    uint64_t ns;
  };
  void SpeakerChanged(unsigned hz, uint64_t at_ns) override {
    if (sounding_) tones.push_back({hz_, at_ns - since_});
    sounding_ = hz != 0;
    hz_ = hz;
    since_ = at_ns;
  }
  std::vector<Tone> tones;

 private:
  bool sounding_ = false;
  unsigned hz_ = 0;
  uint64_t since_ = 0;
};

}  // namespace

struct TestPc::Impl {
  TempFolder folder{"korvalin-test"};
  std::string image;
  std::unique_ptr<pc::Machine> machine;
  std::unique_ptr<host::ScriptFrontEnd> frontend;
  std::unique_ptr<pc::FixedDiskBios> disks;
  ToneLog tones;
  std::unique_ptr<TestTrace> trace;
};

static std::string MakeImage(const std::string& folder, const std::string& name, const std::string& profile,
                             int interleave) {
  const pc::Profile* p = pc::FindProfile(profile);
  if (!p) throw std::runtime_error("unknown profile " + profile);
  std::string path = folder + "/" + name;
  std::string error;
  if (!pc::DiskImage::Create(path, *p, interleave, "pattern", true, &error))
    throw std::runtime_error("cannot create image: " + error);
  return path;
}

TestPc::TestPc(TestPcOptions options) : impl_(std::make_unique<Impl>()) {
  pc::MachineConfig config;
  config.mono = options.mono;
  config.dos_memory_kb = options.dos_memory_kb;
  config.dos_argument = options.dos_argument;
  config.current_directory =
      options.help_dir.empty() ? std::string(KORVALIN_SOURCE_DIR) + "/data" : options.help_dir;

  impl_->disks = std::make_unique<pc::FixedDiskBios>();
  std::unique_ptr<pc::DiskImage> first, second;
  std::string error;
  if (!options.profile.empty()) {
    impl_->image = MakeImage(impl_->folder.Path(), "c.img", options.profile, options.interleave);
    first = pc::DiskImage::Open(impl_->image, &error);
    if (!first) throw std::runtime_error(error);
    config.call_cost_ns = first->GetProfile().call_cost_ns;
  }
  if (!options.second_profile.empty()) {
    std::string path = MakeImage(impl_->folder.Path(), "d.img", options.second_profile, 0);
    second = pc::DiskImage::Open(path, &error);
    if (!second) throw std::runtime_error(error);
  }
  impl_->machine = std::make_unique<pc::Machine>(config);
  impl_->frontend = std::make_unique<host::ScriptFrontEnd>(std::vector<host::ScriptCommand>{});
  impl_->machine->SetFrontEnd(impl_->frontend.get());
  impl_->machine->SetSpeakerListener(&impl_->tones);
  if (first) impl_->disks->Attach(0, std::move(first));
  if (second) impl_->disks->Attach(1, std::move(second));
  impl_->disks->Install(*impl_->machine);
}

TestPc::~TestPc() {
  impl_->trace.reset();
  impl_->machine.reset();
  impl_->disks.reset();
}

pc::Machine& TestPc::Machine() { return *impl_->machine; }
const std::string& TestPc::ImagePath() const { return impl_->image; }
const std::string& TestPc::Folder() const { return impl_->folder.Path(); }

std::string TestPc::Tones() const {
  std::string text;
  for (const ToneLog::Tone& t : impl_->tones.tones)
    text += (text.empty() ? "" : " ") + std::to_string(t.hz) + "/" +
            std::to_string((t.ns + pc::kNsPerMs / 2) / pc::kNsPerMs);
  return text;
}

std::vector<unsigned> TestPc::ToneFrequencies() const {
  std::vector<unsigned> hz;
  for (const ToneLog::Tone& t : impl_->tones.tones) hz.push_back(t.hz);
  return hz;
}

void TestPc::Trace() {
  impl_->trace.reset();
  impl_->trace = std::make_unique<TestTrace>(*impl_->machine, impl_->folder.File("trace.jsonl"));
}

std::vector<std::string> TestPc::TraceLines() {
  return impl_->trace ? impl_->trace->Lines() : std::vector<std::string>{};
}

static uint16_t KeyOrFail(std::string_view name) {
  auto k = host::KeyWordByName(name);
  if (!k) throw std::invalid_argument("unknown key name " + std::string(name));
  return *k;
}

void TestPc::Keys(std::initializer_list<std::string_view> names) {
  for (auto n : names) impl_->frontend->QueueKey(KeyOrFail(n));
}

void TestPc::Type(std::string_view text) {
  for (char c : Cp437Text(text)) impl_->frontend->QueueKey(host::KeyWordForChar(uint8_t(c)));
}

void TestPc::Press(std::string_view name) { impl_->machine->PushKey(KeyOrFail(name)); }

size_t TestPc::WaitsForInput() const { return impl_->frontend->Waits(); }

std::optional<int> TestPc::Run(std::function<void()> procedure) {
  try {
    procedure();
  } catch (const pc::ProgramExit& e) {
    return e.code;
  } catch (const host::ScriptStop& s) {
    return -s.code;
  }
  return std::nullopt;
}

std::string TestPc::Row(int row) { return host::ScreenRowText(host::Snapshot(*impl_->machine), row); }
std::string TestPc::ScreenText() { return host::DumpText(host::Snapshot(*impl_->machine)); }
uint8_t TestPc::Char(int column, int row) { return impl_->machine->Screen()[160 * (row - 1) + 2 * (column - 1)]; }
uint8_t TestPc::Attr(int column, int row) {
  return impl_->machine->Screen()[160 * (row - 1) + 2 * (column - 1) + 1];
}

std::string Cp437Text(std::string_view utf8) { return pc::Utf8ToCp437(utf8); }
