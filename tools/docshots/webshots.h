#pragma once
// Hidden helpers of the desktop program for documentation and measurement of the HTML views
// (they need a real browser engine, so they run from main(), not from tests).

#include <QString>

class MainWindow;

// Opens MarketWindow with its game panel open and a sample market page loaded, saves
// DIR/marketwindow.png; then shows the fifth tab with the message board loaded, saves
// DIR/messageboard.png, and quits.
void ScheduleWebScreenshots(MainWindow* window, const QString& dir);

// Prints to standard output, one "key=value" per line: the time from process start until the
// main window was shown and its memory (VmRSS) before any HTML view exists; then opens
// MarketWindow, loads one market page and prints the load time and the memory again (this
// process and the browser engine's helper processes). Quits.
void ScheduleWebMeasurement(MainWindow* window);
