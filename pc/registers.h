// The register block of a software interrupt call, as a DOS compiler's runtime
// hands it to Intr(): ten 16-bit registers, with the byte halves of AX to DX
// addressable on their own (low byte first, as on the 8086).
#pragma once
#include <cstdint>
#include <functional>

struct RegisterBlock {
  uint16_t AX = 0, BX = 0, CX = 0, DX = 0, BP = 0, SI = 0, DI = 0, DS = 0, ES = 0, Flags = 0;

  uint8_t& AL() { return Low(AX); }
  uint8_t& AH() { return High(AX); }
  uint8_t& BL() { return Low(BX); }
  uint8_t& BH() { return High(BX); }
  uint8_t& CL() { return Low(CX); }
  uint8_t& CH() { return High(CX); }
  uint8_t& DL() { return Low(DX); }
  uint8_t& DH() { return High(DX); }
  uint8_t AL() const { return static_cast<uint8_t>(AX); }
  uint8_t AH() const { return static_cast<uint8_t>(AX >> 8); }
  uint8_t CL() const { return static_cast<uint8_t>(CX); }
  uint8_t CH() const { return static_cast<uint8_t>(CX >> 8); }
  uint8_t DL() const { return static_cast<uint8_t>(DX); }
  uint8_t DH() const { return static_cast<uint8_t>(DX >> 8); }

  static constexpr uint16_t kCarry = 0x0001;
  bool Carry() const { return (Flags & kCarry) != 0; }
  void SetCarry(bool on) { Flags = on ? (Flags | kCarry) : (Flags & ~kCarry); }

 private:
  static uint8_t& Low(uint16_t& r) { return reinterpret_cast<uint8_t*>(&r)[0]; }
  static uint8_t& High(uint16_t& r) { return reinterpret_cast<uint8_t*>(&r)[1]; }
};

// An entry of the interrupt vector table. Hardware interrupts (8, 9) are called
// with a scratch block; software interrupts with the caller's block.
using InterruptHandler = std::function<void(RegisterBlock&)>;

// A real-mode address.
struct FarPtr {
  uint16_t Segment = 0;
  uint16_t Offset = 0;
  bool IsNil() const { return Segment == 0 && Offset == 0; }
  uint32_t Linear() const { return (uint32_t(Segment) << 4) + Offset; }
};
