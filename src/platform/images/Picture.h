#pragma once
// Loading and saving of photos: BMP, ICO, JPEG, PNG, GIF, TIFF and WMP (JPEG XR), plus whatever
// else the installed Qt image plugins read. All functions are thread-safe.
//
// Every reader is safe on hostile files: only regular files are opened (a FIFO or a device is
// refused before it is opened for reading), files are streamed rather than read whole, and the
// width and height a file declares are checked against MaxPixels (PictureLimits.h) before any
// pixel buffer is allocated. WMP is decoded by jxrlib in a helper process (WmpHelper.h).
//
// WMP goes through jxrlib. The same decoder is also a Qt image plugin (class JxrImagePlugin,
// keys "wmp", "jxr", "hdp", "wdp"), so QImageReader, QImage and QPixmap read WMP too. The
// library imports that plugin itself (Q_IMPORT_PLUGIN(JxrImagePlugin) in Picture.cpp), which
// takes effect in every program that calls any Picture function; a program that uses
// QImageReader alone must write Q_IMPORT_PLUGIN(JxrImagePlugin) itself.
#include "platform/images/DecodeBudget.h"

#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>

namespace Picture {

// Every decode reserves what it needs in the one decode budget (DecodeBudget.h) and may wait
// for room. cancel (else the thread's CancellationScope, if any) stops a load that nobody waits
// for any more: it then fails with "the load was cancelled".

// Full decode of any supported photo file, recognised by its content and else by its extension;
// the EXIF orientation is applied. A null image on failure, with *error set to a readable text
// that names the file.
QImage load(const QString &path, QString *error = nullptr, const Cancellation *cancel = nullptr);

// Decode for display within bound, keeping the aspect ratio. A JPEG's embedded EXIF thumbnail is
// used when it is at least as large as needed for bound; else a JPEG is decoded at the smallest
// DCT scale (1/1, 1/2, 1/4, 1/8) that is still at least that large; other formats are scaled by
// their reader where it can, or decoded fully and scaled. The result is at most bound and never
// larger than the picture.
QImage loadThumbnail(const QString &path, const QSize &bound, QString *error = nullptr,
                     const Cancellation *cancel = nullptr);

// Like loadThumbnail, but the result covers size (at least that large in both directions, aspect
// kept, never larger than the picture): what a tile that crops its picture needs.
QImage loadCovering(const QString &path, const QSize &size, QString *error = nullptr,
                    const Cancellation *cancel = nullptr);

// Like loadThumbnail without the EXIF thumbnail, for large previews and textures: decodes once
// at the smallest DCT scale still at least maxSize, then scales down to fit maxSize.
QImage loadScaled(const QString &path, const QSize &maxSize, QString *error = nullptr,
                  const Cancellation *cancel = nullptr);

// Saves in the format that the file name's extension names: jpg/jpeg, png, bmp, tif/tiff, gif,
// ico, wmp (also jxr, hdp, wdp). quality (0..100) applies to JPEG and WMP. Returns false with
// *error set when the extension names no writable picture format or the write fails; a failed
// save leaves nothing behind (an existing file keeps its old content).
bool save(const QImage &image, const QString &path, QString *error = nullptr, int quality = 90);

// Extensions (lower case, no dot) that load() reads, the photo formats first:
// bmp ico jpg jpeg png gif tif tiff wmp, then jxr, hdp, wdp and Qt's other readable formats.
QStringList readableExtensions();

// True when the file is a JPEG XR picture: by its content when it can be read, else by its
// extension (wmp, jxr, hdp, wdp).
bool isWmp(const QString &path);

}  // namespace Picture
