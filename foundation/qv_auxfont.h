#pragma once

class QWidget;

// Gives a form or frame the main profile's dialog font; nothing while there is no main
// profile or it names no face. Main thread only.
void ApplyAuxFont(QWidget* form);
