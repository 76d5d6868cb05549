#pragma once

// What the foundation, audio, playout and library code uses of broadcasting.
// Broadcasting installs its implementation at start-up; until then, and in tests
// that install none, BroadcastServices() is null and callers must check.
// Its threads and windows also take the broadcast lock of the broadcast settings
// around the outputs' run-time fields; that lock lives with the settings, not here.

#include <cstdint>

class TBroadcastServices
{
public:
    virtual ~TBroadcastServices() = default;

    // Listener total over all outputs from the last statistics round; 0 before the first. Any thread.
    virtual int32_t GetTotalListeners() = 0;
    // (Re)starts output AIndex of the broadcast settings and builds its encoder.
    virtual void StartBroadcastOutput(int32_t AIndex) = 0;
    // The stream archive's microphone handler: AMicOn true when the microphone starts, false when it stops.
    virtual void MicStateCallback(bool AMicOn) = 0;
};

// The installed broadcasting subsystem, or null.
TBroadcastServices* BroadcastServices();
void SetBroadcastServices(TBroadcastServices* AServices);
