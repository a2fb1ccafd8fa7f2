#pragma once

#include <QByteArray>
#include <QFuture>
#include <QImage>
#include <QWidget>

template <typename T>
class QFutureWatcher;

// A preview picture that arrives later: 42 × 40 with rounded corners (radius 8). While the bytes
// are on their way (or a moment longer, as the result is taken on a later turn of the event loop)
// it shows the given icon; once they arrive they are decoded on a worker thread
// (scaled to cover the box at the screen's pixel density) and the picture fills the box. Empty
// bytes, a failed or cancelled result and bytes that do not decode show an image icon instead.
class FuturedThumbnail : public QWidget {
  Q_OBJECT

 public:
  enum class Status { waiting, picture, failed };

  static constexpr int kWidth = 42;
  static constexpr int kHeight = 40;
  static constexpr int kRadius = 8;
  static constexpr int kIconSize = 24;

  explicit FuturedThumbnail(QFuture<QByteArray> picture,
                            const QString& waitingIcon = QStringLiteral("hourglass_empty"),
                            QWidget* parent = nullptr);
  // A decoding that has not started yet is called off.
  ~FuturedThumbnail() override;

  Status status() const { return m_status; }
  // The decoded picture, in device pixels (null unless the status is `picture`).
  const QImage& image() const { return m_image; }

  QSize sizeHint() const override { return {kWidth, kHeight}; }

  // Worker thread: the picture in `bytes` scaled and cropped to cover `box` (device pixels); null
  // when the bytes are empty or do not decode.
  static QImage decode(const QByteArray& bytes, QSize box);

 Q_SIGNALS:
  // Once, when the picture is shown or it is clear there will be none.
  void settled(bool picture);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void decodeLater(const QByteArray& bytes);
  void settle(QImage image);

  QString m_waitingIcon;
  // The decoding under way, if any; owned, so that its result never reaches a thumbnail that is
  // gone.
  QFutureWatcher<QImage>* m_decoding = nullptr;
  Status m_status = Status::waiting;
  QImage m_image;
};
