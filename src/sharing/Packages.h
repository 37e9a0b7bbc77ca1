#pragma once
// Slide-show packages ("Transfer2.Zip"): building, sending and importing.
#include <QString>

// Unpacks a received package into the working folder's "Pictures" folder and imports the show
// it carries (full transfer table first, else the short one). Raises on any failure.
void UnpackAndImportPackage(const QString &zipPath);
