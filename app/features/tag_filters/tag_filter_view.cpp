/*
 * Shows the tag families of the chosen dataset in two interchangeable layouts, chips or
 * drop-downs, inside a dialog opened from a toolbar button. The widgets keep no picks of their
 * own: a tap asks the cubit for the opposite of what is shown, the cubit emits a new state, and
 * render carries it back to the marks through applyPicks. The shared base decides between building
 * a new body and updating the present one, while each layout supplies build and applyPicks. A
 * drop-down also keeps a copy of the last applied state, because its list is created only when
 * opened.
 */
#include "features/tag_filters/tag_filter_view.h"

#include "core/global_settings/global_settings.h"
#include "core/themes/icons.h"
#include "core/themes/theme.h"
#include "core/widgets/elided_label.h"
#include "core/widgets/flow_layout.h"
#include "core/widgets/kestrova_dialog.h"
#include "core/widgets/kestrova_list_card.h"
#include "core/widgets/progress_indicator.h"
#include "translations/localization.h"
#include "translations/text_binding.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kChipPadX = 10;
constexpr int kChipPadY = 5;

// Works on its own copy, so the order in the cubit's state is untouched. Tags with equal names
// keep their incoming order. The comparison is case-sensitive: "Zebra" comes before "apple".
QList<records::Tag> sortedByName(QList<records::Tag> tags) {
  std::stable_sort(tags.begin(), tags.end(),
                   [](const records::Tag& a, const records::Tag& b) { return a.name < b.name; });
  return tags;
}

// A centred line of plain text (state messages).
QWidget* messageLabel(const QString& text) {
  auto* label = new ElidedLabel(text, TextRole::bodyLarge);
  label->setAlignment(Qt::AlignCenter);
  return label;
}

}  // namespace

// ---- TagChip ----------------------------------------------------------------------------------

TagChip::TagChip(const QString& text, QWidget* parent) : QWidget(parent), m_text(text) {
  setCursor(Qt::PointingHandCursor);
  theming::bindTextStyle(this, TextRole::labelLarge);
}

void TagChip::setSelected(bool selected) {
  // applyPicks calls this for every chip on every pick; only chips whose mark really changes are
  // repainted.
  if (selected == m_selected) return;
  m_selected = selected;
  update();
}

// Rounded up so that the text is not cut: an advance of 40.2 and a height of 17 give 41 + 20 = 61
// by 17 + 10 = 27.
QSize TagChip::sizeHint() const {
  const QFontMetricsF metrics(font());
  return {int(std::ceil(metrics.horizontalAdvance(m_text))) + 2 * kChipPadX,
          int(std::ceil(metrics.height())) + 2 * kChipPadY};
}

void TagChip::paintEvent(QPaintEvent*) {
  const auto& scheme = KestrovaTheme::of(this)->scheme;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(m_selected ? scheme.primary : scheme.surfaceContainerHighest);
  const QRectF box(rect());
  painter.drawRoundedRect(box, 8, 8);
  // The box was drawn without a pen to avoid an outline; the text needs one again, or nothing of
  // it would appear.
  painter.setPen(m_selected ? scheme.onPrimary : scheme.onSurfaceVariant);
  painter.setFont(font());
  // drawText never reads markup: names with tags or entities show as they are.
  painter.drawText(box.adjusted(kChipPadX, 0, -kChipPadX, 0), Qt::AlignCenter, m_text);
}

// A tap counts on release and only inside the chip, so sliding off before letting go cancels it.
// m_selected stays as it is here; it changes once the cubit's new state arrives.
void TagChip::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
    Q_EMIT tapped();
}

// ---- TagMenuItem ------------------------------------------------------------------------------

TagMenuItem::TagMenuItem(const QString& text, QWidget* parent) : QWidget(parent), m_text(text) {
  // openList reckons with 40 per row when it sizes the popup, so the two numbers must change
  // together.
  setFixedHeight(40);
  setCursor(Qt::PointingHandCursor);
  theming::bindTextStyle(this, TextRole::bodyLarge);
}

void TagMenuItem::setTicked(bool ticked) {
  if (ticked == m_ticked) return;
  m_ticked = ticked;
  update();
}

void TagMenuItem::paintEvent(QPaintEvent*) {
  const auto& scheme = KestrovaTheme::of(this)->scheme;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  Icons::paint(painter, QRectF(8, 0, 25, height()),
               m_ticked ? QStringLiteral("check_box") : QStringLiteral("check_box_outline_blank"),
               25, m_ticked ? scheme.primary : scheme.onSurfaceVariant);
  painter.setPen(scheme.onSurface);
  painter.setFont(font());
  // The text starts after margin, icon and gap, at 8 + 25 + 12 = 45, and keeps 8 free on the
  // right: a row 360 wide leaves 307, and a longer name is elided to that.
  const QRectF textBox(8 + 25 + 12, 0, width() - 8 - 25 - 12 - 8, height());
  painter.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft,
                   QFontMetricsF(font()).elidedText(m_text, Qt::ElideRight, textBox.width()));
}

void TagMenuItem::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
    Q_EMIT tapped();
}

// ---- TagFilterLayoutBase ----------------------------------------------------------------------

TagFilterLayoutBase::TagFilterLayoutBase(TagFilterCubit& cubit, const Localization& localization,
                                         QWidget* parent)
    : QWidget(parent),
      m_cubit(cubit),
      m_localization(localization),
      m_layout(new QVBoxLayout(this)) {
  m_layout->setContentsMargins(0, 0, 0, 0);
  // render is not called here: it needs build and applyPicks, which are still pure virtual while
  // the base is being constructed. Each layout therefore calls it at the end of its own
  // constructor, to show the state the cubit already has.
  connect(&m_cubit, &StateHolder::stateChanged, this, &TagFilterLayoutBase::render);
}

// The body is hidden at once but deleted only when control is back in the event loop, so a widget
// inside it may still be handling an event. Forgetting m_builtFor makes the next applied state
// build anew, even for the same dataset.
void TagFilterLayoutBase::clear() {
  if (m_body) {
    m_body->hide();
    m_body->deleteLater();
    m_body = nullptr;
  }
  m_builtFor.reset();
}

void TagFilterLayoutBase::render() {
  const TagFilterState& state = m_cubit.state();
  // For example, loading followed by an applied state for dataset 7 builds the rows; each later
  // pick in dataset 7 ends in applyPicks alone, so open lists and the widgets themselves survive
  // it.
  if (const auto* applied = std::get_if<TagFiltersApplied>(&state)) {
    // Rebuilt only for another dataset: a pick updates the marks in place.
    if (m_builtFor == applied->ds) {
      applyPicks(*applied);
      return;
    }
    clear();
    m_body = new QWidget;
    auto* column = new QVBoxLayout(m_body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    build(*applied, column);
    // Takes up the spare height, which keeps the families together at the top.
    column->addStretch(1);
    m_layout->addWidget(m_body);
    m_builtFor = applied->ds;
    // build creates the widgets without marks. A dataset coming from the cubit's memory may
    // already have picks, so they are applied right after building.
    applyPicks(*applied);
    return;
  }
  clear();
  if (std::holds_alternative<TagFiltersLoading>(state)) {
    m_body = new QWidget;
    auto* box = new QHBoxLayout(m_body);
    box->addWidget(new ProgressIndicator, 0, Qt::AlignCenter);
  } else if (std::holds_alternative<TagFiltersUndefined>(state)) {
    m_body = messageLabel(QStringLiteral("TagFiltersUndefined"));
  } else {
    // Reached only when the variant holds no value at all, which can happen if an exception
    // interrupts a change of its alternative.
    m_body = messageLabel(m_localization.tr(QStringLiteral("errors.unknown_error")));
  }
  m_layout->addWidget(m_body);
}

// ---- TagFilterChipView ------------------------------------------------------------------------

TagFilterChipView::TagFilterChipView(TagFilterCubit& cubit, const Localization& localization,
                                     QWidget* parent)
    : TagFilterLayoutBase(cubit, localization, parent) {
  render();
}

void TagFilterChipView::build(const TagFiltersApplied& applied, QVBoxLayout* column) {
  // The old entries point to widgets of the body that clear has given up, so they go before new
  // ones are added.
  m_families.clear();
  for (const auto& [familyId, family] : applied.families) {
    auto* heading = new ElidedLabel(family.name, TextRole::titleMedium);
    heading->setMaxLines(1);
    column->addWidget(heading);
    auto* chips = new QWidget;
    auto* flow = new FlowLayout(chips, 6);
    Family shown{familyId,
                 new TagChip(QStringLiteral("☑ ") + m_localization.tr(QStringLiteral("tags.all"))),
                 {}};
    flow->addWidget(shown.all);
    // Copied for the lambda, which runs long after the loop variable is gone.
    const int id = familyId;
    // The chip is marked only when the whole family is picked. With 2 of 3 tags picked, a tap asks
    // for all and adds the third; the next tap finds the chip selected and removes all three.
    connect(shown.all, &TagChip::tapped, this, [this, id, chip = shown.all] {
      m_cubit.selectAllTagsFromFamily(id, !chip->isSelected());
    });
    for (const records::Tag& tag : sortedByName(family.tags)) {
      auto* chip = new TagChip(tag.name);
      flow->addWidget(chip);
      const int tagId = tag.id;
      connect(chip, &TagChip::tapped, this, [this, tagId, chip] {
        m_cubit.changeTagFiltersSelected(tagId, !chip->isSelected());
      });
      shown.tags.append({tag.id, chip});
    }
    column->addWidget(chips);
    m_families.append(shown);
  }
}

// Runs over every chip, since one tap can change many: picking the last open tag also marks the
// "all" chip, and dropping one unmarks it.
void TagFilterChipView::applyPicks(const TagFiltersApplied& applied) {
  for (const Family& family : m_families) {
    family.all->setSelected(applied.allSelected(family.id));
    for (const auto& [tagId, chip] : family.tags) chip->setSelected(applied.isSelected(tagId));
  }
}

QList<TagChip*> TagFilterChipView::chips(int familyId) const {
  for (const Family& family : m_families) {
    if (family.id != familyId) continue;
    QList<TagChip*> out{family.all};
    for (const auto& entry : family.tags) out.append(entry.second);
    return out;
  }
  return {};
}

// ---- TagFamilyDropDown ------------------------------------------------------------------------

TagFamilyDropDown::TagFamilyDropDown(TagFilterCubit& cubit, const records::TagFamily& family,
                                     const Localization& localization, QWidget* parent)
    : QWidget(parent),
      m_cubit(cubit),
      m_family(family),
      m_localization(localization),
      m_face(new ElidedLabel(QString(), TextRole::bodyLarge)) {
  // Sorted once here, because the face text, the rows in openList and the index matching in
  // updateRows all go by this one order.
  m_family.tags = sortedByName(m_family.tags);
  setFixedWidth(400);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* card = new KestrovaListCard;
  card->setBordered(true);
  m_face->setMaxLines(1);
  card->setTitleWidget(m_face);
  auto* arrow = new QLabel;
  arrow->setFixedSize(24, 24);
  theming::bind(arrow, [arrow](const KestrovaTheme& theme) {
    arrow->setPixmap(Icons::pixmap(QStringLiteral("arrow_drop_down"), 24,
                                   theme.scheme.onSurfaceVariant, arrow->devicePixelRatioF()));
  });
  card->setTrailing(arrow);
  layout->addWidget(card);
  connect(card, &KestrovaListCard::tapped, this, &TagFamilyDropDown::openList);
}

TagFamilyDropDown::~TagFamilyDropDown() {
  if (m_list) m_list->deleteLater();
}

QString TagFamilyDropDown::faceText() const {
  return m_face->text();
}

void TagFamilyDropDown::applyPicks(const TagFiltersApplied& applied) {
  // Kept because the list may be opened later without any new state; updateRows then takes the
  // ticks from this copy.
  m_applied = applied;
  QStringList picked;
  // Going through the family's tags instead of the picks gives the names in sorted order and
  // leaves out other families: picking "b", then "a" shows "a, b".
  for (const records::Tag& tag : m_family.tags) {
    if (applied.isSelected(tag.id)) picked << tag.name;
  }
  m_face->setText(picked.isEmpty() ? m_localization.tr(QStringLiteral("tags.no_filters"))
                                   : picked.join(QStringLiteral(", ")));
  updateRows();
}

// updateRows counts on the rows coming in the order in which openList added them, "all" at the
// front.
QList<TagMenuItem*> TagFamilyDropDown::rows() const {
  if (!m_list) return {};
  return m_list->findChildren<TagMenuItem*>();
}

void TagFamilyDropDown::updateRows() {
  const QList<TagMenuItem*> items = rows();
  if (items.isEmpty()) return;
  items.first()->setTicked(m_applied.allSelected(m_family.id));
  // Row 0 is "all", so tag i sits at row i + 1: three tags make four rows, and the last tag, i =
  // 2, ticks row 3.
  for (int i = 0; i < m_family.tags.size() && i + 1 < items.size(); ++i)
    items[i + 1]->setTicked(m_applied.isSelected(m_family.tags[i].id));
}

void TagFamilyDropDown::openList() {
  if (m_list) {
    m_list->raise();
    return;
  }
  auto* popup = new QWidget(this, Qt::Popup);
  // Closing the popup destroys it, which sets the QPointer m_list to null. That is how isListOpen
  // turns false and the next openList knows to build a fresh list.
  popup->setAttribute(Qt::WA_DeleteOnClose);
  auto* outer = new QVBoxLayout(popup);
  outer->setContentsMargins(0, 4, 0, 4);
  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* all = new TagMenuItem(m_localization.tr(QStringLiteral("tags.all")));
  // The tap only informs the cubit and does not close the popup; the tick follows when the new
  // state reaches applyPicks.
  connect(all, &TagMenuItem::tapped, this,
          [this, all] { m_cubit.selectAllTagsFromFamily(m_family.id, !all->isTicked()); });
  column->addWidget(all);
  for (const records::Tag& tag : m_family.tags) {
    auto* row = new TagMenuItem(tag.name);
    const int tagId = tag.id;
    connect(row, &TagMenuItem::tapped, this,
            [this, tagId, row] { m_cubit.changeTagFiltersSelected(tagId, !row->isTicked()); });
    column->addWidget(row);
  }
  scroll->setWidget(body);
  outer->addWidget(scroll);
  popup->setFixedWidth(width());
  // 8 is the sum of the outer margins above and below, and the extra row is "all". Three tags give
  // 8 + 40 * 4 = 168; seven would give 328, so the height stays at 300 and the rows scroll.
  popup->setFixedHeight(std::min(300, 8 + 40 * int(m_family.tags.size() + 1)));
  // Must be set before updateRows, which finds the rows through m_list and would otherwise leave
  // the new list without ticks.
  m_list = popup;
  updateRows();
  // A popup is a window of its own and is placed in screen coordinates: here, with its top left
  // corner at the drop-down's lower left.
  popup->move(mapToGlobal(QPoint(0, height())));
  popup->show();
}

// ---- TagFilterColumnView ----------------------------------------------------------------------

TagFilterColumnView::TagFilterColumnView(TagFilterCubit& cubit, const Localization& localization,
                                         QWidget* parent)
    : TagFilterLayoutBase(cubit, localization, parent) {
  render();
}

void TagFilterColumnView::build(const TagFiltersApplied& applied, QVBoxLayout* column) {
  m_families.clear();
  for (const auto& [familyId, family] : applied.families) {
    auto* label = new ElidedLabel(family.name, TextRole::titleMedium);
    label->setMaxLines(1);
    auto* dropDown = new TagFamilyDropDown(m_cubit, family, m_localization);
    column->addWidget(label);
    column->addWidget(dropDown);
    // The plain name is stored beside the label, because applyPicks rewrites the label's text and
    // must start from the name without a count.
    m_families.append({familyId, family.name, label, dropDown});
  }
}

void TagFilterColumnView::applyPicks(const TagFiltersApplied& applied) {
  for (const Family& family : m_families) {
    const int picked = applied.selectedCount(family.id);
    const records::TagFamily* tags = applied.families.find(family.id);
    const int all = tags ? int(tags->tags.size()) : 0;
    // Two of five tags picked in "Colour" read "Colour (2/5)"; with none picked the bare name
    // returns. The numbers are filled into the suffix alone, so a "%1" within a family's name
    // stays as it is.
    family.label->setText(
        picked >= 1 ? family.name + QStringLiteral(" (%1/%2)").arg(picked).arg(all) : family.name);
    family.dropDown->applyPicks(applied);
  }
}

QString TagFilterColumnView::labelText(int familyId) const {
  for (const Family& family : m_families) {
    if (family.id == familyId) return family.label->text();
  }
  return {};
}

TagFamilyDropDown* TagFilterColumnView::dropDown(int familyId) const {
  for (const Family& family : m_families) {
    if (family.id == familyId) return family.dropDown;
  }
  return nullptr;
}

// ---- TagFilterButton --------------------------------------------------------------------------

TagFilterButton::TagFilterButton(TagFilterCubit& cubit, GlobalSettings& settings,
                                 const Localization& localization, QWidget* parent)
    : ToolsetButton(QStringLiteral("filter_alt"), parent),
      m_cubit(cubit),
      m_settings(settings),
      m_localization(localization) {
  onLanguageChanged(this, localization, [this] {
    setToolTipText(m_localization.tr(QStringLiteral("tags.filter_tooltip")));
  });
  connect(this, &ToolsetButton::pressed, this, [this] { openDialog(); });
  connect(&m_cubit, &StateHolder::stateChanged, this, &TagFilterButton::render);
  // The cubit may have reached its state before the button existed, and no signal would come for
  // that.
  render();
}

void TagFilterButton::render() {
  const auto* applied = std::get_if<TagFiltersApplied>(&m_cubit.state());
  setEnabled(applied && !applied->families.isEmpty());
}

KestrovaDialog* TagFilterButton::openDialog() {
  KestrovaDialog* dialog = makeTagFilterView(m_cubit, m_settings, m_localization, window());
  dialog->open();
  return dialog;
}

KestrovaDialog* makeTagFilterView(TagFilterCubit& cubit, GlobalSettings& settings,
                                  const Localization& localization, QWidget* parent) {
  KestrovaDialog::Options options;
  options.titleKey = QStringLiteral("tags.tags");
  options.iconName = QStringLiteral("sell");
  options.width = static_cast<KestrovaDialogWidth>(800);
  // Each entry creates its layout on demand, and a new layout reads the cubit's current state, so
  // the picks carry over between the two. The lambdas hold references: the cubit and the
  // localization must outlive the dialog.
  QList<DialogSwitchableContent> contents{
      {QStringLiteral("tags.dropdown"),
       [&cubit, &localization] { return new TagFilterColumnView(cubit, localization); }},
      {QStringLiteral("tags.chips"),
       [&cubit, &localization] { return new TagFilterChipView(cubit, localization); }},
  };
  return KestrovaDialog::switchable(std::move(contents),
                                    bindContentToSetting(settings, settings.tagDialogView()),
                                    localization, options, parent);
}
