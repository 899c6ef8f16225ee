// Start-up and shutdown steps of the flex panels. Recorded
// calls (Base_CallLog.h) until those subsystems grow them.
// Main thread only.
#pragma once

void FlexPanel_FreeConfig();
