#pragma once
// Slide-show packages ("Transfer2.Zip"): building, sending and importing.
#include <QFile>
#include <QString>
#include <memory>

// Unpacks a received package into the working folder's "Pictures" folder and imports the show
// it carries (full transfer table first, else the short one). Raises on any failure; a refused
// package writes nothing.
void UnpackAndImportPackage(const QString &zipPath);

// The name a package entry or transfer-table row gives a stored path: the text after the last
// "/" with surrounding blanks removed, or the whole path when it holds no "/".
QString packageFileName(const QString &storedPath);

// A name or text from a peer as it may be shown: control, line-break and text-direction
// characters become blanks, so nothing received can reorder or hide what is displayed.
QString neutralisedText(const QString &text);

// A received package waiting for its question is "Transfer-<16 hex digits>.zip" in the download
// folder, with a hidden note beside it that keeps its description and arrival, so that a start
// after a stop asks about it as on arrival. The note is written before the package is kept.
bool writeWaitingPackageNote(const QString &zipPath, const QString &description);
// Removes the note of a package that is answered or gone.
void forgetWaitingPackage(const QString &zipPath);
// The waiting package opened and locked for as long as this program keeps it waiting, so that
// another program that starts with the same download folder leaves it alone; null when it
// cannot be opened.
std::shared_ptr<QFile> holdWaitingPackage(const QString &zipPath);
