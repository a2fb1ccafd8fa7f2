#pragma once

#include "info_service.pb.h"

#include <QByteArray>
#include <QFuture>

namespace records {

// The app's five preview sizes, smallest first. Image cards, group thumbnails and the image
// information ask for `s`; dataset previews, the viewfinder and the enlarged preview for `m`; a
// scene's picture while its tiles load for `l`.
enum class PreviewSizeLabel { xs, s, m, l, xl };

// By position: xs → PREVIEW_SIZE_XS … xl → PREVIEW_SIZE_XL.
::PreviewSize toWire(PreviewSizeLabel label);

// An encoded preview picture, as the server sent it (any format the image decoder reads). Empty
// bytes mean "no picture". Shared by every screen that shows it; it may finish with a failure.
using PictureFuture = QFuture<QByteArray>;

}  // namespace records
