#include "sharing/Packages.h"

#include "platform/Errors.h"

void UnpackAndImportPackage(const QString &zipPath) {
    throw EAppError(QStringLiteral("Cannot import %1: slide-show packages are not supported yet.").arg(zipPath));
}
