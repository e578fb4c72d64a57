// Turns terminal input into PC keys. Understands what xterm, VTE, tmux and the
// Linux console send for the function keys with Shift, Ctrl and Alt, the
// cursor and editing keys, Alt-letters (Esc then the letter at once), UTF-8
// text, and the second way to type every key: Ctrl-] followed by a letter or
// digit (see the README). A lone Esc is only known when no further byte
// follows within a short delay: the caller says so with Flush().
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host {

class KeyDecoder {
 public:
  void Feed(std::string_view bytes);
  // The next complete key, if any.
  std::optional<uint16_t> Next();
  // The input has paused: whatever is pending is taken as it stands (a lone
  // Esc becomes Esc). A Ctrl-] still waiting for its key is kept: people
  // take their time over the second key, and a pause does not end it.
  void Flush();
  // Something is held that the escape delay decides (the caller calls Flush
  // once the input has paused that long).
  bool AwaitsPause() const { return !buffer_.empty() && !HoldsSecondWayPrefix(); }

 private:
  bool HoldsSecondWayPrefix() const;
  // Tries to decode one key at the front of buffer_; 0 consumed: need more.
  size_t DecodeOne(bool final, std::vector<uint16_t>& out);
  std::string buffer_;
  std::vector<uint16_t> keys_;
  size_t next_ = 0;
};

// All keys of a byte string, with a pause at its end.
std::vector<uint16_t> DecodeTerminalKeys(std::string_view bytes);

}  // namespace host
