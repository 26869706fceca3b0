/*
 * Moves a tbitmapex through the system clipboard as a BMP file under the "image/bmp" MIME type.
 * Saving puts the record's complete file bytes on the clipboard; loading checks the "BM" signature
 * and passes the packed DIB after the 14-byte header to the bitmap's own loader.
 */
#include "common/bitmapclipboard.h"

#include "common/bitmaperror.h"
#include "common/bitmapex.h"

#include <QByteArray>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace {

constexpr const char* mimetype = "image/bmp";

} // namespace

void savetoclipboard(const tbitmapex& picture) {
    const std::vector<std::uint8_t> file = picture.record().savetobytes();
    auto data = std::make_unique<QMimeData>();
    data->setData(mimetype, QByteArray(reinterpret_cast<const char*>(file.data()),
                                       static_cast<qsizetype>(file.size())));
    // setMimeData takes ownership of the MIME data, so the pointer is released from the unique_ptr
    // instead of being deleted here.
    QGuiApplication::clipboard()->setMimeData(data.release());
}

void assignfromclipboard(tbitmapex& picture) {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (data == nullptr || !data->hasFormat(mimetype)) {
        throw tbitmaperror::invalidgraphic();
    }
    const QByteArray file = data->data(mimetype);
    // The packed DIB is what follows the 14-byte file header.
    if (file.size() <= 14 || file[0] != 'B' || file[1] != 'M') {
        throw tbitmaperror::invalidgraphic();
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(file.constData());
    // The loader parses into a new record before replacing the old one, so a malformed DIB throws
    // and leaves the picture as it was.
    picture.loadfromclipboardformat(
        tbitmapex::dibclipboardformat,
        std::span(bytes + 14, static_cast<std::size_t>(file.size() - 14)));
}
