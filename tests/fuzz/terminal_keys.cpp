// Fuzz target: the bytes a terminal sends, through the key decoder. Besides
// not crashing, the decoder must find the same keys however the bytes are cut
// into reads: a terminal hands over a sequence in as many pieces as it likes,
// so the input is also fed one byte at a time and both key lists compared.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "host/frontend/keys.h"
#include "host/terminal/key_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::vector<uint16_t> whole = host::DecodeTerminalKeys(bytes);

  host::KeyDecoder decoder;
  std::vector<uint16_t> piecewise;
  for (char c : bytes) {
    decoder.Feed(std::string_view(&c, 1));
    while (auto k = decoder.Next()) piecewise.push_back(*k);
  }
  decoder.Flush();
  while (auto k = decoder.Next()) piecewise.push_back(*k);

  if (piecewise != whole) {
    std::fprintf(stderr, "keys differ: %zu keys from one read, %zu from single bytes\n", whole.size(),
                 piecewise.size());
    std::abort();
  }
  return 0;
}
