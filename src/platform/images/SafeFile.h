#pragma once
// Opening a picture file without ever blocking on, or reading from, something that is not a
// plain file: a FIFO named photo.jpg would hang a reader for good, a device never ends.
#include <QString>

namespace Picture::detail {

// Opens path for reading when it is a regular file (links are followed). Returns the file
// descriptor, or -1 with *reason set to a short readable text.
int openRegularFile(const QString &path, QString *reason);

}  // namespace Picture::detail
