#pragma once
// WMP (JPEG XR) pictures are decoded in a small helper process, "vantrel-wmp-helper" beside the
// program: jxrlib crashes on some damaged files, and a crash there must not take the program
// down. The helper runs with a memory and a CPU-time limit and is killed when it overruns
// HelperSeconds.
//
// Pipe protocol. Arguments: the width and height wanted ("0 0": full size), then the width and
// height the container declares (the helper refuses coded data of another size). Standard input: the
// picture file itself (when it is a regular file the helper seeks in it, otherwise it reads it
// whole). Standard output, all integers little-endian:
//   "VWMP" 0x00 u32 width u32 height, then height rows of width * 4 bytes (QImage ARGB32)
//   "VWMP" 0x01 u32 length, then length bytes of UTF-8: why the picture cannot be decoded
#include "platform/images/DecodeBudget.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

namespace Picture::detail {

constexpr char WmpHelperName[] = "vantrel-wmp-helper";
constexpr char WmpReplyMagic[] = "VWMP";

// Decodes the open regular file fd (read from its start; the caller keeps it open), or bytes
// when fd is -1. A null image with *error (a reason, without the file name) on failure.
// declared is the size the file's container gives (invalid: read here from the file's head): the
// helper's memory limit follows from it, and that limit and the picture received are reserved in
// the decode budget, with one of the helper places, before the helper starts. A picture without
// a readable declared size, or beyond MaxPixels, is refused before any helper runs. A cancelled
// cancel stops the wait or kills the helper.
QImage decodeWmpInHelper(int fd, const QByteArray &bytes, const QSize &bound, QString *error,
                         const QSize &declared = QSize(), const Cancellation *cancel = nullptr);

// The address space a helper may use for a picture of that declared size decoded within bound
// (invalid bound: full size; invalid declared: the largest picture read).
qint64 helperMemoryFor(const QSize &declared, const QSize &bound);

// Where the helper is looked for: the folder of the running executable.
QString wmpHelperPath();

}  // namespace Picture::detail
