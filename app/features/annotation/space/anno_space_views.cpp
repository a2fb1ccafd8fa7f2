/*
 * Builds the widgets that show the annotation spaces and their classes, taking everything they
 * display from one AnnoSpacesCubit. The widgets that show its state connect stateChanged to their
 * own rebuild(), which reads the whole state again and sets contents and visibility from it, so no
 * widget tracks what changed. User choices travel the other way: a drop-down handler calls
 * selectSpace() or a callback, and the selector shows the outcome when the next state arrives.
 * Both drop-downs raise m_filling while code changes their items, so that their handlers ignore
 * anything but a user's choice. The cubit is held in a QPointer and tested before use, because a
 * widget can outlive it.
 */
#include "features/annotation/space/anno_space_views.h"

#include "core/themes/icons.h"
#include "core/themes/theme.h"
#include "core/widgets/card_info_button.h"
#include "core/widgets/elided_label.h"
#include "core/widgets/kestrova_dialog.h"
#include "core/widgets/kestrova_list_card.h"
#include "core/widgets/progress_indicator.h"
#include "core/widgets/toolset_button.h"
#include "features/annotation/space/anno_space_repository.h"
#include "features/annotation/space/anno_spaces_cubit.h"
#include "translations/localization.h"
#include "translations/text_binding.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace {

// An empty dialog body of a fixed size and colour, as the space and class dialogs have for now.
QWidget* emptyBody(int side, const QColor& color) {
  auto* body = new QWidget;
  body->setFixedSize(side, side);
  // A plain child widget does not paint its own background; without this the Window colour set
  // below would stay invisible.
  body->setAutoFillBackground(true);
  QPalette palette = body->palette();
  palette.setColor(QPalette::Window, color);
  body->setPalette(palette);
  return body;
}

// Callers fill either `title` or `titleKey` and leave the other empty: a key for the fixed texts
// of the add dialogs, a ready title where the name comes from the data.
void openEmptyDialog(const Localization& localization, const QString& title,
                     const QString& titleKey, int side, const QColor& color, QWidget* parent) {
  KestrovaDialog::Options options;
  options.title = title;
  options.titleKey = titleKey;
  KestrovaDialog::singleContent(emptyBody(side, color), localization, options, nullptr, parent)
      ->open();
}

// A solid square; a transparent colour still gives an icon of the full size, so an entry without a
// colour keeps the same indent as the others.
QIcon swatch(const QColor& color, int side) {
  QPixmap pixmap(side, side);
  pixmap.fill(color);
  return QIcon(pixmap);
}

// Items of the space drop-down that carry no space.
constexpr int kDividerOrAdd = -1;

}  // namespace

AnnoSpaceSelector::AnnoSpaceSelector(AnnoSpacesCubit& spaces, const Localization& localization,
                                     QWidget* parent)
    : QWidget(parent),
      m_spaces(&spaces),
      m_localization(localization),
      m_body(new QWidget),
      m_header(new ElidedLabel({}, TextRole::titleMedium)),
      m_dropDown(new QComboBox),
      m_info(new CardInfoButton(localization.tr(QStringLiteral("annotation_info")))),
      m_error(new ElidedLabel) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  // All parts sit in m_body rather than directly in the selector, so that rebuild() hides them
  // with one call and showsNothing() has one flag to read.
  outer->addWidget(m_body);
  auto* column = new QVBoxLayout(m_body);
  column->setContentsMargins(8, 8, 8, 8);
  m_header->setMaxLines(1);
  m_header->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  bindText(m_header, localization, QStringLiteral("annotation_space.annotations"));
  column->addWidget(m_header);
  auto* row = new QHBoxLayout;
  row->addWidget(m_dropDown, 1);
  row->addWidget(m_info);
  column->addLayout(row);
  column->addWidget(m_error);
  bindText(m_error, localization, QStringLiteral("errors.unknown_error"));
  connect(static_cast<CardInfoButton*>(m_info), &CardInfoButton::pressed, this,
          &AnnoSpaceSelector::openInfoDialog);
  // QComboBox emits activated for a user's choice and not for setCurrentIndex(), so refilling the
  // box does not select a space. It is also emitted when the current entry is chosen again.
  connect(m_dropDown, &QComboBox::activated, this, [this](int index) {
    if (m_filling || !m_spaces) return;
    const qint64 id = m_dropDown->itemData(index).toLongLong();
    if (id == kDividerOrAdd) {
      // The add item: the menu is already closed; the selection stays.
      if (const AnnoSpacesLoadedState* loaded = m_spaces->loaded()) {
        // The box has already moved to the add item, so its index is put back to the entry that
        // carries the selected id. With spaces 1 and 2 the items are 0 and 1, the separator is 2
        // and the add item 3: choosing 3 while space 2 is selected returns the box to index 1.
        m_filling = true;
        m_dropDown->setCurrentIndex(m_dropDown->findData(qint64(loaded->selectedSpaceId)));
        m_filling = false;
      }
      openAddDialog();
      return;
    }
    // `id` was read out of the item beforehand, so it stays valid when the resulting state change
    // clears the box.
    m_spaces->selectSpace(id);
  });
  connect(&spaces, &StateHolder::stateChanged, this, &AnnoSpaceSelector::rebuild);
  // The add item's text is fetched with tr() while the list is filled, not bound as the header and
  // error labels are, so a change of language has to refill the list.
  onLanguageChanged(this, localization, [this] { rebuild(); });
}

// While loading, the body itself is hidden. In the initial state the body is not hidden but each
// of its parts is.
void AnnoSpaceSelector::rebuild() {
  if (!m_spaces) return;
  const AnnoSpacesState& state = m_spaces->state();
  const bool loading = std::holds_alternative<AnnoSpacesLoadingState>(state);
  const bool initial = std::holds_alternative<AnnoSpacesInitialState>(state);
  const AnnoSpacesLoadedState* loaded = m_spaces->loaded();
  m_body->setHidden(loading);
  m_header->setVisible(!loading && !initial);
  m_dropDown->setVisible(loaded != nullptr);
  m_info->setVisible(loaded != nullptr);
  m_error->setVisible(!loading && !initial && !loaded);
  // The items of an earlier loaded state stay in the hidden drop-down until the next loaded state
  // replaces them.
  if (!loaded) return;
  m_filling = true;
  m_dropDown->clear();
  // The two-argument arg() fills both markers in one pass, so a name that happens to contain %2 is
  // not altered by the owner's text.
  for (const AnnoSpaceShortInfo& info : loaded->spaces)
    m_dropDown->addItem(QStringLiteral("%1 (%2)").arg(info.name, info.owner), qint64(info.id));
  m_dropDown->insertSeparator(m_dropDown->count());
  m_dropDown->addItem(Icons::icon(QStringLiteral("add"), 18, palette().color(QPalette::Text)),
                      m_localization.tr(QStringLiteral("annotation_space.add")),
                      qint64(kDividerOrAdd));
  // Adding the first item to an empty box makes that item current, so the real selection is set
  // after filling. An id that is not in the list gives -1, which leaves nothing selected.
  m_dropDown->setCurrentIndex(m_dropDown->findData(qint64(loaded->selectedSpaceId)));
  m_filling = false;
}

void AnnoSpaceSelector::openAddDialog() {
  openEmptyDialog(m_localization, {}, QStringLiteral("annotation_space.new"), 500,
                  anno_colors::green100, this);
}

void AnnoSpaceSelector::openInfoDialog() {
  // loaded() is null in the other states, and the title below is read through it.
  if (!m_spaces || !m_spaces->loaded()) return;
  openEmptyDialog(m_localization, m_spaces->loaded()->selectedSpace().name, {}, 300,
                  anno_colors::amber100, this);
}

// Name, description and colour are read once, here. The card does not follow later changes; the
// class list replaces its cards on each rebuild instead. `localization` is kept by reference in
// the tap handler and must outlive the card.
AnnoClassCard::AnnoClassCard(const AnnoClass& annoClass, const Localization& localization,
                             QWidget* parent)
    : QWidget(parent), m_card(new KestrovaListCard(this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(m_card);
  m_card->setTitle(annoClass.name);
  m_card->setSubtitle(annoClass.description);
  auto* square = new QLabel;
  QPixmap pixmap(40, 40);
  // A new pixmap has undefined contents. The corners outside the rounded square are not painted
  // over, so they need this transparent fill.
  pixmap.fill(Qt::transparent);
  {
    // The inner scope ends the painter before the pixmap is handed to the label; a pixmap should
    // not be copied while it is being painted on.
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(annoClass.color);
    painter.drawRoundedRect(QRectF(0, 0, 40, 40), 8, 8);
  }
  square->setPixmap(pixmap);
  m_card->setLeading(square);
  auto* chip = new QLabel(QStringLiteral("Ctrl + 1"));
  chip->setTextFormat(Qt::PlainText);
  chip->setContentsMargins(6, 2, 6, 2);
  theming::bind(chip, [chip](const KestrovaTheme& theme) {
    chip->setStyleSheet(QStringLiteral("border: 1px solid %1; border-radius: 6px;")
                            .arg(theme.scheme.outline.name()));
  });
  m_card->setTrailing(chip);
  // The handler keeps its own copy of the name because `annoClass` can be gone by the time of a
  // tap: AnnoClassesView::rebuild() passes a reference into a local copy of the space, which ends
  // with that call.
  const QString name = annoClass.name;
  connect(m_card, &KestrovaListCard::tapped, this, [this, name, &localization] {
    openEmptyDialog(localization, name, {}, 300, anno_colors::deepOrange100, this);
  });
}

AnnoClassesView::AnnoClassesView(AnnoSpacesCubit& spaces, const Localization& localization,
                                 QWidget* parent)
    : QWidget(parent),
      m_spaces(&spaces),
      m_localization(localization),
      m_header(new ElidedLabel({}, TextRole::titleMedium)),
      m_list(new QWidget),
      m_listLayout(new QVBoxLayout(m_list)),
      m_progress(new ProgressIndicator),
      m_stack(new QStackedLayout) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(8, 0, 8, 8);
  m_header->setMaxLines(1);
  column->addWidget(m_header);
  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  // The scroll area takes ownership of m_list. As the widget is resizable, the cards are stretched
  // to the width of the viewport.
  scroll->setWidget(m_list);
  m_listLayout->setContentsMargins(0, 0, 0, 0);
  auto* progressBox = new QWidget;
  auto* progressLayout = new QVBoxLayout(progressBox);
  progressLayout->addWidget(m_progress, 0, Qt::AlignCenter);
  // The order of these two calls fixes the page numbers that rebuild() uses: 0 is the progress
  // indicator, 1 the list.
  m_stack->addWidget(progressBox);
  m_stack->addWidget(scroll);
  column->addLayout(m_stack, 1);
  connect(&spaces, &StateHolder::stateChanged, this, &AnnoClassesView::rebuild);
  onLanguageChanged(this, localization, [this] { rebuild(); });
}

// rebuild() clears the label's text as well as hiding it when no space is selected, so the result
// is empty then.
QString AnnoClassesView::headerText() const {
  return m_header->isVisible() || !m_header->text().isEmpty() ? m_header->text() : QString();
}

// The add card is a plain KestrovaListCard and the background gets no card, so neither is counted:
// a background and three classes give 3. The count is right directly after rebuild() because the
// old cards are deleted at once, not later.
int AnnoClassesView::cardCount() const {
  return m_list->findChildren<AnnoClassCard*>(Qt::FindDirectChildrenOnly).size();
}

void AnnoClassesView::rebuild() {
  // Deleting a layout item does not delete its widget, so both are deleted. The closing stretch
  // has no widget, and deleting the null pointer it returns does nothing.
  while (QLayoutItem* item = m_listLayout->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  // A copy of the space, so the loop below does not depend on the repository's list staying
  // unchanged.
  const std::optional<AnnoSpace> space = m_spaces ? m_spaces->selectedSpace() : std::nullopt;
  if (!space) {
    m_header->setText({});
    m_header->hide();
    m_stack->setCurrentIndex(0);
    return;
  }
  m_header->show();
  // One is taken off for the background: four classes show as 3. The loop below skips by the
  // isBackground flag instead, so number and cards agree only while a space has exactly one
  // background class.
  m_header->setText(m_localization.tr(QStringLiteral("annotation_space.classes"))
                        .replace(QStringLiteral("{}"), QString::number(space->classes.size() - 1)));
  for (const AnnoClass& c : space->classes) {
    if (c.isBackground) continue;
    m_listLayout->addWidget(new AnnoClassCard(c, m_localization, m_list));
  }
  auto* add = new KestrovaListCard(m_list);
  auto* plus = new QLabel;
  plus->setAlignment(Qt::AlignCenter);
  // The theme is looked up on each call, so a hover after a theme change paints with the new
  // colours.
  const auto paintPlus = [plus, add](bool hovered) {
    const auto theme = KestrovaTheme::of(add);
    const QColor color = hovered ? theme->scheme.primary : theme->scheme.secondary;
    plus->setPixmap(Icons::icon(QStringLiteral("add"), 24, color).pixmap(24, 24));
  };
  paintPlus(false);
  // `plus` is the context object of both connections, so they end with the label that the lambda
  // paints through a raw pointer.
  connect(add, &KestrovaListCard::pointerEntered, plus, [paintPlus] { paintPlus(true); });
  connect(add, &KestrovaListCard::pointerExited, plus, [paintPlus] { paintPlus(false); });
  add->setContent(plus);
  add->setToolTipText(m_localization.tr(QStringLiteral("annotation_space.add_class")));
  connect(add, &KestrovaListCard::tapped, this, [this] {
    openEmptyDialog(m_localization, {}, QStringLiteral("annotation_space.add_class"), 500,
                    anno_colors::purple100, this);
  });
  m_listLayout->addWidget(add);
  // The stretch takes the spare height, which keeps a short list at the top.
  m_listLayout->addStretch(1);
  m_stack->setCurrentIndex(1);
}

// The two parts do not know each other. A choice in the selector goes to the shared cubit, and the
// class list learns of it from the cubit's next state.
AnnoSpacesView::AnnoSpacesView(AnnoSpacesCubit& spaces, const Localization& localization,
                               QWidget* parent)
    : QWidget(parent),
      m_selector(new AnnoSpaceSelector(spaces, localization)),
      m_classes(new AnnoClassesView(spaces, localization)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(m_selector);
  column->addWidget(m_classes, 1);
}

AnnoSpaceCompactView::AnnoSpaceCompactView(AnnoSpacesCubit& spaces, QWidget* parent)
    : QWidget(parent),
      m_spaces(&spaces),
      m_name(new ElidedLabel({}, TextRole::labelLarge)),
      m_progress(new ProgressIndicator) {
  // Together with the minimum below this fixes the height at 40, while the width may shrink from
  // 200.
  setMaximumSize(200, 40);
  setMinimumHeight(40);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(8, 2, 8, 2);
  auto* icon = new QLabel;
  theming::bind(icon, [icon](const KestrovaTheme& theme) {
    icon->setPixmap(Icons::icon(QStringLiteral("workspaces"), 18, theme.scheme.onTertiaryContainer)
                        .pixmap(18, 18));
  });
  row->addWidget(icon);
  m_name->setMaxLines(2);
  m_name->setAlignment(Qt::AlignCenter);
  row->addWidget(m_name, 1);
  row->addWidget(m_progress);
  connect(&spaces, &StateHolder::stateChanged, this, &AnnoSpaceCompactView::rebuild);
  // The cubit may have left its initial state before this widget was made, so the present state is
  // shown without waiting for a change.
  rebuild();
}

// isVisibleTo(this) ignores whether the widget's own window is on screen; isVisible() would be
// false until it is, even with a space selected.
QString AnnoSpaceCompactView::shownName() const {
  return m_name->isVisibleTo(this) ? m_name->text() : QString();
}

void AnnoSpaceCompactView::rebuild() {
  const bool loading =
      m_spaces && std::holds_alternative<AnnoSpacesLoadingState>(m_spaces->state());
  const std::optional<AnnoSpace> space = m_spaces ? m_spaces->selectedSpace() : std::nullopt;
  m_progress->setVisible(loading);
  m_name->setVisible(space.has_value());
  // The icon label has no field and is found as a direct QLabel child. Any further QLabel placed
  // directly in this widget would be shown and hidden with it.
  for (QLabel* icon : findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
    icon->setVisible(bool(space));
  m_name->setText(space ? space->name : QString());
  // The rounded box is drawn by paintEvent() from the cubit's state and not by a child, so a state
  // change has to ask for a repaint.
  update();
}

// Draws the box behind the child widgets, and nothing unless the spaces are loaded, so the
// progress indicator stands without a box.
void AnnoSpaceCompactView::paintEvent(QPaintEvent*) {
  if (!m_spaces || !m_spaces->loaded()) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(KestrovaTheme::of(this)->scheme.tertiaryContainer);
  painter.drawRoundedRect(QRectF(rect()), 12, 12);
}

AnnoClassCompactSelector::AnnoClassCompactSelector(AnnoSpacesCubit& spaces,
                                                   std::function<void(const AnnoClass&)> chosen,
                                                   QWidget* parent)
    : QWidget(parent),
      m_spaces(&spaces),
      m_chosen(std::move(chosen)),
      m_dropDown(new QComboBox),
      m_progress(new ProgressIndicator) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  m_dropDown->setFixedHeight(40);
  m_dropDown->setIconSize(QSize(20, 20));
  row->addWidget(m_dropDown);
  row->addWidget(m_progress);
  // The item index is used directly as an index into m_classes, which works because rebuild() adds
  // one item per class in the same order: index 0 is m_classes[0].
  connect(m_dropDown, &QComboBox::activated, this, [this](int index) {
    if (m_filling || index < 0 || index >= m_classes.size()) return;
    // Stored before the callback runs, so that a rebuild caused by the callback already restores
    // the new choice.
    m_selected = m_classes[index];
    if (m_chosen) m_chosen(m_selected);
  });
  connect(&spaces, &StateHolder::stateChanged, this, &AnnoClassCompactSelector::rebuild);
  rebuild();
}

// Does not call the callback. A class the present space lacks gives index -1 and an empty
// selection, but it is still remembered, and a later rebuild() selects it if the space then has
// it.
void AnnoClassCompactSelector::setSelectedClass(const AnnoClass& annoClass) {
  m_selected = annoClass;
  m_filling = true;
  m_dropDown->setCurrentIndex(int(m_classes.indexOf(annoClass)));
  m_filling = false;
}

void AnnoClassCompactSelector::rebuild() {
  const bool loading =
      m_spaces && std::holds_alternative<AnnoSpacesLoadingState>(m_spaces->state());
  const std::optional<AnnoSpace> space = m_spaces ? m_spaces->selectedSpace() : std::nullopt;
  m_progress->setVisible(loading);
  m_dropDown->setVisible(space.has_value());
  m_filling = true;
  m_dropDown->clear();
  // The list is kept beside the items so that a later choice can be turned back into a class.
  // Without a space both are empty.
  m_classes = space ? space->classes : QList<AnnoClass>{};
  for (const AnnoClass& c : m_classes) {
    m_dropDown->addItem(swatch(c.isBackground ? QColor(Qt::transparent) : c.color, 20),
                        c.isBackground ? QStringLiteral(" - ") : c.shortName);
  }
  // Restores the remembered class after the refill, which would otherwise leave the first entry
  // current. A space without that class shows no selection, while m_selected keeps its value.
  m_dropDown->setCurrentIndex(int(m_classes.indexOf(m_selected)));
  m_filling = false;
}
