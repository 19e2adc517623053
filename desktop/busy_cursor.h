// The application-wide busy cursor for the length of a drop: back to the
// arrow however the drop ends, by return or by exception.
#pragma once

#include <wx/cursor.h>
#include <wx/gdicmn.h>

namespace otf {

class BusyCursor {
  public:
    BusyCursor() {
        wxSetCursor(wxCursor(wxCURSOR_WAIT));
        ++depth_;
    }
    ~BusyCursor() {
        --depth_;
        wxSetCursor(wxCursor(wxCURSOR_ARROW));
    }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;

    // True while a guard lives; for tests, which cannot read the cursor back.
    static bool shown() { return depth_ > 0; }

  private:
    inline static int depth_ = 0;
};

}  // namespace otf
