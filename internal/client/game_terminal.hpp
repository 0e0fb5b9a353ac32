#pragma once

namespace client {

// Writes ShowCursor at its end: the cursor comes back before the attributes do.
class CursorShown {
 public:
  CursorShown() = default;
  ~CursorShown();
  CursorShown(const CursorShown&) = delete;
  CursorShown& operator=(const CursorShown&) = delete;
};

}  // namespace client
