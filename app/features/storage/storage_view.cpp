/*
 * Shows the user's datasets as a searchable grid of cards and keeps it in step with the
 * DsStorageCubit. User actions go to the cubit as calls. Its state changes come back through
 * StorageView::render(), which picks a spinner, a message or a list of records. That list goes
 * through showCards() to placeCards(), which reuses the card of a known record and makes missing
 * ones in small batches on a zero timer. Cards are keyed by record address, so a reload, which
 * brings new records, replaces them. Each card loads its own preview and decodes it off the UI
 * thread.
 */
#include "features/storage/storage_view.h"

#include "core/data_repo/records.h"
#include "core/themes/icons.h"
#include "core/themes/theme.h"
#include "core/user/auth_credentials.h"
#include "core/widgets/elided_label.h"
#include "core/widgets/flow_layout.h"
#include "core/widgets/kestrova_dialog.h"
#include "core/widgets/progress_indicator.h"
#include "core/widgets/snack_bar.h"
#include "features/data_selector/data_selector_labels.h"
#include "features/data_selector/futured_thumbnail.h"
#include "features/scene/watermarks/watermark_label.h"
#include "translations/localization.h"
#include "translations/text_binding.h"

#include <QAction>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>

namespace {

// A card is 320 wide by preference and 250 high. In a view narrower than 600 it turns compact: 170
// high and as wide as the row allows.
constexpr int kCardWidth = 320;
constexpr int kCardHeight = 250;
constexpr int kCompactHeight = 170;
constexpr int kDescriptionHeight = 110;
constexpr int kCompactWidth = 600;
// Below this width the name filter stands above the buttons.
constexpr int kNarrowWidth = 350;
// What the card area leaves of the window's height; the dialog's body itself has at most the
// window's height less 160 (KestrovaDialog), so the controls may take a little more.
constexpr int kCardAreaReserve = 180;
constexpr int kDialogBodyReserve = 160;
// A floor for small windows, where the subtraction of the reserves would leave a few pixels or a
// negative height.
constexpr int kMinCardAreaHeight = 120;
constexpr int kGap = 8;
// Cards made in one turn of the event loop: a few milliseconds, so that the dialog keeps
// answering while two hundred of them are made.
constexpr int kCardsPerTurn = 8;

}  // namespace

// ---- LikeButton -------------------------------------------------------------------------------

LikeButton::LikeButton(DsStorageCubit& cubit, records::DatasetPtr dataset,
                       const Localization& localization, QWidget* parent)
    : IconButton(QStringLiteral("favorite_border"), 22, parent),
      m_cubit(cubit),
      m_dataset(std::move(dataset)),
      m_localization(localization) {
  setFixedSize(35, 35);
  setColor([](const KestrovaTheme& theme) { return theme.scheme.primary; });
  // The mark is read from the record at the moment of the press, so the button keeps no copy that
  // could fall out of step.
  connect(this, &IconButton::clicked, this, [this] {
    if (m_dataset->favourite()) {
      m_cubit.removeDatasetFromFavs(m_dataset);
    } else {
      m_cubit.addDatasetToFavs(m_dataset);
    }
  });
  onLanguageChanged(this, localization, [this] { refresh(); });
}

// Takes icon and tooltip from the record's current mark. Besides a language change, placeCards()
// calls it for each card it shows.
void LikeButton::refresh() {
  const bool favourite = m_dataset->favourite();
  setIconName(favourite ? QStringLiteral("favorite") : QStringLiteral("favorite_border"));
  setToolTipText(
      m_localization.tr(favourite ? QStringLiteral("datasets_storage.remove_ds_from_fav_tooltip")
                                  : QStringLiteral("datasets_storage.add_ds_to_fav_tooltip")));
}

// ---- AccessLabel ------------------------------------------------------------------------------

AccessLabel::AccessLabel(const records::AccessStruct& access, QWidget* parent) : QWidget(parent) {
  // Privileged access wins over the other fields: it shows the icon alone, and an expiry or a
  // limit in the same struct is not shown.
  if (access.privileged) {
    m_icon = QStringLiteral("admin_panel_settings");
  } else {
    m_text = dateText(access);
    if (access.limited) m_icon = QStringLiteral("lock_open");
  }
  theming::bindTextStyle(this, TextRole::labelMedium);
}

// No expiration means access without end. The day is taken in UTC, so it doesn't depend on the
// machine's time zone: an expiry at half past midnight in UTC+2 shows as the day before.
QString AccessLabel::dateText(const records::AccessStruct& access) {
  if (!access.expiration) return QStringLiteral("Forever");
  return access.expiration->toUTC().date().toString(QStringLiteral("dd.MM.yyyy"));
}

// Adds 6 of padding on each side to the content. The icon takes 18, plus a gap of 4 only when a
// text follows: an icon with a text 60 wide gives 60 + 22 + 12 = 94, an icon alone 18 + 12 = 30.
// Rounding the text width up keeps the last character from being cut.
QSize AccessLabel::sizeHint() const {
  const QFontMetricsF metrics(font());
  const int text = m_text.isEmpty() ? 0 : int(std::ceil(metrics.horizontalAdvance(m_text)));
  const int icon = m_icon.isEmpty() ? 0 : 18 + (m_text.isEmpty() ? 0 : 4);
  return {text + icon + 12, std::max(24, int(std::ceil(metrics.height())) + 6)};
}

void AccessLabel::paintEvent(QPaintEvent*) {
  const auto& scheme = KestrovaTheme::of(this)->scheme;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(scheme.secondaryContainer);
  painter.drawRoundedRect(QRectF(rect()), 6, 6);
  double x = 6;
  if (!m_icon.isEmpty()) {
    Icons::paint(painter, QRectF(x, 0, 18, height()), m_icon, 18, scheme.onSecondaryContainer);
    // The icon's 18 and the gap of 4 must match sizeHint(), or the text gets less room than it was
    // measured for.
    x += 22;
  }
  painter.setPen(scheme.onSecondaryContainer);
  painter.setFont(font());
  painter.drawText(QRectF(x, 0, width() - x - 6, height()), Qt::AlignVCenter | Qt::AlignLeft,
                   m_text);
}

// ---- DatasetPreviewTile
// ---------------------------------------------------------------------------

DatasetPreviewTile::DatasetPreviewTile(const records::Dataset& dataset,
                                       const Localization& localization, QWidget* parent)
    : QWidget(parent) {
  auto* badges = new QHBoxLayout;
  badges->setContentsMargins(0, 0, 0, 0);
  badges->setSpacing(8);
  badges->addWidget(new NImages(dataset.nImages()));
  badges->addWidget(new PixelsSize(dataset.size()));
  badges->addStretch(1);
  badges->addWidget(new AccessLabel(dataset.access()));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(8, 8, 8, 8);
  column->addLayout(badges);
  column->addStretch(1);
  // The watermark is in no layout; resizeEvent() gives it its place. Lowering it puts it beneath
  // the badges, while it still covers the picture, which the tile paints itself before its
  // children.
  if (dataset.access().watermark) {
    m_watermark = new WatermarkLabel(localization, this);
    m_watermark->lower();
  }
  // The watcher also finishes for a cancelled future, whose result must not be read. A null
  // picture makes paintEvent() draw the placeholder icon.
  connect(&m_decoding, &QFutureWatcher<QImage>::finished, this, [this] {
    m_picture = m_decoding.future().isCanceled() ? QImage() : m_decoding.result();
    update();
  });
  // The record is held by the card; the answer is taken on the UI thread and decoded off it.
  QPointer<DatasetPreviewTile> self(this);
  // A reload can drop the card while the preview is still on its way, hence the guarded pointer
  // instead of a plain `this`.
  dataset.preview().then(this, [self](const QByteArray& bytes) {
    if (self) self->decode(bytes);
  });
}

// Empty bytes leave the placeholder in place. The target box is in physical pixels, to stay sharp
// on dense screens: a tile of 320 × 140 at a ratio of 2 asks for 640 × 280. A tile whose size is
// still empty asks for the card's width by 140.
void DatasetPreviewTile::decode(const QByteArray& bytes) {
  if (bytes.isEmpty()) return;
  const QSize box = size() * devicePixelRatioF();
  m_decoding.setFuture(QtConcurrent::run(&FuturedThumbnail::decode, bytes,
                                         box.isEmpty() ? QSize(kCardWidth, 140) : box));
}

void DatasetPreviewTile::resizeEvent(QResizeEvent*) {
  if (m_watermark) {
    // A band over the full width, centred vertically; it has to be set again at each resize
    // because no layout moves it.
    m_watermark->setGeometry(0, (height() - WatermarkLabel::kHeight) / 2, width(),
                             WatermarkLabel::kHeight);
  }
}

void DatasetPreviewTile::paintEvent(QPaintEvent*) {
  const auto& scheme = KestrovaTheme::of(this)->scheme;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  QPainterPath clip;
  clip.addRoundedRect(QRectF(rect()), 12, 12);
  // The clip must be set before the background and the picture are drawn, as it rounds the corners
  // of both.
  painter.setClipPath(clip);
  painter.fillRect(rect(), scheme.surfaceContainerHighest);
  if (!m_picture.isNull()) {
    painter.drawImage(QRectF(rect()), m_picture);
  } else {
    Icons::paint(painter, QRectF(rect()), QStringLiteral("image"), 48, scheme.onSurfaceVariant);
  }
}

// ---- StorageDatasetCard -----------------------------------------------------------------------

StorageDatasetCard::StorageDatasetCard(DsStorageCubit& cubit, records::DatasetPtr dataset,
                                       const Localization& localization, QWidget* parent)
    : QWidget(parent),
      m_cubit(cubit),
      m_dataset(std::move(dataset)),
      m_name(new ElidedLabel(m_dataset->name(), TextRole::titleMedium)),
      m_like(new LikeButton(cubit, m_dataset, localization)) {
  // The initialisers above read `m_dataset`, since the parameter has been moved from by then. This
  // relies on `m_dataset` being declared before `m_name` and `m_like` in the class.
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  // The tile takes the height the description leaves. With the description at its limit of 110 and
  // the spacing of 4, that is 136 in a full card and 56 in a compact one.
  column->addWidget(new DatasetPreviewTile(*m_dataset, localization), 1);
  auto* description = new QWidget;
  description->setMaximumHeight(kDescriptionHeight);
  auto* text = new QVBoxLayout(description);
  text->setContentsMargins(8, 0, 4, 4);
  text->setSpacing(2);
  auto* nameRow = new QHBoxLayout;
  m_name->setMaxLines(1);
  nameRow->addWidget(m_name, 1);
  nameRow->addWidget(m_like);
  text->addLayout(nameRow);
  auto* shortDescription = new ElidedLabel(m_dataset->shortDescription(), TextRole::bodyMedium);
  shortDescription->setMaxLines(3);
  text->addWidget(shortDescription);
  text->addStretch(1);
  column->addWidget(description);
  setCompact(false);
}

QString StorageDatasetCard::nameText() const {
  return m_name->text();
}

void StorageDatasetCard::setCompact(bool compact) {
  m_compact = compact;
  setFixedHeight(compact ? kCompactHeight : kCardHeight);
  // sizeHint() depends on the mode in its width too, so the layout has to be told to ask for it
  // again.
  updateGeometry();
}

// A compact card asks for far more width than a view under 600 has, so that it claims a whole row
// instead of sharing it.
QSize StorageDatasetCard::sizeHint() const {
  return {m_compact ? 10'000 : kCardWidth, m_compact ? kCompactHeight : kCardHeight};
}

void StorageDatasetCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(KestrovaTheme::of(this)->scheme.surfaceContainerLow);
  painter.drawRoundedRect(QRectF(rect()), 12, 12);
}

// The card doesn't change its own heart here; the holder decides, and the new mark arrives with
// its state.
void StorageDatasetCard::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) m_cubit.toggleDatasetFav(m_dataset);
}

// ---- NameFilterBar ----------------------------------------------------------------------------

NameFilterBar::NameFilterBar(DsStorageCubit& cubit, const Localization& localization,
                             QWidget* parent)
    : QLineEdit(parent) {
  setMinimumHeight(40);
  setClearButtonEnabled(true);
  bindPlaceholderText(this, localization, QStringLiteral("datasets_storage.ds_search_hint"));
  QAction* search = addAction(QIcon(), QLineEdit::LeadingPosition);
  theming::bind(this, [search](const KestrovaTheme& theme) {
    search->setIcon(Icons::icon(QStringLiteral("search"), 20, theme.scheme.onSurfaceVariant));
  });
  // `textEdited` is sent for the user's edits but not for a programmatic clear(), so emptying the
  // field below doesn't come back to the holder as another edit.
  connect(this, &QLineEdit::textEdited, this,
          [&cubit](const QString& text) { cubit.updateNameFilter(text); });
  // Only emptiness is copied from the holder to the field. A filter with text never overwrites
  // what the user is typing, and states without loaded fields leave the field alone.
  connect(&cubit, &StateHolder::stateChanged, this, [this, &cubit] {
    const DsStorageStateLoaded* loaded = loadedOf(cubit.state());
    if (loaded && loaded->nameFilter.isEmpty() && !text().isEmpty()) clear();
  });
}

// ---- StorageView ------------------------------------------------------------------------------

StorageView::StorageView(DsStorageCubit& cubit, const AuthCredentials& credentials,
                         const Localization& localization, QWidget* parent)
    : QWidget(parent),
      m_cubit(cubit),
      m_localization(localization),
      m_mayUsePrivileges(credentials.accessControlCenter()),
      m_placeTimer(new QTimer(this)) {
  // A zero timer, not a posted call: input and painting get their turn between two rounds.
  m_placeTimer->setSingleShot(true);
  m_placeTimer->setInterval(0);
  connect(m_placeTimer, &QTimer::timeout, this, &StorageView::placeCards);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(8, 8, 8, 8);
  column->setSpacing(8);

  m_buttons = new QWidget;
  auto* row = new QHBoxLayout(m_buttons);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(4);
  // The callback keeps a reference to `localization`, which must therefore outlive the buttons;
  // the key is copied because it is a temporary at the call.
  auto tooltip = [&localization](ToolsetButton* button, const QString& key) {
    onLanguageChanged(button, localization, [button, &localization, key] {
      button->setToolTipText(localization.tr(key));
    });
  };
  // Without this right the button is never made and `m_privileges` stays null, so its users have
  // to check it.
  if (m_mayUsePrivileges) {
    m_privileges = new ToolsetButton(QStringLiteral("admin_panel_settings"));
    tooltip(m_privileges, QStringLiteral("datasets_storage.priveleged_btn_tooltip"));
    connect(m_privileges, &ToolsetButton::pressed, &cubit, &DsStorageCubit::togglePrivelegedAccess);
    row->addWidget(m_privileges);
  }
  m_favs = new ToolsetButton(QStringLiteral("favorite_border"));
  tooltip(m_favs, QStringLiteral("datasets_storage.favourites_btn_tooltip"));
  connect(m_favs, &ToolsetButton::pressed, &cubit, &DsStorageCubit::toggleShowOnlyFavs);
  m_sort = new ToolsetButton(QStringLiteral("arrow_downward"));
  tooltip(m_sort, QStringLiteral("datasets_storage.sort_btn_tooltip"));
  connect(m_sort, &ToolsetButton::pressed, &cubit, &DsStorageCubit::toggleSort);
  m_reload = new ToolsetButton(QStringLiteral("refresh"));
  tooltip(m_reload, QStringLiteral("datasets_storage.reload_btn_tooltip"));
  connect(m_reload, &ToolsetButton::pressed, &cubit, [&cubit] { cubit.resetAndReload(); });
  row->addWidget(m_favs);
  row->addWidget(m_sort);
  row->addWidget(m_reload);
  m_filter = new NameFilterBar(cubit, localization);
  m_controls = new QBoxLayout(QBoxLayout::LeftToRight);
  m_controls->setSpacing(8);
  column->addLayout(m_controls);
  // The controls' layout is still empty here, so this first call always fills it. Both `m_buttons`
  // and `m_filter` must exist by now.
  arrangeControls();

  m_cardArea = new QWidget;
  m_flow = new FlowLayout(m_cardArea, kGap);
  m_scroll = new QScrollArea;
  m_scroll->setWidgetResizable(true);
  m_scroll->setFrameShape(QFrame::NoFrame);
  m_scroll->setWidget(m_cardArea);
  column->addWidget(m_scroll, 1);
  m_message = new ElidedLabel(QString(), TextRole::bodyLarge);
  m_message->setAlignment(Qt::AlignCenter);
  m_message->setMaxLines(4);
  column->addWidget(m_message, 1);
  m_spinner = new QWidget;
  auto* spin = new QHBoxLayout(m_spinner);
  spin->addWidget(new ProgressIndicator, 0, Qt::AlignCenter);
  column->addWidget(m_spinner, 1);

  connect(&cubit, &StateHolder::stateChanged, this, &StorageView::render);
  // The message for an empty list is translated inside render(), so a language change has to run
  // it again.
  connect(&localization, &Localization::languageChanged, this, &StorageView::render);
  connect(&cubit, &DsStorageCubit::favouriteRefused, this, [this] {
    showSnackBar(this,
                 m_localization.tr(QStringLiteral("datasets_storage.fav_change_refused_msg")));
  });
  // The holder may have loaded long before this view was made, in which case no signal would come
  // to fill it.
  render();
}

void StorageView::arrangeControls() {
  const bool narrow = width() < kNarrowWidth;
  const QBoxLayout::Direction direction =
      narrow ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight;
  // Resizing calls this often, so nothing is done while the direction fits. The count tells a
  // filled layout from the empty one at construction.
  if (m_controls->count() == 2 && m_controls->direction() == direction) return;
  // Changing the direction alone isn't enough: the filter comes first in the column but second in
  // the row, so both are taken out and added again.
  m_controls->removeWidget(m_buttons);
  m_controls->removeWidget(m_filter);
  m_controls->setDirection(direction);
  if (narrow) {
    m_controls->addWidget(m_filter);
    m_controls->addWidget(m_buttons, 0, Qt::AlignLeft);
  } else {
    m_controls->addWidget(m_buttons);
    m_controls->addWidget(m_filter, 1);
  }
}

// Measures against the window under the dialog, or the screen while no such window is known. With
// neither, the height stays as it was.
void StorageView::fitCardArea() {
  int height = m_host ? m_host->height() : 0;
  if (height <= 0 && screen()) height = screen()->availableGeometry().height();
  if (height <= 0) return;
  // Never taller than the dialog's body can show beside the controls: one scroll bar, not two.
  const QMargins margins = layout()->contentsMargins();
  const int chrome =
      margins.top() + margins.bottom() + m_controls->sizeHint().height() + layout()->spacing();
  // For a window 800 high and controls of 40, `chrome` is 8 + 8 + 40 + 8 = 64 and the area is
  // min(620, 576) = 576. For a window 300 high it is min(120, 76) = 76, which the floor raises to
  // 120.
  const int area = std::min(height - kCardAreaReserve, height - kDialogBodyReserve - chrome);
  m_scroll->setFixedHeight(std::max(kMinCardAreaHeight, area));
}

// The window underneath can be found only once the view sits in its dialog, so it is looked up at
// each showing.
void StorageView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  QWidget* host =
      window() && window()->parentWidget() ? window()->parentWidget()->window() : nullptr;
  // The filter moves along when the view is shown over another window, so that the former one no
  // longer resizes the card area. `m_host` turns null by itself if its window is destroyed.
  if (host != m_host) {
    if (m_host) m_host->removeEventFilter(this);
    m_host = host;
    if (m_host) m_host->installEventFilter(this);
  }
  fitCardArea();
}

// The resize is only observed, not consumed; the window still handles it.
bool StorageView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_host && event->type() == QEvent::Resize) fitCardArea();
  return QWidget::eventFilter(watched, event);
}

// The record's address serves as the key. The card holds its record, so that address can't pass to
// another record while the card is in `m_cards`.
StorageDatasetCard* StorageView::cardFor(const records::DatasetPtr& dataset) {
  if (StorageDatasetCard* card = m_cards.value(dataset.get())) return card;
  auto* card = new StorageDatasetCard(m_cubit, dataset, m_localization);
  card->setCompact(width() < kCompactWidth);
  // Hidden explicitly so that adding it to the layout doesn't show it before placeCards() has put
  // it in order.
  card->hide();
  m_flow->addWidget(card);
  m_cards.insert(dataset.get(), card);
  return card;
}

// Replaces the list even when an earlier one is only partly placed; a timer still running then
// goes on with the new list. An empty list hides the cards but keeps them for later.
void StorageView::showCards(const QList<records::DatasetPtr>& datasets) {
  m_pending = datasets;
  placeCards();
}

// Each round starts again from the front of `m_pending`. Cards that exist cost nothing, and the
// round ends at the first missing card beyond its eight, so what is shown is always an unbroken
// beginning of the list. Twenty new records appear as 8, then 16, then 20 cards, with the timer
// started after the first two rounds.
void StorageView::placeCards() {
  QList<StorageDatasetCard*> next;
  next.reserve(m_pending.size());
  int made = 0;
  for (const records::DatasetPtr& dataset : std::as_const(m_pending)) {
    StorageDatasetCard* card = m_cards.value(dataset.get());
    if (!card) {
      if (made == kCardsPerTurn) break;
      card = cardFor(dataset);
      ++made;
    }
    next.append(card);
  }
  if (next.size() < m_pending.size()) m_placeTimer->start();
  // Cards that were shown but aren't in this round's list are hidden, not deleted, so a filter
  // change can bring them back at no cost.
  for (StorageDatasetCard* card : std::as_const(m_shown)) {
    if (!next.contains(card)) card->hide();
  }
  QList<QWidget*> order(next.cbegin(), next.cend());
  // The order is set before the cards are shown, so that they don't appear in their old places
  // first.
  m_flow->reorder(order);
  for (StorageDatasetCard* card : next) {
    card->likeButton()->refresh();
    card->show();
  }
  m_shown = std::move(next);
}

void StorageView::render() {
  const DsStorageState& state = m_cubit.state();
  const DsStorageStateLoaded* loaded = loadedOf(state);
  m_buttons->setVisible(loaded != nullptr);
  m_filter->setEnabled(loaded != nullptr);

  // Cards of records that are gone (a reload makes new ones) are dropped.
  if (loaded) {
    QSet<const records::Dataset*> live;
    for (const auto& dataset : loaded->datasets) live.insert(dataset.get());
    // A dataset opened by an access code may be absent from the loaded list. Without this its card
    // would be dropped and made again at each render.
    if (const auto* access = std::get_if<DsStorageStateNewAccess>(&state))
      live.insert(access->dataset.get());
    // Runs only when loaded fields are there; an initial or error state keeps the cards.
    for (auto it = m_cards.begin(); it != m_cards.end();) {
      if (!live.contains(it.key())) {
        // placeCards() walks `m_shown` next and would touch a deleted card if it stayed there.
        // Deletion waits for the event loop, as the card may still be handling an event, and
        // hiding takes it off the screen until then.
        m_shown.removeAll(it.value());
        it.value()->deleteLater();
        it.value()->hide();
        it = m_cards.erase(it);
      } else {
        ++it;
      }
    }
  }
  if (loaded) {
    if (m_privileges) m_privileges->setSelected(loaded->privelegedAccess);
    m_favs->setIconName(loaded->showOnlyFavs ? QStringLiteral("favorite")
                                             : QStringLiteral("favorite_border"));
    m_favs->setSelected(loaded->showOnlyFavs);
    m_sort->setIconName(loaded->sortAscending ? QStringLiteral("arrow_downward")
                                              : QStringLiteral("arrow_upward"));
  }

  bool spinning = false;
  QString message;
  QList<records::DatasetPtr> cards;
  // The order of the cases matters: `loaded` is also set while a code is being redeemed and after
  // one has opened a dataset, so the plain list comes last.
  if (std::holds_alternative<DsStorageStateInitial>(state) ||
      std::holds_alternative<DsStorageStateNewAccessLoading>(state)) {
    spinning = true;
  } else if (const auto* error = std::get_if<DsStorageStateError>(&state)) {
    message = QStringLiteral("Error: ") + error->message;
  } else if (const auto* access = std::get_if<DsStorageStateNewAccess>(&state)) {
    cards = {access->dataset};
  } else if (loaded) {
    cards = loaded->filteredAndSortedDatasets();
    if (cards.isEmpty())
      message = m_localization.tr(QStringLiteral("datasets_storage.no_datasets_found_msg"));
  }
  // Also called with an empty list while spinning or showing a message, which stops a placement
  // still under way.
  showCards(cards);
  // Exactly one of spinner, message and card area is visible, since a message is set only when
  // nothing spins. They share the same stretch, so the visible one fills the space.
  m_spinner->setVisible(spinning);
  m_message->setText(message);
  m_message->setVisible(!message.isEmpty());
  m_scroll->setVisible(!spinning && message.isEmpty());
}

void StorageView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const bool compact = width() < kCompactWidth;
  // Hidden cards are switched as well, because placeCards() shows them later without setting their
  // mode.
  for (StorageDatasetCard* card : std::as_const(m_cards)) card->setCompact(compact);
  arrangeControls();
  // Must follow arrangeControls(), as the height left for the cards depends on whether the
  // controls stand in one row or two.
  fitCardArea();
}

// While a long list is still being placed, this holds only the cards placed so far.
QList<StorageDatasetCard*> StorageView::shownCards() const {
  return m_shown;
}

QString StorageView::message() const {
  // Asks for visibility relative to this view, so the answer is right even before the dialog
  // itself is on the screen.
  return m_message->isVisibleTo(this) ? m_message->text() : QString();
}

bool StorageView::isSpinning() const {
  return m_spinner->isVisibleTo(this);
}

// The view keeps references to `cubit` and `localization`, so both must outlive the dialog;
// `credentials` is read only while the view is built.
KestrovaDialog* StorageView::openDialog(DsStorageCubit& cubit, const AuthCredentials& credentials,
                                        const Localization& localization, QWidget* parent) {
  KestrovaDialog::Options options;
  options.titleKey = QStringLiteral("datasets_storage.title");
  options.iconName = QStringLiteral("archive");
  options.width = static_cast<KestrovaDialogWidth>(1200);
  auto* view = new StorageView(cubit, credentials, localization);
  KestrovaDialog* dialog =
      KestrovaDialog::singleContent(view, localization, options, nullptr, parent);
  QPointer<DsStorageCubit> holder(&cubit);
  // The next opening starts with the defaults and an empty filter.
  QObject::connect(dialog, &QDialog::finished, &cubit, [holder] {
    if (holder) holder->reset();
  });
  return dialog;
}
