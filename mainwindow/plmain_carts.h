#pragma once

// The main window's side of the cart walls, the notes window and the web tabs: the
// notes window made at start-up and closed at the close, the cart frames' profile mark.
// Main thread, once, before stage 1.
void BindCartsAndNotes();
