#pragma once
// A PNG file's chunk lengths, checked before libpng sees them: libpng allocates a text or other
// ancillary chunk at the length its header claims, so a few hundred bytes claiming a 1 GiB
// chunk cost a gigabyte before the read fails.
class QIODevice;

namespace Picture::detail {

// False when a chunk other than image data claims more bytes than the file still holds. Reads only the
// 8-byte chunk headers, seeking past the data; leaves the device's position where it was.
bool pngChunksFit(QIODevice *device);

}  // namespace Picture::detail
