#include "common/diagnosticlines.h"

// Until the message layer exists there is no monitor to reach: lines are dropped.
void writeline(std::string_view) {}

void readmonitorhandles() {}
