#pragma once

// Visual style switching by name. The registered styles are Qt's style keys; the name
// "Windows" stands for the desktop's own default style (never Qt's style of that
// name). Main thread only.

#include <QString>

// "Windows" for an empty name or one that is no registered style (compared ignoring
// case); otherwise AName.
QString ValidStyleName(const QString& AName);
// AName becomes ValidStyleName(AName). "Windows" restores the desktop's default style
// and answers true; another name is set through the application, answering whether
// it took. The active name is kept for ActiveVisualStyle.
bool SetVisualStyle(QString& AName);
// The name last set ("Windows" before any).
QString ActiveVisualStyle();
