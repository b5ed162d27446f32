#pragma once

// Makes a test program that opens windows safe on a bare X server (Xvfb, no
// window manager): its own X error handler, which counts errors instead of
// ending the process, and a connection of its own that creates the window
// manager atoms JUCE looks up and stays open while the tests run.
//
// Threads: the main thread, before the first window.

namespace x11_guard
{

// When ORVEL_XVFB_DISPLAY_FILE names a file (written by the tests' Xvfb
// fixture), DISPLAY becomes the display it holds.
void useFixtureDisplay();

// False when no X display can be opened.
bool install();

// X protocol errors seen since install().
int errorCount();

} // namespace x11_guard
