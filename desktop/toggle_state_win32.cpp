#include "desktop/simple.h"

// Windows draws a pressed toggle sunken and filled already.
void showToggleState(wxToggleButton&) {}
