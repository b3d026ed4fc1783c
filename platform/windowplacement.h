#pragma once

class QApplication;
class QWidget;

// Installed once for the application: each window's first showing keeps its
// frame within the available area of the screen that holds it, and every
// other window is owned by the main window, so the window manager keeps it
// above the main window.
void installWindowPlacement(QApplication& app);

// The window that owns the taskbar button and the other windows.
void setMainWindow(QWidget* window);

// Keeps a window off taskbars and pagers at every showing: its owner's button
// stands for it.
void keepOffTaskbar(QWidget* window);

// Whether a window manager runs that puts a window in full screen for the
// window's _NET_WM_STATE_FULLSCREEN.
bool windowManagerDoesFullScreen();
