#pragma once
// Creating and destroying the application's five windows.
#include <QString>

// Creates the windows in order (main, 3D, setup, help, getting started), each running its
// creation handler. An error raised by a creation handler propagates; the windows created so
// far stay and DestroyForms() frees them.
void CreateForms();
// Empty when the working folder takes new files; else the text that says changes cannot be saved
// there, and why. CreateForms shows it once the windows exist.
QString WorkingFolderWarning(const QString &folder);
// Frees the windows in reverse order; the main window's tables write themselves as it goes.
void DestroyForms();
// The program: creates the windows, shows the main window and runs the event loop.
int Vantrel(int argc, char **argv);
