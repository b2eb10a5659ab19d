// The module's operations and dialogs, as the message entry routes to them.
#pragma once

int vlm_LoadPulse();      // operation 0 (old-style; parses the current command)
int vlm_LoadXChart();     // operation 1
int vlm_LoadPM();         // operation 2
int RegisterLoadPulseNew();  // registers vlm_LoadPulseNew with its template at start-up
int PulseLoadDialog();    // menu 4, item 1
int XChartLoadDialog();   // menu 4, item 2
