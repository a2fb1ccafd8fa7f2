/*
 * Shows the layouts as a grid of cards and turns a click on an available one into a layout change.
 * The cards take their state from the cubit once, when the selector is built, and do not follow
 * later changes. A pick goes out first as an event on the multi-scene stream and then as a signal,
 * which closes the surrounding dialog.
 */
#include "features/multi_scene/multi_scene_selector_dialog.h"

#include "core/river_bloc/river_streams.h"
#include "core/themes/theme.h"
#include "core/widgets/kestrova_dialog.h"
#include "features/multi_scene/multi_scene_cubit.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

namespace {

// Uses only the picture's transparency as a stencil and fills it with one colour. The size is in
// logical pixels: 40 at a ratio of 2 gives an image of 80 by 80, still drawn in coordinates from 0
// to 40.
QImage tinted(const QImage& picture, const QColor& color, int size, qreal dpr) {
  QImage out(QSize(size, size) * dpr, QImage::Format_ARGB32_Premultiplied);
  out.setDevicePixelRatio(dpr);
  out.fill(Qt::transparent);
  QPainter painter(&out);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(QRectF(0, 0, size, size), picture);
  // SourceIn keeps the fill only where the picture has already been drawn, in proportion to its
  // opacity.
  painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
  painter.fillRect(QRectF(0, 0, size, size), color);
  return out;
}

}  // namespace

SplitViewCard::SplitViewCard(SplitType type, bool available, bool selected, QWidget* parent)
    : QAbstractButton(parent),
      m_type(type),
      m_available(available),
      m_selected(selected),
      m_picture(QStringLiteral(":/assets/icons/layouts/") + splitInfo(type).picture +
                QStringLiteral(".png")) {
  // An unavailable card is not disabled and still emits clicked; the selector's click handler
  // ignores it.
  setCursor(available ? Qt::PointingHandCursor : Qt::ArrowCursor);
  setAccessibleName(splitInfo(type).picture);
  theming::bind(this, [this](const KestrovaTheme& theme) {
    m_primary = theme.scheme.primary;
    m_muted = theme.scheme.surfaceContainerHighest;
    m_outline = theme.scheme.outline;
    m_selectedFill = theme.scheme.secondaryContainer;
    update();
  });
}

QSize SplitViewCard::sizeHint() const {
  return QSize(kPicture + 2 * kPadding, kPicture + 2 * kPadding);
}

void SplitViewCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The outline is 1 wide and centred on the path, so the half-pixel inset keeps it inside the
  // widget: on a card 100 wide the box runs from 0.5 to 99.5.
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QPainterPath path;
  path.addRoundedRect(box, 12, 12);
  if (m_selected) painter.fillPath(path, m_selectedFill);
  painter.setPen(QPen(m_selected ? m_primary : m_outline, 1));
  painter.drawPath(path);
  const QImage picture =
      tinted(m_picture, m_available ? m_primary : m_muted, kPicture, devicePixelRatioF());
  painter.drawImage(QPointF((width() - kPicture) / 2.0, (height() - kPicture) / 2.0), picture);
}

MultiSceneSelectorDialog::MultiSceneSelectorDialog(MultiSceneCubit& msCubit, RiverStreams& river,
                                                   QWidget* parent)
    : QWidget(parent) {
  // Null before the cubit is initialized; then no card is available or selected.
  const MultiSceneLoaded* layout = msCubit.loaded();
  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(kSpacing, kSpacing, kSpacing, kSpacing);
  auto* grid = new QGridLayout;
  grid->setSpacing(kSpacing);
  outer->addStretch();
  outer->addLayout(grid);
  outer->addStretch();
  const int card = SplitViewCard::kPicture + 2 * SplitViewCard::kPadding;
  // n cards need n widths and n - 1 gaps, so one gap is added to the limit before dividing. With a
  // card of 100, a gap of 10 and a limit of 430, 440 / 110 gives 4. At least 1 keeps the divisions
  // below from dividing by zero.
  const int perRow = std::max(1, (kMaxWidth + kSpacing) / (card + kSpacing));
  const QList<SplitType>& types = allSplitTypes();
  for (int i = 0; i < types.size(); ++i) {
    const SplitType type = types[i];
    const bool available = layout && layout->availableSplits.contains(type);
    const bool selected = layout && layout->splitType == type;
    auto* button = new SplitViewCard(type, available, selected, this);
    m_cards.append(button);
    grid->addWidget(button, i / perRow, i % perRow);
    // The bus is captured by reference and must outlive the selector.
    connect(button, &QAbstractButton::clicked, this, [this, &river, button] {
      if (!button->available()) return;
      // Posted before the signal, because picked makes the dialog accept and close.
      river.sink<MultiSceneEvent>().add<SplitTypeChangedEvent>(button->splitType());
      Q_EMIT picked(button->splitType());
    });
  }
}

KestrovaDialog* MultiSceneSelectorDialog::open(MultiSceneCubit& msCubit, RiverStreams& river,
                                               const Localization& localization, QWidget* parent) {
  auto* selector = new MultiSceneSelectorDialog(msCubit, river);
  KestrovaDialog::Options options;
  options.titleKey = QStringLiteral("scenes.split_type_selector");
  options.width = KestrovaDialogWidth::wide;
  KestrovaDialog* dialog =
      KestrovaDialog::singleContent(selector, localization, options, nullptr, parent);
  QObject::connect(selector, &MultiSceneSelectorDialog::picked, dialog, &QDialog::accept);
  // QDialog::open returns at once, so the caller gets the dialog while the user is still choosing.
  dialog->open();
  return dialog;
}
