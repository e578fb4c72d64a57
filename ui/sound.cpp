// The speaker cues: the key click, and the completion, halt and error tones.
#include "pc/console.h"
#include "ui/veska.h"

namespace {

void Tone(unsigned hz, unsigned ms) {
  ToneOn(hz);
  WaitMs(ms);
  ToneOff();
}

}  // namespace

// Interrupts stay off for the whole click so that no timer task stretches it.
void KeyClick() {
  DisableInterrupts();
  Tone(100, 5);
  EnableInterrupts();
}

void CompletionTone() {
  if (SoundEnabled) Tone(440, 50);
}

void HaltTone() {
  if (SoundEnabled) Tone(3000, 50);
}

void ErrorTone() {
  if (SoundEnabled) Tone(40, 800);
}
