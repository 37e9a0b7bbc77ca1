#pragma once
// Zip archives: a writer for flat packages and the one safe unpacker for archives that come
// from outside (peers, mail attachments).
#include "platform/Errors.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

// An archive that cannot be written, read or unpacked; the text names the archive and, where
// one is at fault, the entry.
class EZipError : public EAppError {
public:
    using EAppError::EAppError;
};

// Writes a zip archive entry by entry, every entry deflate-compressed. The archive is built
// under a temporary name beside the target and renamed into place by finish(); an archive that
// is abandoned (error, or destroyed before finish) leaves the target as it was.
class ZipWriter {
public:
    explicit ZipWriter(const QString &path);
    ~ZipWriter();
    ZipWriter(const ZipWriter &) = delete;
    ZipWriter &operator=(const ZipWriter &) = delete;

    // Adds the file at sourcePath under entryName. Data that does not shrink (photos, music)
    // goes into stored blocks of the deflate stream; other data is compressed. A source that
    // cannot be read raises EInOutError naming it.
    void addFile(const QString &entryName, const QString &sourcePath);
    // Writes the central directory and renames the archive into place.
    void finish();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// The settings key of the unpack limit and its default (see SafeUnzip).
inline constexpr const char *UnpackLimitKey = "Packages/MaxUnpackBytes";
inline constexpr qint64 DefaultUnpackLimit = qint64(4) * 1024 * 1024 * 1024;
// The limit in force: the setting in "Vantrel.ini", else the default.
qint64 unpackLimit();

// Room an unpack must leave free on the target's file system, beyond what it writes.
inline constexpr const char *KeepFreeKey = "Packages/KeepFreeBytes";
inline constexpr qint64 DefaultKeepFree = qint64(64) * 1024 * 1024;
qint64 keepFreeBytes();

// Photos and music hardly shrink in a zip: an archive that claims to unpack to more than
// MaxExpansion times its own size, and to more than ExpansionFloor bytes, is refused whole.
// Below the floor nothing is at stake (small tables and plain bitmaps pack well).
inline constexpr qint64 MaxExpansion = 100;
inline constexpr qint64 ExpansionFloor = qint64(64) * 1024 * 1024;

struct UnpackOptions {
    qint64 maxBytes = -1;  // negative: unpackLimit()
    qint64 keepFree = -1;  // negative: keepFreeBytes()
    // Called from the unpacking thread after each chunk: bytes written so far, bytes declared.
    std::function<void(qint64 done, qint64 total)> progress;
};

// Unpacks every entry of the archive at zipPath into targetDir (which must exist) and returns
// the entries' names as unpacked. The whole archive is refused, with nothing written, when an
// entry would land outside targetDir (absolute name, "..", drive letter, backslash), is a link,
// a device or another special file, is encrypted or uses a method other than stored or deflate,
// when the entries together would unpack to more than maxBytes (unpackLimit() when negative),
// to more than the target's free space less keepFree, or by more than the expansion rule
// above. The bytes counted are those really inflated: an entry that inflates beyond its
// declared size, or to other bytes than its checksum says, refuses the archive too. Entries are
// written under temporary names and renamed only when all of them are complete. Entries with
// the same name: the last one wins. Safe to call from any thread.
QStringList SafeUnzip(const QString &zipPath, const QString &targetDir, const UnpackOptions &options);
QStringList SafeUnzip(const QString &zipPath, const QString &targetDir, qint64 maxBytes = -1);
