#pragma once

// The library's own log: lines about streams (a damaged file, say) go to the procedure the program set
// with SndSetLogProc, or to Qt's warning output while none is set. Any thread but the real-time ones.
#include <QString>

namespace snd {
void LogLine(const QString& line);
}
