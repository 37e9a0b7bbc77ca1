#pragma once
// Slide-show packages ("Transfer2.Zip"): building, sending and importing.
#include <QString>

// Unpacks a received package into the working folder's "Pictures" folder and imports the show
// it carries (full transfer table first, else the short one). Raises on any failure; a refused
// package writes nothing.
void UnpackAndImportPackage(const QString &zipPath);

// The name a package entry or transfer-table row gives a stored path: the text after the last
// "/" with surrounding blanks removed, or the whole path when it holds no "/".
QString packageFileName(const QString &storedPath);
