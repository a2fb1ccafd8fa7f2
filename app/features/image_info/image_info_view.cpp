/*
 * Shows an image's preview above a column of captioned values. Two loads start in the view's
 * constructor and end independently: the picture widget watches the preview future, decodes the
 * bytes on a worker thread and settles, while a coroutine awaits the attributes and calls
 * showAttributes or showFailure. In both widgets the first outcome moves the status out of its
 * initial value and later ones return at once, so nothing is added twice.
 */
#include "features/image_info/image_info_view.h"

#include "core/themes/icons.h"
#include "core/themes/theme.h"
#include "core/widgets/elided_label.h"
#include "core/widgets/kestrova_dialog.h"
#include "core/widgets/progress_indicator.h"
#include "translations/localization.h"
#include "translations/text_binding.h"

#include <QBuffer>
#include <QFutureWatcher>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace {

const QString kDash = QStringLiteral(" - ");

// Worker thread: the picture in `bytes`, at most `box` (device pixels); null when there is none.
QImage decodePreview(const QByteArray& bytes, QSize box) {
  if (bytes.isEmpty()) return {};
  // QBuffer keeps a pointer to a non-const array, so it gets a local one that outlives the reader.
  // The copy shares its data until written.
  QByteArray data = bytes;
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  QImage image = reader.read();
  if (image.isNull()) return {};
  // The aspect ratio is dropped: a 200 × 100 picture in an 80 × 80 box comes out as 80 × 80.
  // Scaling and conversion are done here to keep that cost out of paintEvent.
  return image.scaled(box, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
      .convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// The record travels with the request, so the view may close before the answer.
QCoro::Task<void> loadAttributes(records::ImagePtr image, QPointer<ImageInfoView> view) {
  try {
    // The view may be destroyed during this wait, so both outcomes test the QPointer afterwards. A
    // throw from the call itself ends in the catch just like one from the awaited answer.
    const records::SimpleImageAttributes attributes = co_await image->attributesSimple();
    if (view) view->showAttributes(attributes);
  } catch (...) {
    if (view) view->showFailure();
  }
}

QLabel* plainLabel(const QString& text, TextRole role, QWidget* parent) {
  auto* label = new QLabel(parent);
  // Names and values come from the server: never read as markup.
  label->setTextFormat(Qt::PlainText);
  label->setText(text);
  label->setWordWrap(true);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  theming::bindTextStyle(label, role);
  return label;
}

}  // namespace

ImageInfoPicture::ImageInfoPicture(records::PictureFuture picture, QWidget* parent)
    : QWidget(parent) {
  setFixedSize(kSize, kSize);
  // The icon's colour is read in paintEvent, so a new theme needs only a repaint.
  theming::bind(this, [this](const KestrovaTheme&) { update(); });
  // A watcher, not a continuation: the preview future is shared with other screens.
  auto* watcher = new QFutureWatcher<QByteArray>(this);
  connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
    const QFuture<QByteArray> done = watcher->future();
    watcher->deleteLater();
    // A future that failed with an exception counts as cancelled too, so this test also keeps
    // result() from rethrowing inside the slot.
    if (done.isCanceled() || done.resultCount() == 0) {
      settle({});
      return;
    }
    const QByteArray bytes = done.result();
    if (bytes.isEmpty()) {
      settle({});
      return;
    }
    const qreal ratio = devicePixelRatioF();
    // At a device pixel ratio of 1.5 the box is 80 × 1.5 = 120 pixels a side. It is worked out
    // here because the worker must not touch the widget.
    const QSize box(qRound(kSize * ratio), qRound(kSize * ratio));
    m_decoding = new QFutureWatcher<QImage>(this);
    connect(m_decoding, &QFutureWatcherBase::finished, this, [this] {
      const QFuture<QImage> decoded = m_decoding->future();
      // deleteLater, because this runs inside the watcher's own signal. The member is cleared so
      // that the destructor does not cancel a watcher that is gone.
      m_decoding->deleteLater();
      m_decoding = nullptr;
      settle(decoded.isCanceled() || decoded.resultCount() == 0 ? QImage() : decoded.result());
    });
    m_decoding->setFuture(QtConcurrent::run(decodePreview, bytes, box));
  });
  // Set after the connection, the order Qt asks for, so that the end of an already finished
  // preview is not missed.
  watcher->setFuture(std::move(picture));
}

ImageInfoPicture::~ImageInfoPicture() {
  // A decode that is already running is not interrupted; it works on its own copies of the bytes
  // and the box, so it can outlast the widget.
  if (m_decoding) m_decoding->cancel();
}

void ImageInfoPicture::settle(QImage image) {
  if (m_status != Status::waiting) return;
  if (image.isNull()) {
    m_status = Status::failed;
  } else {
    image.setDevicePixelRatio(devicePixelRatioF());
    m_image = std::move(image);
    m_status = Status::picture;
  }
  update();
}

void ImageInfoPicture::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (m_status == Status::picture) {
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(rect()), m_image);
    return;
  }
  const ThemePtr theme = KestrovaTheme::of(this);
  Icons::paint(painter, QRectF(rect()), QStringLiteral("image"), kSize, theme->iconColor);
}

ImageInfoView::ImageInfoView(records::ImagePtr image, const Localization& localization,
                             QWidget* parent)
    : QWidget(parent),
      m_image(std::move(image)),
      m_localization(localization),
      m_column(new QVBoxLayout(this)),
      m_picture(nullptr),
      m_progress(new ProgressIndicator(this)) {
  m_column->setContentsMargins(6, 6, 6, 6);
  m_column->setSpacing(kEntryGap);
  records::PictureFuture preview;
  if (m_image) {
    try {
      preview = m_image->preview(records::PreviewSizeLabel::s);
    } catch (...) {
      // A session that ended has no preview: the icon stays.
    }
  }
  // With no image, or after a throw, the future is default-constructed, which Qt treats as
  // cancelled: the picture settles as failed.
  m_picture = new ImageInfoPicture(preview, this);
  m_column->addWidget(m_picture, 0, Qt::AlignHCenter);
  m_column->addWidget(m_progress, 0, Qt::AlignHCenter);
  if (!m_image) {
    showFailure();
    return;
  }
  // Started last, so that an answer that is ready at once finds the column and the spinner in
  // place. A QCoro task runs on when its handle is dropped.
  loadAttributes(m_image, this);
}

KestrovaDialog* ImageInfoView::openDialog(records::ImagePtr image, const Localization& localization,
                                          QWidget* parent) {
  KestrovaDialog::Options options;
  if (image) {
    // The record is moved into the view below, so its name has to be read first.
    options.title = image->name();
  } else {
    options.titleKey = QStringLiteral("image_info");
  }
  auto* view = new ImageInfoView(std::move(image), localization);
  KestrovaDialog* dialog =
      KestrovaDialog::singleContent(view, localization, options, nullptr, parent);
  dialog->open();
  return dialog;
}

QString ImageInfoView::errorText() const {
  return m_error ? m_error->text() : QString();
}

// A caption "Stain" with an empty value gives the lines "Stain:" and " - "; m_lines records the
// same strings as the labels.
void ImageInfoView::addEntry(const QString& caption, const QString& value) {
  auto* entry = new QWidget(this);
  auto* lines = new QVBoxLayout(entry);
  lines->setContentsMargins(0, 0, 0, 0);
  lines->setSpacing(2);
  const QString captionText = caption + QLatin1Char(':');
  const QString valueText = value.isEmpty() ? kDash : value;
  lines->addWidget(plainLabel(captionText, TextRole::titleMedium, entry));
  lines->addWidget(plainLabel(valueText, TextRole::bodyMedium, entry));
  m_column->addWidget(entry);
  m_lines << captionText << valueText;
}

void ImageInfoView::showAttributes(const records::SimpleImageAttributes& attributes) {
  if (m_status != Status::loading) return;
  m_status = Status::shown;
  m_progress->hide();
  for (const records::SimpleField& field : attributes.fields) addEntry(field.name, field.value);
  for (const records::SimpleTag& tag : attributes.tags) {
    // Only families with tags on this image.
    if (tag.tagNames.isEmpty()) continue;
    addEntry(tag.familyName, tag.tagNames.join(QStringLiteral(", ")));
  }
  // The view grows to fit the entries just added.
  adjustSize();
}

void ImageInfoView::showFailure() {
  if (m_status != Status::loading) return;
  m_status = Status::failed;
  m_progress->hide();
  m_error = new ElidedLabel(QString(), TextRole::bodyLarge, this);
  m_error->setMaxLines(3);
  m_error->setAlignment(Qt::AlignCenter);
  bindText(m_error, m_localization, QStringLiteral("errors.image_attributes"));
  m_column->addWidget(m_error);
}
